#!/usr/bin/env bash
# Installs what is missing, builds Pavorin and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build -DPAVORIN_TESTS=OFF -DPAVORIN_BENCH=OFF
exec "$root/build/Pavorin" "$@"

#!/usr/bin/env bash
# Installs what is missing, builds Pavorin, registers it for pavorin: links and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Options are given every time: the test command builds the same folder with tests.
"$root/scripts/build.sh" build -DPAVORIN_TESTS=OFF -DPAVORIN_BENCH=OFF -DPAVORIN_SANITIZE=OFF -DPAVORIN_FUZZ=OFF
"$root/scripts/register-url-handler.sh" "$root/build/Pavorin" || echo "Could not register Pavorin for pavorin: links" >&2
exec "$root/build/Pavorin" "$@"

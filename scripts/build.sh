#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
# One compiler process per core, but no more than memory allows (sanitizer builds of Qt code are large).
mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
jobs=$(nproc)
by_mem=$(( mem_kb / 1500000 ))
[ "$by_mem" -ge 1 ] && [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
if ! cmake --build "$root/$dir" --parallel "$jobs"; then
  # A header that appeared since the last build can be missed by Qt's moc step in an existing
  # tree; its generated files are rebuilt from scratch once before giving up.
  echo "Retrying with freshly generated Qt meta-object code..."
  find "$root/$dir" -maxdepth 3 -type d -name '*_autogen' -prune -exec rm -rf {} +
  cmake --build "$root/$dir" --parallel "$jobs"
fi

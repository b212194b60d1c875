#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the normal build, the sanitizer build, the widget tests on a real X server, and brief fuzzing.
# PAVORIN_QUICK=1 runs only the normal build's tests.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" || exit 1
jobs=$(nproc)
status=0
export LANG=C.UTF-8

run_ctest() { # DIR [ctest args...]
  local dir=$1; shift
  (cd "$root/$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@")
}

echo "== normal build"
"$root/scripts/build.sh" build || exit 1
run_ctest build | tee "$root/build/ctest.log"
main_rc=${PIPESTATUS[0]}
[ "$main_rc" -eq 0 ] || status=1

if [ "${PAVORIN_QUICK:-0}" != 1 ]; then
  echo "== sanitizer build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if "$root/scripts/build.sh" build-asan -DPAVORIN_SANITIZE=ON -DPAVORIN_BENCH=OFF; then
    run_ctest build-asan || status=1
  else
    status=1
  fi

  echo "== widget tests on a real X server"
  for t in test_app test_organise; do
    if [ -x "$root/build/tests/$t" ]; then
      QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/tests/$t" --gtest_brief=1 || status=1
    fi
  done

  echo "== fuzzing"
  if CC=clang CXX=clang++ "$root/scripts/build.sh" build-fuzz -DPAVORIN_FUZZ=ON -DPAVORIN_TESTS=ON -DPAVORIN_BENCH=OFF; then
    for f in "$root"/build-fuzz/tests/fuzz_*; do
      [ -f "$f" ] && [ -x "$f" ] || continue
      name=$(basename "$f"); corpus="$root/build-fuzz/corpus/$name"; mkdir -p "$corpus"
      seeds="$root/tests/fuzz/seeds/${name#fuzz_}"
      [ -d "$seeds" ] || seeds=""
      echo "-- $name"
      QT_QPA_PLATFORM=offscreen "$f" -max_total_time="${PAVORIN_FUZZ_SECONDS:-20}" -rss_limit_mb=4096 -print_final_stats=0 \
        "$corpus" $seeds >"$root/build-fuzz/$name.log" 2>&1 || { tail -40 "$root/build-fuzz/$name.log"; status=1; }
    done
  else
    status=1
  fi
fi

# The normal build's result closes the run.
summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$root/build/ctest.log" | tail -1)
total=$(echo "$summary" | sed -E 's/.*out of ([0-9]+).*/\1/')
failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed.*/\1/')
if [ -n "$total" ]; then
  echo "tests: $((total - failed)) passed, $failed failed"
fi
exit $status

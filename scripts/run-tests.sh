#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the normal build, the sanitizer build, the widget tests on a real X server, and brief fuzzing.
# PAVORIN_QUICK=1 runs only the normal build's tests (under ctest, then whole and shuffled).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh" || exit 1
jobs=$(nproc)
status=0
export LANG=C.UTF-8

# A run that found no test is a failure, not a pass.
run_ctest() { # DIR [ctest args...]
  local dir=$1; shift
  (cd "$root/$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}

# A time zone whose local time is `minutes` past the current hour plus `hours` (0..23): tests
# must hold at any hour, and dates break most often around midnight.
zone_at_local_hour() { # HOUR
  local utc_hour offset
  utc_hour=$((10#$(date -u +%H)))
  offset=$(( (utc_hour - $1 + 24) % 24 ))
  echo "XXX+${offset}"
}

# Every test program whole, in one process and in shuffled order, so a test that only passes
# alone or after another shows. ctest runs each test in a process of its own and hides that.
run_whole_shuffled() { # DIR PLATFORM [runner...]
  local dir=$1 platform=$2; shift 2
  local ran=0 prog log seed
  for prog in "$root/$dir"/tests/test_*; do
    [ -f "$prog" ] && [ -x "$prog" ] || continue
    log="$root/$dir/$(basename "$prog").shuffled.log"
    seed=$((RANDOM % 99999 + 1)) # named, so a failing order can be run again
    if ! QT_QPA_PLATFORM=$platform "$@" "$prog" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"$log" 2>&1; then
      grep -v -E 'does not support (propagateSizeHints|raise)' "$log" | tail -60
      echo "FAILED: $(basename "$prog") whole and shuffled with --gtest_random_seed=$seed (see $log)"; status=1
    elif ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$log"; then
      echo "FAILED: $(basename "$prog") ran no test"; status=1
    else
      grep -E '^\[  PASSED  \]' "$log" | sed "s|^|$(basename "$prog"): |"
    fi
    ran=$((ran + 1))
  done
  [ "$ran" -gt 0 ] || { echo "FAILED: no test program in $dir"; status=1; }
}

# Options are given every time: the start command builds the same folder without tests.
echo "== normal build"
"$root/scripts/build.sh" build -DPAVORIN_TESTS=ON -DPAVORIN_BENCH=ON -DPAVORIN_SANITIZE=OFF -DPAVORIN_FUZZ=OFF || exit 1
run_ctest build | tee "$root/build/ctest.log"
main_rc=${PIPESTATUS[0]}
[ "$main_rc" -eq 0 ] || status=1

echo "== each test program whole and shuffled, just after local midnight"
TZ=$(zone_at_local_hour 0) run_whole_shuffled build offscreen

if [ "${PAVORIN_QUICK:-0}" != 1 ]; then
  echo "== sanitizer build"
  # Freed memory is filled, so a read of a deleted object shows instead of finding old contents.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:max_free_fill_size=65536
  export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if "$root/scripts/build.sh" build-asan -DPAVORIN_SANITIZE=ON -DPAVORIN_TESTS=ON -DPAVORIN_BENCH=OFF -DPAVORIN_FUZZ=OFF; then
    # Near the end of the local day, the other side of midnight.
    TZ=$(zone_at_local_hour 23) run_ctest build-asan || status=1
  else
    status=1
  fi

  echo "== widget tests on a real X server"
  for t in test_app test_organise; do
    if [ -x "$root/build/tests/$t" ]; then
      seed=$((RANDOM % 99999 + 1))
      QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/tests/$t" --gtest_brief=1 --gtest_shuffle \
        --gtest_random_seed="$seed" || { echo "FAILED: $t on X with --gtest_random_seed=$seed"; status=1; }
    else
      echo "FAILED: $t was not built"; status=1
    fi
  done

  echo "== fuzzing"
  if CC=clang CXX=clang++ "$root/scripts/build.sh" build-fuzz -DPAVORIN_FUZZ=ON -DPAVORIN_TESTS=ON -DPAVORIN_BENCH=OFF -DPAVORIN_SANITIZE=OFF; then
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
if [ -n "$total" ] && [ "$total" -gt 0 ]; then
  echo "tests: $((total - failed)) passed, $failed failed"
else
  echo "FAILED: no test ran"
  status=1
fi
exit $status

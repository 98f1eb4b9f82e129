#!/usr/bin/env bash
# tools/fuzz.sh TARGET SECONDS [libFuzzer options...]
# A longer fuzzing campaign of one target (tests/fuzz/TARGET.cpp): builds the
# clang fuzz build (build-fuzz) when needed, then fuzzes for SECONDS seconds
# from the target's seeds, its regression inputs and the corpus the earlier
# campaigns kept in build-fuzz/fuzz-work/TARGET/corpus. A crash input is left
# in build-fuzz/fuzz-work/TARGET/; once the fault is mended, keep it (small)
# in tests/fuzz/TARGET/ as a regression input. Options such as -jobs=N or
# -workers=N go to libFuzzer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]; targets:" >&2
  for f in "$top"/tests/fuzz/*.cpp; do
    n=$(basename "$f" .cpp)
    case "$n" in fuzz_support | fuzz_replay) ;; *) echo "  $n" >&2 ;; esac
  done
  exit 2
fi
target=$1 seconds=$2
shift 2
if [ ! -f "$top/tests/fuzz/$target.cpp" ] || [ "$target" = fuzz_support ] || [ "$target" = fuzz_replay ]; then
  echo "fuzz.sh: no target $target in tests/fuzz" >&2
  exit 2
fi
if ! built=$("$top/setup.sh" fuzz-build "fuzz_$target" 2>&1); then
  echo "$built" >&2
  exit 1
fi
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}
exec "$top/tests/fuzz/run.sh" "$top/build-fuzz/fuzz_$target" "$top/build-fuzz/fuzz-work/$target" \
  "$top/tests/fuzz/$target" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 "$@"

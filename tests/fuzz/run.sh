#!/bin/sh
# run.sh [--fresh] PROGRAM WORKDIR REGRESSIONDIR [libFuzzer options...]
# Writes the target's seeds into WORKDIR/seeds, then runs libFuzzer from
# them and the regression inputs. New inputs go to WORKDIR/corpus, kept
# between runs unless --fresh (the tests start from the same inputs every
# time); a crash input goes to WORKDIR/crash-*.
set -eu
fresh=0
if [ "$1" = "--fresh" ]; then
  fresh=1
  shift
fi
program=$1 work=$2 regressions=$3
shift 3
[ "$fresh" = 1 ] && rm -rf "$work/corpus"
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus"
"$program" --write-seeds "$work/seeds" >/dev/null
set -- "$@" "$work/corpus" "$work/seeds"
[ -d "$regressions" ] && set -- "$@" "$regressions"
exec "$program" -artifact_prefix="$work/" "$@"

#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang in build-fuzz/ and runs each one: first over its
# seed corpus (tests/fuzz/corpus/<Target>/, every input once), then for a bounded time starting
# from that corpus. Inputs the fuzzer finds go to build-fuzz/fuzz-work/<Target>/ (never into the
# repository); a crashing input is kept in build-fuzz/fuzz-artifacts/<Target>/ and fails the run.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [--no-build] [TARGET...]
#
# --seconds: fuzzing time per target (default 20; 0 replays the corpus only). --jobs: targets run
# at once (default: half the processors). Without TARGETs, every target runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
jobs=$(( ($(nproc) + 1) / 2 ))
build=1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

if ((build)); then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -- -j"$(nproc)"
fi

bin=build-fuzz/tests/fuzz
if ((${#targets[@]} == 0)); then
  for corpus in tests/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

# Qt decoders keep caches for the process's lifetime; real leaks still show as growing memory.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

run_target() {
  local target=$1 seconds=$2
  local corpus=tests/fuzz/corpus/$target work=build-fuzz/fuzz-work/$target
  local artifacts=build-fuzz/fuzz-artifacts/$target log=build-fuzz/fuzz-logs/$target.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  if [[ ! -x $bin/$target ]]; then
    echo "fuzz: $target: no such target in $bin" >&2
    return 1
  fi
  local options=(-artifact_prefix="$artifacts/" -rss_limit_mb=4096 -timeout=25 -max_len=262144)
  [[ -f tests/fuzz/dictionaries/$target.dict ]] && options+=(-dict="tests/fuzz/dictionaries/$target.dict")
  # Every input of the corpus once: a regression test for what was found before.
  if ! "$bin/$target" "${options[@]}" -runs=0 "$corpus" >"$log" 2>&1; then
    echo "fuzz: $target FAILED on its corpus (see $log, inputs in $artifacts)"
    return 1
  fi
  if ((seconds > 0)) && ! "$bin/$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "$work" "$corpus" >>"$log" 2>&1; then
    echo "fuzz: $target FAILED (see $log, inputs in $artifacts)"
    return 1
  fi
  echo "fuzz: $target ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' | tail -1) runs)"
}
export -f run_target
export bin

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1" "$2"' _ {} "$seconds"

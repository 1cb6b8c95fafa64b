#!/usr/bin/env bash
# Times sharing a 1 GiB capture to a folder on the same disk against cp of the same file, and
# prints the median of several runs of each. Needs a built host (scripts/setup.sh).
# Usage: benchmarks/folder-copy.sh [SIZE_MIB] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
runs=${2:-5}
host=build/host/qrxshare
[[ -x $host ]] || { echo "build the host first: scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d "$PWD/build/bench-folder-copy.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Own defaults, history and profiles: the runs leave nothing in the user's.
export QRX_USER_DEFAULTS="$work/defaults.plist" QRX_HISTORY_DIR="$work/history" QRX_PROFILES_DIR="$work/profiles"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$work/capture.mov"
sync

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Each timed copy starts from a clean slate (no earlier copy, nothing left to write back), and the
# two alternate which goes first.
fresh() { rm -rf "$work/cp" "$work/share"; mkdir -p "$work/cp"; sync; }
time_cp() { fresh; cp_times+=("$(seconds cp "$work/capture.mov" "$work/cp/capture.mov")"); sync; }
time_share() {
  fresh
  share_times+=("$(seconds "$host" share "$work/capture.mov" --output FileSystem --set fileNameOption=1 \
      --set folderOption=1 --set "fixedFolderPath=$work/share")")
  sync
  cmp -s "$work/capture.mov" "$work/share/capture.mov" || { echo "copy differs" >&2; exit 1; }
}
cp_times=() share_times=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then time_share; time_cp; else time_cp; time_share; fi
done
cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
share_median=$(printf '%s\n' "${share_times[@]}" | median)
printf 'file size:        %d MiB, %d runs each\n' "$size_mib" "$runs"
printf 'cp (median):      %.3f s\n' "$cp_median"
printf 'qrxshare (median): %.3f s\n' "$share_median"
printf 'ratio:            %.2f\n' "$(echo "$share_median / $cp_median" | bc -l)"

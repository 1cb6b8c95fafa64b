#!/usr/bin/env bash
# Start-up figures of the host, as medians of several runs in one go (whole processes, host
# start-up included):
#   - `qrxshare --version`: wall time and peak memory;
#   - `qrxshare share` of a 300 KiB capture (a real PNG) to a folder, against `cp` of it;
#   - the same for a 512 MiB capture (a screen recording's size) on the same disk;
#   - how many shared libraries `--version` and the small share load (the dynamic loader's list,
#     modules opened at run time included; the executable, ld.so and the vDSO not counted);
#   - beside --version, an empty program on the same Qt libraries (build/benchmarks/QtStartupFloor):
#     what Qt's own start-up costs on the machine at the time.
# Needs a built host (scripts/setup.sh); QRX_HOST names another build of it.
# Usage: [QRX_HOST=PATH] benchmarks/startup.sh [RUNS] [BIG_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
big_mib=${2:-512}
host=${QRX_HOST:-build/host/qrxshare}
[[ -x $host ]] || { echo "build the host first: scripts/setup.sh" >&2; exit 1; }
((runs >= 1)) || { echo "RUNS must be at least 1" >&2; exit 2; }

mkdir -p build
work=$(mktemp -d "$PWD/build/bench-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A private environment: no display, own defaults, history and profiles.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export QRX_USER_DEFAULTS="$work/defaults.plist" QRX_HISTORY_DIR="$work/history" QRX_PROFILES_DIR="$work/profiles"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# A 300 KiB PNG of noise (noise does not compress, so the file is as big as its pixels).
python3 - "$work/small.png" <<'PY'
import os, struct, sys, zlib
width, height = 320, 320
rows = b"".join(b"\x00" + os.urandom(width * 3) for _ in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
PY
head -c "$((big_mib * 1024 * 1024))" /dev/urandom > "$work/big.mov"
sync

now() { echo "${EPOCHREALTIME/[.,]/}"; }   # microseconds
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

share() {   # share FILE FOLDER
  "$host" share "$1" --output FileSystem --set fileNameOption=1 --set folderOption=1 --set "fixedFolderPath=$2"
}
# One timed run of a command, in microseconds; every copy starts from an empty folder with nothing
# left to write back.
timed() {
  local start end
  rm -rf "$work/out"; mkdir -p "$work/out"; sync
  start=$(now); "$@" >/dev/null 2>&1; end=$(now)
  echo $((end - start))
}
check() { cmp -s "$1" "$work/out/$(basename "$1")" || { echo "the copy of $1 differs" >&2; exit 1; }; }

# cp and the share of one file, RUNS times each, alternating which goes first; the times go to the
# arrays named.
race() {
  local file=$1 i
  local -n cp_times=$2 share_times=$3
  for ((i = 0; i < runs; i++)); do
    if ((i % 2)); then
      share_times+=("$(timed share "$file" "$work/out")"); check "$file"
      cp_times+=("$(timed cp "$file" "$work/out/")")
    else
      cp_times+=("$(timed cp "$file" "$work/out/")")
      share_times+=("$(timed share "$file" "$work/out")"); check "$file"
    fi
  done
}

# What Qt's own start-up costs here and now: an empty program on the host's Qt libraries, timed
# turn about with --version (built with the tests; QRX_FLOOR names another).
floor=${QRX_FLOOR:-build/benchmarks/QtStartupFloor}
[[ -x $floor ]] || floor=
version_times=() floor_times=() small_cp=() small_share=() big_cp=() big_share=()
"$host" --version >/dev/null   # warm the page cache
[[ -z $floor ]] || "$floor"
for ((i = 0; i < runs; i++)); do
  version_times+=("$(timed "$host" --version)")
  [[ -z $floor ]] || floor_times+=("$(timed "$floor")")
done
race "$work/small.png" small_cp small_share
race "$work/big.mov" big_cp big_share

peak_kib=()
for ((i = 0; i < runs; i++)); do
  /usr/bin/time -o "$work/peak" -f %M "$host" --version >/dev/null 2>&1
  peak_kib+=("$(tail -n 1 "$work/peak")")
done

# The dynamic loader lists every object it maps ("generating link map"), dlopen()ed ones included.
libraries() {
  rm -f "$work"/ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>&1 || true
  cat "$work"/ld.* | grep -c 'generating link map' || true
}
version_libraries=$(libraries "$host" --version)
rm -rf "$work/out"; mkdir -p "$work/out"
share_libraries=$(libraries share "$work/small.png" "$work/out")

median_of() { printf '%s\n' "$@" | median; }
v=$(median_of "${version_times[@]}")
sc=$(median_of "${small_cp[@]}") ss=$(median_of "${small_share[@]}")
bc=$(median_of "${big_cp[@]}") bs=$(median_of "${big_share[@]}")
peak=$(median_of "${peak_kib[@]}")
printf 'medians of %d runs\n' "$runs"
printf 'qrxshare --version            %8s ms   peak memory %.1f MiB\n' "$(ms "$v")" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
[[ -z $floor ]] || printf 'empty program on the same Qt  %8s ms\n' "$(ms "$(median_of "${floor_times[@]}")")"
printf 'share 300 KiB to a folder     %8s ms   cp %s ms\n' "$(ms "$ss")" "$(ms "$sc")"
# Each share and the cp run beside it make a pair; the median of the pairs' ratios is steadier than
# the ratio of the medians on a machine whose disk speed drifts during the run.
paired=$(for ((i = 0; i < runs; i++)); do
  awk -v a="${big_share[i]}" -v b="${big_cp[i]}" 'BEGIN { printf "%.4f\n", a / b }'
done | median)
printf 'share %d MiB to a folder     %8s ms   cp %s ms   ratio %.2f   (median of paired runs %.2f)\n' "$big_mib" \
  "$(ms "$bs")" "$(ms "$bc")" "$(awk -v a="$bs" -v b="$bc" 'BEGIN { print a / b }')" "$paired"
printf 'shared libraries loaded       --version %s   share 300 KiB %s   (ldd: %s)\n' "$version_libraries" \
  "$share_libraries" "$(ldd "$host" | grep -c '=>')"

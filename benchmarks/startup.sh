#!/usr/bin/env bash
# Start-up figures of the host, as medians of several runs in one go (whole processes, host
# start-up included):
#   - `qrxshare --version`: wall time and peak memory;
#   - `qrxshare share` of a 300 KiB capture (a real PNG) to a folder, against `cp` of it;
#   - the same for a 512 MiB capture (a screen recording's size) on the same disk;
#   - how many shared libraries `--version` and the small share load (the dynamic loader's list,
#     modules opened at run time included; the executable, ld.so and the vDSO not counted);
#   - beside --version, an empty program on the same Qt libraries (build/benchmarks/QtStartupFloor):
#     what Qt's own start-up costs on the machine at the time;
#   - the small share with a share history of 100 and of 500 items (the most it keeps, all from one
#     output, as a regular user has it), each paired with the same share with an empty history, and
#     the size of the 500-item history file;
#   - `qrxshare profiles add` into a folder of 1,000 profiles, paired with one into an empty folder;
#   - the small share into a folder that holds 10,000 numbered copies of its name, paired with the
#     same share into an empty folder.
# Needs a built host (scripts/setup.sh); QRX_HOST names another build of it.
# Usage: [QRX_HOST=PATH] benchmarks/startup.sh [RUNS] [BIG_MIB] [PROFILES]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
big_mib=${2:-512}
profile_count=${3:-1000}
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

# ---- share history and profiles: the same command with a full store and with an empty one --------

# Each pair runs the command with the store of N entries and with none, alternating which goes
# first; the median of the pairs' ratios is printed beside the medians.
paired_line() {   # paired_line LABEL WITH_NAME WITHOUT_NAME
  local label=$1 i
  local -n with_times=$2 without_times=$3
  local ratio
  ratio=$(for ((i = 0; i < runs; i++)); do
    awk -v a="${with_times[i]}" -v b="${without_times[i]}" 'BEGIN { printf "%.4f\n", a / b }'
  done | median)
  printf '%-30s%8s ms   with none %s ms   median of paired ratios %.2f\n' "$label" \
    "$(ms "$(median_of "${with_times[@]}")")" "$(ms "$(median_of "${without_times[@]}")")" "$ratio"
}

# Histories of 100 and 500 items, made by the host itself: shares of a tiny capture to one output
# (a fixed name, so the folder holds one file).
printf 'x' > "$work/tiny.png"
fill_history() {   # fill_history FOLDER COUNT
  local i
  mkdir -p "$1" "$work/fill"
  for ((i = 0; i < $2; i++)); do
    QRX_HISTORY_DIR=$1 "$host" share "$work/tiny.png" --output FileSystem --set fileNameOption=2 \
      --set fixedFileName=tiny --set folderOption=1 --set "fixedFolderPath=$work/fill" >/dev/null 2>&1
  done
}
fill_history "$work/history-100" 100
cp -r "$work/history-100" "$work/history-500"
fill_history "$work/history-500" 400
history_share() {   # history_share FIXTURE: the small share on a fresh copy of that history
  rm -rf "$work/history-run"
  if [[ -n $1 ]]; then cp -r "$1" "$work/history-run"; else mkdir -p "$work/history-run"; fi
  sync
  QRX_HISTORY_DIR="$work/history-run" timed share "$work/small.png" "$work/out"
}
h0=() h100=() h0b=() h500=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    h100+=("$(history_share "$work/history-100")"); h0+=("$(history_share "")")
    h500+=("$(history_share "$work/history-500")"); h0b+=("$(history_share "")")
  else
    h0+=("$(history_share "")"); h100+=("$(history_share "$work/history-100")")
    h0b+=("$(history_share "")"); h500+=("$(history_share "$work/history-500")")
  fi
done
archive_bytes=$(stat -c %s "$work/history-500/ShareHistoryArchivedItems")
items_500=$(QRX_HISTORY_DIR="$work/history-500" "$host" history | wc -l)

# A folder of PROFILES profiles: one made by the host, copied under new guids.
mkdir -p "$work/profiles-many" "$work/profiles-none"
QRX_PROFILES_DIR="$work/profiles-many" "$host" profiles add FileSystem --set fileNameOption=1 >/dev/null
python3 - "$work/profiles-many" "$profile_count" <<'PY'
import os, sys, uuid
folder, count = sys.argv[1], int(sys.argv[2])
(name,) = os.listdir(folder)
identifier, guid = name[:-len(".plist")].rsplit(".", 1)
text = open(os.path.join(folder, name), encoding="utf-8").read()
for _ in range(count - 1):
    other = str(uuid.uuid4()).upper()
    with open(os.path.join(folder, f"{identifier}.{other}.plist"), "w", encoding="utf-8") as f:
        f.write(text.replace(guid, other))
PY
profile_add() {   # profile_add FOLDER: one `profiles add`; the new profile is removed afterwards
  local start end guid
  sync
  start=$(now)
  guid=$(QRX_PROFILES_DIR=$1 "$host" profiles add FileSystem --set fileNameOption=1 2>/dev/null)
  end=$(now)
  rm -f "$1"/*."$guid".plist
  echo $((end - start))
}
p0=() pmany=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    pmany+=("$(profile_add "$work/profiles-many")"); p0+=("$(profile_add "$work/profiles-none")")
  else
    p0+=("$(profile_add "$work/profiles-none")"); pmany+=("$(profile_add "$work/profiles-many")")
  fi
done

# A folder that holds "small.png" and "small (1).png" ... "small (10000).png".
mkdir -p "$work/crowded"
python3 - "$work/crowded" <<'PY'
import os, sys
folder = sys.argv[1]
for n in range(0, 10001):
    open(os.path.join(folder, "small.png" if n == 0 else f"small ({n}).png"), "w").close()
PY
crowded_share() {   # crowded_share FOLDER: the small share by its own name, its copy removed after
  local start end
  sync
  start=$(now)
  "$host" share "$work/small.png" --output FileSystem --set fileNameOption=1 --set folderOption=1 \
    --set "fixedFolderPath=$1" >/dev/null 2>&1
  end=$(now)
  if [[ $1 == "$work/crowded" ]]; then rm -f "$1/small (10001).png"; else rm -f "$1"/*; fi
  echo $((end - start))
}
mkdir -p "$work/uncrowded"
c0=() cmany=()
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then
    cmany+=("$(crowded_share "$work/crowded")"); c0+=("$(crowded_share "$work/uncrowded")")
  else
    c0+=("$(crowded_share "$work/uncrowded")"); cmany+=("$(crowded_share "$work/crowded")")
  fi
done

paired_line 'share 300 KiB, 100 in history' h100 h0
paired_line 'share 300 KiB, 500 in history' h500 h0b
printf '%-30s%8s KiB   (%s items listed by qrxshare history)\n' 'history file of 500 items' \
  "$(awk -v b="$archive_bytes" 'BEGIN { printf "%.1f", b / 1024 }')" "$items_500"
paired_line "profiles add, $profile_count stored" pmany p0
paired_line 'share into 10,000 of its name' cmany c0

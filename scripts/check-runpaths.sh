#!/usr/bin/env bash
# Checks the library search paths of everything the build made: no ELF file in the build tree may
# have an empty or relative entry in its RUNPATH or RPATH (the loader takes an empty entry for the
# current folder and a relative one for a folder below it, so a library of the right name put
# there by someone else would be loaded). Entries are absolute paths or start with $ORIGIN. Then
# every program and library there must still find its libraries with no environment at all (no
# LD_LIBRARY_PATH), and the build tree's qrxshare must start from a folder that holds a library of
# a name it loads.
# Usage: scripts/check-runpaths.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
failures=0
fail() { echo "runpath check: $*" >&2; failures=$((failures + 1)); }

checked=0
dynamic=()
while IFS= read -r -d '' file; do
  LC_ALL=C IFS= read -r -n 4 magic < "$file" || true
  [[ $magic == $'\x7fELF' ]] || continue
  checked=$((checked + 1))
  section=$(readelf -d "$file" 2>/dev/null || true)
  grep -q '(NEEDED)' <<< "$section" && dynamic+=("$file")
  while IFS= read -r paths; do
    [[ -n $paths ]] || continue
    kind=${paths%% *}
    paths=${paths#* }
    if [[ $paths == :* || $paths == *: || $paths == *::* || -z $paths ]]; then
      fail "${file#"$build"/}: $kind [$paths] has an empty entry (the current folder)"
    fi
    IFS=: read -ra entries <<< "$paths"
    for entry in "${entries[@]}"; do
      [[ -z $entry || $entry == /* || $entry == '$ORIGIN' || $entry == '$ORIGIN/'* || $entry == '${ORIGIN}' \
         || $entry == '${ORIGIN}/'* ]] || fail "${file#"$build"/}: $kind entry \"$entry\" is relative"
    done
  done < <(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\1 \2/p' <<< "$section")
done < <(find "$build" -type f -size +3c -print0)
((checked > 0)) || fail "no ELF file in $build"

# Found with no environment: what the loader resolves for each program and library.
for file in "${dynamic[@]}"; do
  missing=$(env -i /usr/bin/ldd "$file" 2>&1 | grep 'not found' || true)
  [[ -z $missing ]] || fail "${file#"$build"/} does not find, with no environment: $missing"
done

# A folder with a library of a name qrxshare loads, which is not a library at all: qrxshare
# started from there loads the system's and runs.
trap_folder=$(mktemp -d "${TMPDIR:-/tmp}/qrx-runpath.XXXXXX")
trap 'rm -rf "$trap_folder"' EXIT
for name in libQt6Network.so.6 libQt6Core.so.6 libQRXSharing.so.0; do
  echo "not a library" > "$trap_folder/$name"
done
if ! version=$(cd "$trap_folder" && env -i PATH=/usr/bin:/bin "$build/host/qrxshare" --version 2>&1); then
  fail "the build tree's qrxshare, started from a folder with a library of a name it loads: $version"
fi

((failures == 0)) || exit 1
echo "runpath check: $checked ELF files, ${#dynamic[@]} dynamic; no empty or relative RUNPATH or RPATH entry;" \
  "all find their libraries with no environment; qrxshare starts from a folder holding a library of its name"

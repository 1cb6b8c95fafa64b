#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing, then configures and
# builds the project with the "default" preset. Safe to run again: installed packages are skipped
# and the build is incremental.
#
#   scripts/setup.sh [--register-url-handler]
#
# --register-url-handler also installs the desktop entry that hands sign-in redirects to the built
# qrxshare and makes it the handler of the host product's URL schemes (a setting of your desktop,
# changed only when asked).
set -euo pipefail
cd "$(dirname "$0")/.."

register=0
while (($#)); do
  case "$1" in
    --register-url-handler) register=1; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "setup: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < scripts/packages.txt

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset default >/dev/null
cmake --build --preset default -- -j"$(nproc)"

# Sign-in redirects come back to the host product's URL schemes; a desktop entry hands them to the
# running host through `qrxshare open-url`.
((register)) || exit 0
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
if mkdir -p "$applications" 2>/dev/null; then
  sed "s|@QRXSHARE_EXECUTABLE@|$PWD/build/host/qrxshare|" host/qrxshare-url-handler.desktop.in \
    > "$applications/qrxshare-url-handler.desktop"
  if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default qrxshare-url-handler.desktop x-scheme-handler/velmarineframix \
      x-scheme-handler/com.velmarine.framix2022 2>/dev/null || true
  fi
fi

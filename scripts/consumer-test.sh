#!/usr/bin/env bash
# Installs the built framework into a temporary prefix and uses it as a host developer would: builds
# tests/consumer (a host of its own, outside the main build) against the installed CMake package,
# runs it (it lists the outputs and shares the sample capture into a folder) and checks that the
# capture arrived; then runs the installed qrxshare from the prefix, with no environment to help it.
# Usage: scripts/consumer-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "consumer test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -f $(echo "$prefix"/lib*/cmake/QRXSharing/QRXSharingConfig.cmake) ]] || fail "no QRXSharingConfig.cmake in the prefix"
for module in QRXSharingVideoFrames QRXSharingDesktop; do
  [[ -f $(echo "$prefix"/lib*/QRXSharing/lib$module.so) ]] || fail "no $module module beside the library"
done

cmake -S tests/consumer -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null || fail "the consumer does not build against the installed package"

# Only what a bare session has: the programs find their libraries through their own RUNPATH.
bare=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen
      QRX_USER_DEFAULTS="$work/defaults.plist" QRX_HISTORY_DIR="$work/history" QRX_PROFILES_DIR="$work/profiles")
mkdir -p -m 700 "$work/home" "$work/runtime" "$work/shared"
"${bare[@]}" "$work/build/consumer" host/samples/sample-capture.png "$work/shared" > "$work/consumer.txt" \
  || fail "the consumer failed: $(cat "$work/consumer.txt")"
outputs=$(grep -c $'^com\.velmarine\.shareplugin\.[A-Za-z]*\t' "$work/consumer.txt" || true)
((outputs == 19)) || fail "the consumer listed $outputs outputs, not 19"
[[ $(tail -n 1 "$work/consumer.txt") == shared ]] || fail "the share did not succeed: $(tail -n 1 "$work/consumer.txt")"
cmp -s host/samples/sample-capture.png "$work/shared/sample-capture.png" || fail "the capture did not arrive"

version=$("${bare[@]}" "$prefix/bin/qrxshare" --version) || fail "the installed qrxshare does not start"
[[ $version == "qrxshare $(sed -n 's/^project(QRXSharing VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ]] \
  || fail "the installed qrxshare says \"$version\""
listed=$("${bare[@]}" "$prefix/bin/qrxshare" outputs | wc -l)
((listed == 19)) || fail "the installed qrxshare lists $listed outputs, not 19"
echo "consumer test: the installed framework builds a host that shares; the installed qrxshare lists $listed outputs"

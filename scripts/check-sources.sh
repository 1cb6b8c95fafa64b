#!/usr/bin/env bash
# Checks two rules of the source tree that no compiler enforces:
# - the core names no output: no file under QRXSharing/ includes a header of QRXSharingPlugins/
#   (the list of outputs lives with them, in QRXSharingPlugins/QRXSharingOutputList.cpp);
# - every libcurl transfer takes its handle from the core's factory (QRXSharing/HTTP/HTTPCurl.cpp),
#   which never lets libcurl follow a redirect: curl_easy_init is called nowhere else, and no file
#   turns CURLOPT_FOLLOWLOCATION on;
# - file names pass between the system and our strings through QRXFileName (which keeps bytes that
#   are not UTF-8), not through Qt's QFile::encodeName/decodeName, except where the name goes on to
#   a Qt class that encodes it Qt's way (QLibrary, QLocalServer).
# Usage: scripts/check-sources.sh
set -euo pipefail
cd "$(dirname "$0")/.."
failures=0
fail() { echo "source check: $*" >&2; failures=$((failures + 1)); }

sources=(QRXSharing QRXSharingPlugins host benchmarks)

if hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*[<"](\.\./)*QRXSharingPlugins/' QRXSharing); then
  fail "the core includes an output's header:"$'\n'"$hits"
fi

# The forwarder that stands in for libcurl defines the function; only the factory calls it.
if hits=$(grep -rn 'curl_easy_init' "${sources[@]}" --include='*.cpp' --include='*.h' \
          | grep -v '^QRXSharing/HTTP/HTTPCurl\.cpp:' | grep -v '^QRXSharing/Platform/QRXCurlLibrary\.cpp:'); then
  fail "a libcurl handle made outside QRXSharing/HTTP/HTTPCurl.cpp:"$'\n'"$hits"
fi

if hits=$(grep -rnE 'CURLOPT_FOLLOWLOCATION[[:space:]]*,[[:space:]]*[^0[:space:]]' "${sources[@]}" tests \
          --include='*.cpp' --include='*.h'); then
  fail "libcurl is let follow redirects:"$'\n'"$hits"
fi

if hits=$(grep -rnE 'QFile::(en|de)codeName' "${sources[@]}" --include='*.cpp' --include='*.h' \
          | grep -v '^QRXSharing/Platform/QRXFileName\.h:' \
          | grep -v '^QRXSharing/Platform/QRXFrameworkModule\.cpp:' | grep -v '^host/QRXShareUrlRelay\.cpp:'); then
  fail "a file name converted with Qt's encoding, which loses bytes that are not UTF-8 (use QRXFileName):"$'\n'"$hits"
fi

((failures == 0)) || exit 1
echo "source check: the core names no output; every libcurl handle comes from the factory, none follows redirects; file names go through QRXFileName"

#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs the host's main job: shares the sample capture
# into a folder with an automatic name and prints where it landed. The folder is
# build/demo-output, or $QRX_DEMO_FOLDER; running again adds "sample-capture (1).png" and so on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

folder=${QRX_DEMO_FOLDER:-$PWD/build/demo-output}
build/host/qrxshare share host/samples/sample-capture.png --output FileSystem \
  --set fileNameOption=1 --set folderOption=1 --set "fixedFolderPath=$folder"

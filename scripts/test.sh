#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Each run gets a private runtime folder, so nothing of the user's session leaks into the tests.
runtime_dir=$(mktemp -d)
chmod 0700 "$runtime_dir"
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR="$runtime_dir"
export QT_QPA_PLATFORM=offscreen

ctest --preset default -j"$(nproc)" "$@"

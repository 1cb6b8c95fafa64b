#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs every test. The tests run with a Secret Service
# of their own (scripts/private-secret-service.sh): a private D-Bus session with a throw-away HOME
# and XDG_RUNTIME_DIR, so nothing of the user's session or keyrings is touched, and nothing is left
# running afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
scripts/private-secret-service.sh ctest --preset default -j"$(nproc)" "$@"

# The fuzz targets (tests/fuzz), built with clang in build-fuzz/: each replays its seed corpus,
# then fuzzes for a short bounded time. Only in a whole run (no ctest arguments given).
if (($# == 0)); then
  scripts/fuzz.sh --seconds "${QRX_FUZZ_SECONDS:-20}"
fi

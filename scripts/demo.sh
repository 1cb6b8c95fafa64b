#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs the host's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build/host/qrxshare outputs

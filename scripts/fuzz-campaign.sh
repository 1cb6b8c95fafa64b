#!/usr/bin/env bash
# A long fuzzing campaign: every target (or the ones named) for HOURS each (default 1), all at
# once on every processor. What the fuzzers find stays in build-fuzz/fuzz-work/<Target>/ and is the
# starting point of the next campaign; crashing inputs are kept in build-fuzz/fuzz-artifacts/.
#
#   scripts/fuzz-campaign.sh [HOURS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
hours=${1:-1}
shift || true
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
exec scripts/fuzz.sh --seconds "$seconds" --jobs "$(nproc)" "$@"

#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release
export QT_QPA_PLATFORM=offscreen
ctest --preset release --parallel "$(nproc)"

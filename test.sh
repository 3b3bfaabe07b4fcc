#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset debug >/dev/null
cmake --build --preset debug
jobs=$(nproc)
ctest --preset debug -j "$jobs" "$@"

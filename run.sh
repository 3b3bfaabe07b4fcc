#!/usr/bin/env bash
# Installs what is missing, builds the release and starts Tovarine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake --preset release >/dev/null
cmake --build --preset release
if [ ! -x build/release/src/tovarine ]; then
  echo "run.sh: the program has no entry point yet; only the libraries and tests are built." >&2
  exit 1
fi
exec build/release/src/tovarine

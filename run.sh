#!/usr/bin/env bash
# Installs what building and running needs (not the test toolchain: ./test.sh adds
# that), builds the release program and starts Tovarine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
# The suites and benchmarks are left out: their libraries come with ./test.sh.
cmake --preset release -DTOV_BUILD_TESTS=OFF -DTOV_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release --target tovarine
if [ ! -x build/release/src/tovarine ]; then
  echo "run.sh: the build did not produce build/release/src/tovarine." >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set); Tovarine runs on an X11 or XWayland desktop." >&2
  exit 1
fi
exec build/release/src/tovarine

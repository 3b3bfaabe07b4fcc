#!/usr/bin/env bash
# What CI runs. Installs what is missing (the test toolchain too), then runs each stage in turn; a failing stage
# fails the run. Each stage prints its wall time, and the last line sums them up.
#   debug:    ASan+UBSan build, every suite (unit, integration, ui, e2e)
#   release:  release build, every benchmark once in its short mode (TOV_BENCH_SHORT=1)
#   package:  the Debian package, unpacked, checked, linted and started
#   tsan:     ThreadSanitizer build, the unit and integration suites
#   fuzz:     every libFuzzer target for 30 s from its seed corpus
# Arguments go to the debug stage's ctest.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
times=()

stage() {
  local name=$1 start=$SECONDS
  shift
  echo "==== $name"
  "$@"
  times+=("$name $((SECONDS - start)) s")
  echo "==== $name done in $((SECONDS - start)) s"
}

debug() {
  cmake --preset debug >/dev/null
  cmake --build --preset debug
  ctest --preset debug -j "$jobs" "$@"
}

release() {
  cmake --preset release >/dev/null
  cmake --build --preset release
  TOV_BENCH_SHORT=1 scripts/run-benchmarks
}

package() {
  local deb
  deb=$(scripts/make-package)
  tests/package/check-package "$deb"
}

tsan() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  ctest --preset tsan -j "$jobs" -L unit
  # The display suites wait for real windows; ThreadSanitizer slows them enough that
  # they run one at a time. The tsan preset leaves out integration_shell: the web
  # engine's JavaScript heap in that process stops the main thread with a signal of its
  # own, which ThreadSanitizer holds back (the collector then waits for ever) or reports
  # as spoiling errno, in library code we cannot build with it. That suite runs in the
  # debug stage; integration_shell_pages keeps the shell's threads under ThreadSanitizer.
  ctest --preset tsan -L integration
}

stage deps scripts/install-deps --tests
stage debug debug "$@"
stage release release
stage package package
stage tsan tsan
stage fuzz scripts/run-fuzzers
echo "test.sh: stage times: $(IFS=,; echo "${times[*]}")"

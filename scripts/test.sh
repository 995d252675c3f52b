#!/usr/bin/env bash
# Runs every test on a fresh machine: installs the packages, builds the plain, the
# AddressSanitizer+UBSan and the ThreadSanitizer flavours, and runs the test suite of each.
#   scripts/test.sh            all three flavours
#   scripts/test.sh plain      one flavour (plain, asan or tsan)
# With the plain flavour it also makes the release build and checks it (tests/release/).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

flavours=("$@")
((${#flavours[@]})) || flavours=(plain asan tsan)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
for flavour in "${flavours[@]}"; do
  echo "=== $flavour: build"
  bash scripts/build.sh "$flavour"
  case "$flavour" in plain) dir=build ;; asan) dir=build-asan ;; tsan) dir=build-tsan ;; esac
  echo "=== $flavour: test"
  if ! (cd "$dir" && ctest --output-on-failure -j "${VEXMORA_JOBS:-2}" --timeout 600); then
    status=1
  fi
done
# The release build, once: stripped, statically linked where Debian allows, resources kept.
if [[ " ${flavours[*]} " == *" plain "* ]]; then
  echo "=== release: build and check"
  if ! { bash scripts/release.sh --no-deps && bash tests/release/check.sh; }; then
    status=1
  fi
fi
# A short run of the fuzz targets (skipped when clang is missing).
echo "=== fuzz"
bash scripts/fuzz.sh 5 || status=1
exit $status

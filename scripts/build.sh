#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [plain|asan|tsan]   (default: plain) -> build/, build-asan/, build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour="${1:-plain}"
case "$flavour" in
  plain) dir=build; sanitize="" ;;
  asan) dir=build-asan; sanitize=address ;;
  tsan) dir=build-tsan; sanitize=thread ;;
  *) echo "usage: $0 [plain|asan|tsan]" >&2; exit 2 ;;
esac

# Sanitizer flavours build at -O1 with line tables only: reports keep file and line, and the
# build stays affordable on a small machine.
type=RelWithDebInfo
[ -z "$sanitize" ] || type=Sanitize

# ccache: paths below the checkout are hashed relative to it, so another clone of the same
# sources (CI) reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

jobs="${VEXMORA_JOBS:-2}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVEXMORA_SANITIZE="$sanitize" \
  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
  -DVEXMORA_BUILD_TESTS=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs"

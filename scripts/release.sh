#!/usr/bin/env bash
# The release build: optimised, stripped executables for a stock desktop.
#   bash scripts/release.sh [--no-deps]
#     -> out/release/{vexmora-setup,vexmora-rc,vexmora-sign,vexmora-pack}
#
# log4cpp, pugixml, minizip with zlib, zstd, Boost and the C++ runtime are linked statically from
# the archives Debian ships, so at run time the programs need only glibc, the GTK 3 stack
# (GTK, GDK, Pango, Cairo, GLib/GIO, gdk-pixbuf), libcurl and OpenSSL 3. The resources sit in
# a note section that stripping keeps. Prints each file's size and the libraries it needs.
# (The demo product is built beside them, in build-release/, for `demo.sh --release`.)
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${1:-}" = "--no-deps" ] || bash scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
dir=build-release
out=out/release
# -O2, as the developer build: the same optimiser, the same warnings (all errors).
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXMORA_STATIC_DEPS=ON \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DVEXMORA_BUILD_TESTS=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "${VEXMORA_JOBS:-2}" \
  --target vexmora-setup vexmora-rc vexmora-sign vexmora-pack voxalune

rm -rf "$out"
mkdir -p "$out"
cp "$dir/Window/vexmora-setup" "$dir/tools/vexmora-rc" "$dir/tools/vexmora-sign" \
  "$dir/tools/pack/vexmora-pack" "$out/"
strip --strip-all "$out"/*

for f in "$out"/*; do
  printf '%s: %s bytes; needs:' "$f" "$(stat -c %s "$f")"
  readelf -dW "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '
  echo
done
"$out/vexmora-rc" list "$out/vexmora-setup"

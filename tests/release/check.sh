#!/usr/bin/env bash
# Checks the release build that scripts/release.sh leaves in out/release/:
#  - the setup stripped again (strip --strip-all, objcopy --strip-debug, eu-strip) still lists
#    all seven resources; `vexmora-rc list` of a plain ELF file and of a truncated setup fails
#    with a message;
#  - every library the four programs and the full installer's program (inside vexmora-pack)
#    need (their NEEDED entries, and everything those pull in as ldd resolves it) is in
#    tests/release/allowed-libraries.txt; any other is named;
#  - the demo installation passes under Xvfb with the stripped release setup, which the demo
#    brands with the release vexmora-pack (address table, settings): the installation only
#    reaches the local server when the program reads the replaced resources.
#   bash tests/release/check.sh [--no-demo]
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
release="$root/out/release"
rc="$release/vexmora-rc"
[ -x "$release/vexmora-setup" ] || { echo "release check: run scripts/release.sh first" >&2; exit 1; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# --- resources after stripping --------------------------------------------------------------
expected="ZIPRES 104|RCDATA 105|RCDATA 106|RCDATA 107|ICON 101|VERSION 1|SETTINGS 1"
for stripper in "strip --strip-all" "objcopy --strip-debug" "eu-strip"; do
  cp "$release/vexmora-setup" "$scratch/setup"
  $stripper "$scratch/setup"
  listed=$("$rc" list "$scratch/setup" | awk '{print $1" "$2}' | paste -sd'|')
  if [ "$listed" = "$expected" ]; then pass "$stripper keeps the seven resources"
  else fail "$stripper: listed '$listed', expected '$expected'"; fi
done

# --- files without sound resources --------------------------------------------------------
check_refused() {  # check_refused FILE WORD description
  local out status=0
  out=$("$rc" list "$1" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -q -- "$2" <<<"$out"; then pass "$3: $out"
  else fail "$3: exit $status, output '$out'"; fi
}
check_refused /bin/true "carries no resources" "a plain ELF file"
head -c $(($(stat -c %s "$release/vexmora-setup") / 2)) "$release/vexmora-setup" >"$scratch/truncated"
check_refused "$scratch/truncated" "truncated" "a truncated setup"

# --- libraries --------------------------------------------------------------------------------
allowed="$root/tests/release/allowed-libraries.txt"
direct=$(sed -n 's/^direct  *//p' "$allowed")
through=$(sed -n 's/^through  *//p' "$allowed")
# The full installer's program travels inside vexmora-pack (resource RCDATA 1); every
# installer a maker ships runs it on users' desktops.
"$rc" extract "$release/vexmora-pack" RCDATA 1 "$scratch/vexmora-installer"
chmod +x "$scratch/vexmora-installer"
for file in "$release"/vexmora-{setup,rc,sign,pack} "$scratch/vexmora-installer"; do
  program=$(basename "$file")
  bad=()
  for lib in $(readelf -dW "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    grep -qxF -- "$lib" <<<"$direct" || bad+=("$lib (needed directly)")
  done
  while read -r lib; do
    [ -n "$lib" ] || continue
    grep -qxF -- "$lib" <<<"$direct"$'\n'"$through" || bad+=("$lib")
  done < <(ldd "$file" | awk '$1 !~ /^linux-vdso/ { n = $1; sub(".*/", "", n); print n ($0 ~ /not found/ ? " (not found)" : "") }')
  if ((${#bad[@]})); then fail "$program needs libraries outside the allow-list: ${bad[*]}"
  else pass "$program needs only allow-listed libraries"; fi
done

# --- the demo installation with the stripped release setup -----------------------------------
if [ "${1:-}" != "--no-demo" ]; then
  if VEXMORA_DEMO_DIR="$root/out/release-demo" \
    bash scripts/demo.sh --check --release --no-build >"$scratch/demo.log" 2>&1; then
    pass "the demo installation with the stripped release setup"
  else
    tail -n 40 "$scratch/demo.log" >&2
    fail "the demo installation with the stripped release setup"
  fi
fi

if ((failures)); then echo "release check: $failures failure(s)" >&2; exit 1; fi
echo "release check: all passed"

#!/usr/bin/env bash
# The main job. Today it installs the packages, builds the setup and starts it: the setup
# prepares its work directory below a scratch programs folder, writes its log, unpacks its
# language tables and reports the localised window title it will show. The window, the
# download and the installation come with later work.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh plain

programs="${VEXMORA_PROGRAMS_DIR:-$PWD/out/programs}"
mkdir -p "$programs"
echo "=== starting build/Window/vexmora-setup (programs folder: $programs)"
VEXMORA_PROGRAMS_DIR="$programs" ./build/Window/vexmora-setup
log="$programs/vexmora_down/vexmora-setup/Log/vexmora_down.log"
echo "=== its log ($log):"
cat "$log"

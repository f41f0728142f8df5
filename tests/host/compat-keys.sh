#!/usr/bin/env bash
# A key of a familiar layout that only the desktop window passes to the page (Ctrl+W saves
# under the Mrgerp layout), in the real window under a virtual display.
set -euo pipefail
host="$1"
devserver="$2"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=check-run.sh
source "$here/check-run.sh"
run_check xvfb-run -a -n 250 -s "-screen 0 1920x1080x24" \
  dbus-run-session -- node --experimental-websocket --no-warnings "$here/compat-keys.mjs" "$host" "$devserver"

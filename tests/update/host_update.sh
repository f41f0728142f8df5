#!/usr/bin/env bash
# The whole update path in the real host window: a test build of the host checks a
# loopback HTTPS release stub, refuses a tampered package and replaces itself with a
# signed one. Everything runs on this machine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec xvfb-run -a -n 210 -s "-screen 0 1920x1080x24" \
  dbus-run-session -- node --experimental-websocket --no-warnings "$here/host_update.mjs" "$1"

#!/usr/bin/env bash
# Host smoke test: the real window under a virtual display with openbox, driven through
# WebKit's remote inspector. It runs in a network namespace of its own, where lo also
# carries a non-loopback address for a stand-in Shop Server and a private LAN
# (198.51.100.37/24 with the default route through lo) for the LAN scan; nothing leaves
# the machine.
set -euo pipefail
host="$1"
devserver="${2:-}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=check-run.sh
source "$here/check-run.sh"
foreign=198.51.100.7

if [[ ${QV_SMOKE_STAGE:-} == netns ]]; then
  ip link set lo up
  ip addr add "$foreign/32" dev lo
  export QV_SMOKE_FOREIGN_ADDR=$foreign
  if ip addr add 198.51.100.37/24 dev lo && ip route add default dev lo src 198.51.100.37; then
    export QV_SMOKE_LAN_ADDR=198.51.100.37
  else
    left_out "cannot set up the private LAN; the LAN scan checks are left out"
  fi
elif unshare -n true 2>/dev/null; then
  QV_SMOKE_STAGE=netns exec unshare -n "$0" "$@"
elif unshare -rn true 2>/dev/null; then
  QV_SMOKE_STAGE=netns exec unshare -rn "$0" "$@"
else
  left_out "no network namespace here; the non-loopback stand-in is left out"
fi

run_check xvfb-run -a -n 170 -s "-screen 0 1920x1080x24" \
  dbus-run-session -- node --experimental-websocket --no-warnings "$here/smoke.mjs" "$host" "$devserver"

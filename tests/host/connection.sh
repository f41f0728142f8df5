#!/usr/bin/env bash
# Connection paths of the sign-in page in the real host window: "Find LAN server" on a
# private LAN, and a device paired with a shop that signs in through the relay.
# Runs in a network namespace of its own where lo carries the private LAN
# 198.51.100.37/24 with the default route through lo; the relay and the shop server are
# development Shop Servers on 127.0.0.1. Nothing leaves the machine.
set -euo pipefail
host="$1"
devserver="${2:-}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=check-run.sh
source "$here/check-run.sh"

if [[ ${QV_CONN_STAGE:-} == netns ]]; then
  ip link set lo up
  if ip addr add 198.51.100.37/24 dev lo && ip route add default dev lo src 198.51.100.37; then
    export QV_CONN_LAN_ADDR=198.51.100.37
  else
    left_out "cannot set up the private LAN; the LAN search checks are left out"
  fi
elif unshare -n true 2>/dev/null; then
  QV_CONN_STAGE=netns exec unshare -n "$0" "$@"
elif unshare -rn true 2>/dev/null; then
  QV_CONN_STAGE=netns exec unshare -rn "$0" "$@"
else
  # Outside a namespace of its own the search would scan this machine's real network.
  left_out "no network namespace here; the LAN search checks are left out"
fi

run_check xvfb-run -a -n 230 -s "-screen 0 1920x1080x24" \
  dbus-run-session -- node --experimental-websocket --no-warnings "$here/connection.mjs" "$host" "$devserver"

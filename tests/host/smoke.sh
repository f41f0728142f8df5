#!/usr/bin/env bash
# Opens the real host window under a virtual display and waits until the page has loaded.
set -euo pipefail
host="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
out=$(QUILLMERE_EXIT_AFTER_LOAD=1 timeout 90 xvfb-run -a -s "-screen 0 1920x1080x24" "$host" 2>"$tmp/stderr") || {
  echo "host exited with $?"; cat "$tmp/stderr"; exit 1; }
echo "$out"
grep -qx "page loaded" <<<"$out"

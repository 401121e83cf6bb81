#!/usr/bin/env bash
# Runs a command against a private Xvfb display and stops that server (and
# only that one) afterwards, whatever the command's outcome.
set -u

fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
exec 3> "$fifo_dir/display"

Xvfb -displayfd 3 -screen 0 2240x1080x24 -nolisten tcp -noreset >"$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

stop_xvfb() {
  if kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$fifo_dir"
}
trap stop_xvfb EXIT

for _ in $(seq 1 100); do
  [ -s "$fifo_dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:"; cat "$fifo_dir/xvfb.log"; exit 1; }
  sleep 0.05
done
display=$(head -n1 "$fifo_dir/display")
[ -n "$display" ] || { echo "Xvfb reported no display"; exit 1; }

DISPLAY=":$display" "$@"

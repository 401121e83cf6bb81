#!/usr/bin/env bash
# The standalone app on JACK: in a scratch home whose app settings choose JACK
# as the device type, with a private JACK server (the dummy driver, no
# real-time rights needed), the app comes up as a JACK client with its input
# and output ports. Run under run-under-xvfb.sh; every process started here is
# stopped by its id, whatever the outcome.
#
# usage: standalone-jack.sh APP
set -u

app=${1:?app}
work=$(mktemp -d "${HOME:?}/standalone-jack.XXXXXX")
jackd_pid="" app_pid=""

stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  # The app leads its own process group, with the web view's helpers in it.
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
cleanup() {
  stop "$app_pid"
  stop "$jackd_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export JACK_DEFAULT_SERVER=ostrel-test-$$
# The dummy driver's "system" client stands in for the sound card.
cat > "$HOME/.config/Ostrel Wendle.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>
  </VALUE>
</PROPERTIES>
SETTINGS

setsid jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! timeout 20 jack_wait -w > "$work/jack_wait.log" 2>&1; then
  echo "FAIL: the JACK server did not come up:"; cat "$work/jackd.log" "$work/jack_wait.log"
  exit 1
fi

setsid "$app" > "$work/app.log" 2>&1 &
app_pid=$!

# The app's ports, with their directions: jack_lsp -p prints each port name
# and then a line of its properties.
client="Ostrel Wendle"
for _ in $(seq 1 300); do
  jack_lsp -p > "$work/ports" 2>/dev/null
  [ "$(grep -c "^$client:" "$work/ports")" -ge 4 ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
echo "== jack_lsp -p"; cat "$work/ports"
kill -0 "$app_pid" 2>/dev/null || { fail "the app is not running:"; cat "$work/app.log"; }

direction() {
  awk -v port="$1" '$0 == port { getline; if ($0 ~ /input/) print "input"; else if ($0 ~ /output/) print "output" }' "$work/ports"
}
for port in in_1 in_2; do
  [ "$(direction "$client:$port")" = input ] || fail "no input port $client:$port"
done
for port in out_1 out_2; do
  [ "$(direction "$client:$port")" = output ] || fail "no output port $client:$port"
done
[ "$(grep -c "^$client:" "$work/ports")" = 4 ] || fail "the app has other ports than two inputs and two outputs"

# Its choice of JACK stays in its settings.
grep -q 'deviceType="JACK"' "$HOME/.config/Ostrel Wendle.settings" || fail "the settings no longer choose JACK"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the app plays through JACK"

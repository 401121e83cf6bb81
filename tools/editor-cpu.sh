#!/usr/bin/env bash
# The open editor's cost: starts the standalone app on its own Xvfb display
# (software rendering), waits for the page to settle, then reports the CPU time
# of the web engine's process and of the app over SECONDS, as a percentage of
# one core. Nothing is touched meanwhile; the scope runs.
#
#   tools/editor-cpu.sh [APP] [SECONDS] [RUNS] [ARGS...]
#
# APP may also be build/tools/wendle-automate (ARGS are passed to it): the
# plug-in's window in a small host that plays audio and automates knobs.
#
# Run it on an otherwise idle machine: the figure is a share of a core.
set -u

app=${1:-build/OstrelWendle_artefacts/Release/Standalone/Ostrel Wendle}
secs=${2:-10}
runs=${3:-1}
shift $(( $# < 3 ? $# : 3 ))
[ -f "$app" ] && [ -x "$app" ] || { echo "editor-cpu: no standalone at '$app' (make build first)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "editor-cpu: Xvfb is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/editor-cpu.XXXXXX")
xvfb=; appPid=
cleanup() {
    [ -n "$appPid" ] && kill "$appPid" 2>/dev/null && sleep 1 && kill -9 "$appPid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Run by hand, not from make, the settings backend and the runtime folder
# would otherwise fall back to the user's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
    XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run GSETTINGS_BACKEND=memory
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

display=:$(( 90 + $$ % 400 ))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
sleep 1

ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# All processes started under the app: the web-view helper and WebKit's.
tree() { local p=$1; echo "$p"; for c in $(pgrep -P "$p"); do tree "$c"; done; }

hz=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
    DISPLAY=$display "$app" "$@" >/dev/null 2>&1 & appPid=$!
    sleep 12
    web=$(for p in $(tree "$appPid"); do grep -qa WebKitWebProcess "/proc/$p/cmdline" 2>/dev/null && echo "$p"; done | head -1)
    [ -n "$web" ] || { echo "editor-cpu: the web engine's process did not start" >&2; exit 1; }
    native=$(tree "$appPid" | while read -r p; do grep -qa WebKit "/proc/$p/cmdline" 2>/dev/null || echo "$p"; done)
    w0=$(ticks "$web"); n0=0; for p in $native; do n0=$(( n0 + $(ticks "$p") )); done
    sleep "$secs"
    w1=$(ticks "$web"); n1=0; for p in $native; do n1=$(( n1 + $(ticks "$p") )); done
    awk -v r="$run" -v w=$((w1 - w0)) -v n=$((n1 - n0)) -v s="$secs" -v hz="$hz" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN { printf "run %d: web process %.1f %%, native side %.1f %% of a core (load %s)\n", r, 100 * w / hz / s, 100 * n / hz / s, l }'
    kill "$appPid" 2>/dev/null; sleep 1; kill -9 "$appPid" 2>/dev/null; wait "$appPid" 2>/dev/null; appPid=
    sleep 1
done

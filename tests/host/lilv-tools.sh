#!/usr/bin/env bash
# The built LV2 bundle as Debian's lilv tools see it, independently of the
# framework that wrote its description: lv2ls finds it on LV2_PATH, lv2info
# lists its ports as a host reads them and its presets (the factory bank
# beside the framework's "Default"), and the parameters it declares writable
# are the twenty the render tool knows.
#
# usage: lilv-tools.sh BUNDLE.lv2 WENDLE_RENDER
set -u

bundle=${1:?bundle}
render=${2:?wendle-render}
uri="urn:ostrel:wendle"

# Under the test home (in the build tree), removed however the script ends.
work=$(mktemp -d "${HOME:?}/lilv-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Only the bundle's own folder is searched, so nothing installed elsewhere
# answers. Absolute: lilv reads a relative search path as a URI and fails.
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd) || { echo "FAIL: no folder for $bundle"; exit 1; }

lv2ls > "$work/lv2ls" 2>&1 || fail "lv2ls exited with $?"
echo "== lv2ls (LV2_PATH=$LV2_PATH)"; cat "$work/lv2ls"
[ "$(cat "$work/lv2ls")" = "$uri" ] || fail "lv2ls does not list exactly $uri"
LV2_PATH="$work/empty" lv2ls > "$work/lv2ls-empty" 2>&1
[ ! -s "$work/lv2ls-empty" ] || fail "lv2ls finds a plug-in without the bundle's folder: $(cat "$work/lv2ls-empty")"

lv2info "$uri" > "$work/info" 2>&1 || fail "lv2info exited with $?"
lv2info -p "$work/description.ttl" "$uri" > /dev/null 2>&1 || fail "lv2info -p exited with $?"
echo "== lv2info $uri"; cat "$work/info"

# lilv reports what it cannot parse (an appended part with a typo, say) and reads on.
grep -h "^error\|^warning" "$work/lv2ls" "$work/info" && fail "lilv complained about the description"

field() { sed -n "s/^\t$1: *//p" "$work/info" | head -n1; }
[ "$(field Name)" = "Ostrel Wendle" ] || fail "name is '$(field Name)'"
[ "$(field Class)" = "Plugin" ] || fail "class is '$(field Class)'"
[ "$(field Author)" = "Ostrel" ] || fail "author is '$(field Author)'"
# Without an address of its own, the maintainer must not point at a file of the bundle.
grep -E "^\s*Author (Email|Homepage):.*file:" "$work/info" && fail "the maintainer's address is a file of the bundle"
grep -qF "http://lv2plug.in/ns/ext/state#interface" "$work/info" || fail "no state interface"
grep -qE "^\s*$uri:UI$" "$work/info" || fail "no UI $uri:UI"
grep -qF "Class:  http://lv2plug.in/ns/extensions/ui#X11UI" "$work/info" || fail "the UI is not an X11 UI"

# Each port on one line: index, symbol, short types, range, properties and designation.
awk '
  function short(u) { sub(/.*[#\/]/, "", u); return u }
  function flush() { if (port != "") print port "|" sym "|" types "|" range "|" props "|" des; }
  /^\tPort [0-9]+:/ { flush(); port = $2; sub(":", "", port); sym = types = props = des = ""; range = ""; key = ""; next }
  port == "" { next }
  /^\t\t[A-Za-z][A-Za-z ]*:/ {
    line = $0; sub(/^\t\t/, "", line); key = line; sub(/:.*/, "", key); value = line; sub(/^[^:]*: */, "", value)
  }
  /^\t\t  +[^ ]/ { value = $0; sub(/^\s+/, "", value) }
  !/^\t\t[^\t]/ { next }
  key == "Type"        { types = types (types == "" ? "" : ",") short(value) }
  key == "Symbol"      { sym = value }
  key == "Minimum"     { range = range "min=" value " " }
  key == "Maximum"     { range = range "max=" value " " }
  key == "Default"     { range = range "default=" value }
  key == "Properties"  { if (value != "") props = props (props == "" ? "" : ",") short(value) }
  key == "Designation" { des = short(value) }
  END { flush() }
' "$work/info" | sort -n | awk -F'|' -v OFS='|' '
  # The order of a port'"'"'s types and properties is not part of its meaning.
  function sorted(list,    a, n, i, j, t, s) {
    n = split(list, a, ",")
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    s = ""; for (i = 1; i <= n; ++i) s = s (i > 1 ? "," : "") a[i]
    return s
  }
  { $3 = sorted($3); $5 = sorted($5); print }' > "$work/ports"

# The sidechain's pair follows the main pair, optional and marked as a sidechain.
cat > "$work/expected-ports" <<'EOF'
0|audio_in_1|AudioPort,InputPort|||left
1|audio_in_2|AudioPort,InputPort|||right
2|audio_in_3|AudioPort,InputPort||connectionOptional,isSideChain|left
3|audio_in_4|AudioPort,InputPort||connectionOptional,isSideChain|right
4|audio_out_1|AudioPort,OutputPort|||left
5|audio_out_2|AudioPort,OutputPort|||right
6|in|AtomPort,InputPort|||control
7|out|AtomPort,OutputPort|||control
8|latency|ControlPort,OutputPort||connectionOptional,integer,notOnGUI,reportsLatency|latency
9|freeWheeling|ControlPort,InputPort|min=0.000000 max=1.000000 default=0.000000|connectionOptional,notOnGUI,toggled|freeWheeling
10|enabled|ControlPort,InputPort|min=0.000000 max=1.000000 default=1.000000|connectionOptional,notOnGUI,toggled|enabled
EOF
diff -u "$work/expected-ports" "$work/ports" > "$work/ports.diff" || { fail "the ports differ:"; cat "$work/ports.diff"; }

latency_port=$(sed -n 's/^\tHas latency: *yes, reported by port \([0-9]*\)$/\1/p' "$work/info")
[ "$latency_port" = "8" ] || fail "the latency is not reported by the latency port (lv2info: '$(field 'Has latency')')"

# The parameters are messages, not ports: the ones declared writable are the twenty
# and the envelope key.
grep -o "<$uri:[A-Za-z0-9]*>" <(sed -n '/patch#writable/,/;$/p' "$work/description.ttl") \
    | sed "s/^<$uri://; s/>$//" | sort > "$work/writable"
"$render" --list-params | cut -f1 | sort > "$work/ids"
[ "$(wc -l < "$work/ids")" -eq 21 ] || fail "the render tool lists $(wc -l < "$work/ids") parameters"
diff -u "$work/ids" "$work/writable" > "$work/writable.diff" || { fail "the writable parameters differ:"; cat "$work/writable.diff"; }
echo "== writable parameters: $(tr '\n' ' ' < "$work/writable")"

# The presets: the framework's "Default" and the factory bank, which the
# render tool lists first, under their own names.
sed -n '/^\tPresets:/,/^\t[^ ]/ s/^\t         //p' "$work/info" | LC_ALL=C sort > "$work/presets"
{ echo Default; "$render" --list-presets | head -n 41 | cut -f1; } | LC_ALL=C sort > "$work/expected-presets"
[ "$(wc -l < "$work/presets")" = 42 ] || fail "lv2info lists $(wc -l < "$work/presets") presets, not 42"
diff -u "$work/expected-presets" "$work/presets" > "$work/presets.diff" || { fail "the presets differ:"; cat "$work/presets.diff"; }
echo "== presets: $(wc -l < "$work/presets")"

# The units the build adds to the description after the framework's helper.
for unit in speed:hz range:hz attack:ms depth:oct mix:pc cabinetRate:hz cabinetMicSpacing:degree cabinetMicAngle:degree; do
  [ "$(grep -c "^plug:${unit%%:*} units:unit units:${unit#*:} \.$" "$bundle/dsp.ttl")" = 1 ] \
      || fail "dsp.ttl does not give ${unit%%:*} the unit ${unit#*:} once"
done
for custom in resonance:Q sensitivity:x; do
  grep -A3 "^plug:${custom%%:*} units:unit \[" "$bundle/dsp.ttl" | grep -q "units:symbol \"${custom#*:}\"" \
      || fail "dsp.ttl does not give ${custom%%:*} the unit ${custom#*:}"
done

# Logarithmic sliders exactly where the panel's knobs are strongly skewed,
# read as RDF: the parameter, the property and its value as full URIs.
serdi -i turtle -o ntriples "$bundle/dsp.ttl" 2> "$work/serdi.err" > "$work/dsp.nt" || fail "serdi cannot read dsp.ttl: $(cat "$work/serdi.err")"
grep -F "<http://lv2plug.in/ns/lv2core#portProperty> <http://lv2plug.in/ns/ext/port-props#logarithmic>" "$work/dsp.nt" \
    | sed "s/^<$uri:\([A-Za-z0-9]*\)> .*/\1/" | sort > "$work/logarithmic"
printf '%s\n' attack cabinetRate range speed > "$work/expected-logarithmic"
diff -u "$work/expected-logarithmic" "$work/logarithmic" || fail "the logarithmic parameters differ"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all lilv checks passed"

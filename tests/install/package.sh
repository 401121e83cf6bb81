#!/usr/bin/env bash
# `make package`: the Debian package built from the built artefacts (cpack
# reinstalls them, nothing is compiled). Its control data declares the
# run-time libraries the framework opens and a description, its contents are
# exactly the system layout under /usr, and the plug-ins unpacked from it
# load, sound as the built ones and are found by lilv.
#
# usage: package.sh BUILD_DIR VST3_BUNDLE LV2_BUNDLE VST3_PRESETS_DIR WENDLE_RENDER
set -u

build=${1:?build} vst3_bundle=${2:?vst3} lv2_bundle=${3:?lv2} presets=${4:?presets} render=${5:?render}
. "$(dirname "$0")/layout.sh"

begin_checks package

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
    || { echo "FAIL: cpack failed:"; cat "$work/cpack.log"; exit 1; }
deb=$work/out/ostrel-wendle_1.4.0_amd64.deb
[ -f "$deb" ] || { echo "FAIL: no $deb:"; ls "$work/out"; cat "$work/cpack.log"; exit 1; }

echo "== dpkg-deb --info"
dpkg-deb --info "$deb" | tee "$work/info"
control() { dpkg-deb --field "$deb" "$1"; }
[ "$(control Package)" = ostrel-wendle ] || fail "package name '$(control Package)'"
[ "$(control Version)" = 1.4.0 ] || fail "version '$(control Version)'"
[ "$(control Architecture)" = amd64 ] || fail "architecture '$(control Architecture)'"
[ "$(control Section)" = sound ] || fail "section '$(control Section)'"
depends=", $(control Depends),"
for dep in "libwebkit2gtk-4.1-0 | libwebkit2gtk-4.0-37" libgtk-3-0 libx11-6 libxext6 libxcursor1 libxinerama1 \
           libxrender1 libxrandr2 "libc6 (>= " "libstdc++6 (>= " "libasound2 (>= " "libpng16-16 (>= "; do
  [[ "$depends" == *", $dep"* ]] || fail "Depends lacks '$dep': $depends"
done
[ "$(control Recommends)" = "libjack-jackd2-0 | libjack0, libxss1" ] || fail "Recommends '$(control Recommends)'"
# A summary line, then a paragraph a package manager shows.
description=$(control Description)
[ "$(echo "$description" | head -n1)" = "vintage resonant filter effect (VST3, LV2 and standalone)" ] \
    || fail "summary '$(echo "$description" | head -n1)'"
[ "$(echo "$description" | wc -l)" -ge 5 ] || fail "no long description"

echo "== dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents"
grep -v '^d' "$work/contents" | sed -E 's/^([^ ]+ +){5}//; s|^\./usr/||; s/ -> .*//' | LC_ALL=C sort > "$work/files"
expected_files "$vst3_bundle" "$lv2_bundle" "$presets" lib/vst3 lib/lv2 share/vst3/presets bin share > "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the system layout"
grep -q -- "-rwxr-xr-x root/root .* ./usr/bin/ostrel-wendle$" "$work/contents" || fail "the app is not an executable owned by root"

# Unpacked as dpkg unpacks it, the plug-ins load and sound as the built ones.
dpkg -x "$deb" "$work/root" || fail "dpkg -x failed"
write_noise "$work/in.wav" || fail "sox could not write the input"
same_sound "$vst3_bundle" "$work/root/usr/lib/vst3/Ostrel Wendle.vst3" "$work/in.wav" "$work/vst3" \
    || fail "the packaged VST3 does not render as the built one"
same_sound "$lv2_bundle" "$work/root/usr/lib/lv2/Ostrel Wendle.lv2" "$work/in.wav" "$work/lv2" \
    || fail "the packaged LV2 does not render as the built one"
LV2_PATH="$work/root/usr/lib/lv2" lv2ls > "$work/lv2ls" 2>&1
[ "$(cat "$work/lv2ls")" = "urn:ostrel:wendle" ] || fail "lv2ls lists '$(cat "$work/lv2ls")' in the unpacked package"

end_checks "all package checks passed"

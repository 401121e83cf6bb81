#!/usr/bin/env bash
# `make install` and `make uninstall` as a user and a packager run them: a user
# install into a scratch home, and a system one into a staging DESTDIR under
# PREFIX=/usr/local. Each layout holds exactly the expected files, the
# installed plug-ins load and sound as the built ones, lv2ls finds the LV2
# through LV2_PATH with its presets, and an uninstall removes exactly what was
# installed and nothing else.
#
# usage: install-layout.sh SOURCE_DIR BUILD_DIR VST3_BUNDLE LV2_BUNDLE VST3_PRESETS_DIR WENDLE_RENDER
set -u

src=${1:?source} build=${2:?build} vst3_bundle=${3:?vst3} lv2_bundle=${4:?lv2} presets=${5:?presets} render=${6:?render}
. "$(dirname "$0")/layout.sh"

begin_checks install-layout

write_noise "$work/in.wav" || fail "sox could not write the input"

# check_layout NAME BASE EXPECTED_LIST VST3_DIR LV2_DIR
check_layout() {
  local name=$1 base=$2 expected=$3 vst3_dir=$4 lv2_dir=$5
  echo "== $name: installed files under $base"
  files_under "$base" > "$work/$name.files"
  cat "$work/$name.files"
  diff -u "$expected" "$work/$name.files" > "$work/$name.diff" || { fail "$name: the installed files differ:"; cat "$work/$name.diff"; }
  [ "$(grep -c '\.vstpreset$' "$work/$name.files")" = 41 ] || fail "$name: not 41 VST3 presets"
  [ -x "$base/$(grep -m1 '/ostrel-wendle$' "$expected")" ] || fail "$name: the app is not executable"
  diff -r "$vst3_bundle" "$base/$vst3_dir/Ostrel Wendle.vst3" > /dev/null || fail "$name: the VST3 bundle differs from the built one"
  diff -r "$lv2_bundle" "$base/$lv2_dir/Ostrel Wendle.lv2" > /dev/null || fail "$name: the LV2 bundle differs from the built one"

  # Hosts load the installed copies, and they sound as the built ones.
  same_sound "$vst3_bundle" "$base/$vst3_dir/Ostrel Wendle.vst3" "$work/in.wav" "$work/$name-vst3" \
      || fail "$name: the installed VST3 does not render as the built one"
  same_sound "$lv2_bundle" "$base/$lv2_dir/Ostrel Wendle.lv2" "$work/in.wav" "$work/$name-lv2" \
      || fail "$name: the installed LV2 does not render as the built one"

  LV2_PATH="$base/$lv2_dir" lv2ls > "$work/$name.lv2ls" 2>&1
  [ "$(cat "$work/$name.lv2ls")" = "urn:ostrel:wendle" ] || fail "$name: lv2ls lists '$(cat "$work/$name.lv2ls")'"
  LV2_PATH="$base/$lv2_dir" lv2info urn:ostrel:wendle > "$work/$name.lv2info" 2>&1
  [ "$(lv2_preset_labels "$work/$name.lv2info" | wc -l)" = 42 ] \
      || fail "$name: lv2info lists $(lv2_preset_labels "$work/$name.lv2info" | wc -l) presets, not 42"
}

# check_uninstalled NAME BASE: none of our files or folders is left.
check_uninstalled() {
  local name=$1 base=$2
  files_under "$base" > "$work/$name.left"
  diff -u "$work/foreign" "$work/$name.left" || fail "$name: the uninstall left or took files"
  if find "$base" -iname "*ostrel*" | grep -q .; then
    fail "$name: folders of ours are left:"; find "$base" -iname "*ostrel*"
  fi
}

# The system layout, staged as a packager stages it.
stage=$work/stage
mkdir -p "$stage/usr/local/lib/vst3/Other.vst3"
echo other > "$stage/usr/local/lib/vst3/Other.vst3/other.so"
echo "lib/vst3/Other.vst3/other.so" > "$work/foreign"
expected_files "$vst3_bundle" "$lv2_bundle" "$presets" lib/vst3 lib/lv2 share/vst3/presets bin share > "$work/system.expected"
{ cat "$work/system.expected" "$work/foreign"; echo share/ostrel-wendle/installed-files; } | LC_ALL=C sort > "$work/system.all"

make --no-print-directory -C "$src" BUILD_DIR="$build" PREFIX=/usr/local DESTDIR="$stage" install > "$work/system.log" 2>&1 \
    || { fail "make install PREFIX=/usr/local DESTDIR=... failed:"; cat "$work/system.log"; }
[ "$(find "$stage" -mindepth 1 -maxdepth 2 | LC_ALL=C sort | tr '\n' ' ')" = "$stage/usr $stage/usr/local " ] \
    || fail "files outside DESTDIR/PREFIX: $(find "$stage" -mindepth 1 -maxdepth 2)"
check_layout system "$stage/usr/local" "$work/system.all" lib/vst3 lib/lv2
grep -qvx "/usr/local/.*" "$stage/usr/local/share/ostrel-wendle/installed-files" \
    && fail "the record names files outside the prefix (or with DESTDIR)"
grep -q "Exec=ostrel-wendle$" "$stage/usr/local/share/applications/ostrel-wendle.desktop" || fail "the desktop entry does not start the app"

# The staged tree moved elsewhere still uninstalls: the record holds no DESTDIR.
mv "$stage" "$work/moved"
make --no-print-directory -C "$src" BUILD_DIR="$build" PREFIX=/usr/local DESTDIR="$work/moved" uninstall > "$work/system-un.log" 2>&1 \
    || { fail "make uninstall failed:"; cat "$work/system-un.log"; }
check_uninstalled system "$work/moved/usr/local"
make --no-print-directory -C "$src" BUILD_DIR="$build" PREFIX=/usr/local DESTDIR="$work/moved" uninstall > "$work/again.log" 2>&1 \
    && fail "a second uninstall finds something to remove"
grep -q "nothing recorded as installed" "$work/again.log" || { fail "a second uninstall does not say why it stops:"; cat "$work/again.log"; }

# The user layout, into a scratch home, with no root and no prefix.
home=$work/home
mkdir -p "$home/.vst3/Other.vst3"
echo other > "$home/.vst3/Other.vst3/other.so"
echo ".vst3/Other.vst3/other.so" > "$work/foreign"
expected_files "$vst3_bundle" "$lv2_bundle" "$presets" .vst3 .lv2 .vst3/presets .local/bin .local/share > "$work/user.expected"
{ cat "$work/user.expected" "$work/foreign"; echo .local/share/ostrel-wendle/installed-files; } | LC_ALL=C sort > "$work/user.all"

HOME=$home make --no-print-directory -C "$src" BUILD_DIR="$build" install > "$work/user.log" 2>&1 \
    || { fail "make install (user) failed:"; cat "$work/user.log"; }
check_layout user "$home" "$work/user.all" .vst3 .lv2
HOME=$home make --no-print-directory -C "$src" BUILD_DIR="$build" uninstall > "$work/user-un.log" 2>&1 \
    || { fail "make uninstall (user) failed:"; cat "$work/user-un.log"; }
check_uninstalled user "$home"

end_checks "all install checks passed"

# Sourced by the install and package tests.

# A scratch folder $work under the test home (in the build tree), removed
# however the script ends, and fail, which counts a failed check.
begin_checks() {
  work=$(mktemp -d "${HOME:?}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT HUP
  failures=0
}
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
end_checks() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1"
}

# The files one layout must hold, relative to its base, one a line, sorted.
# The bundles' and presets' files are the build's own, so a file the
# framework adds to a bundle is expected too.
#
# expected_files VST3_BUNDLE LV2_BUNDLE PRESETS_DIR VST3_DIR LV2_DIR PRESET_DIR BIN_DIR SHARE_DIR
expected_files() {
  local vst3_bundle=$1 lv2_bundle=$2 presets=$3 vst3_dir=$4 lv2_dir=$5 preset_dir=$6 bin_dir=$7 share_dir=$8
  {
    (cd "$(dirname "$vst3_bundle")" && find "$(basename "$vst3_bundle")" -type f) | sed "s|^|$vst3_dir/|"
    (cd "$(dirname "$lv2_bundle")" && find "$(basename "$lv2_bundle")" -type f) | sed "s|^|$lv2_dir/|"
    (cd "$presets" && find Ostrel -type f) | sed "s|^|$preset_dir/|"
    echo "$bin_dir/ostrel-wendle"
    echo "$share_dir/applications/ostrel-wendle.desktop"
    echo "$share_dir/icons/hicolor/scalable/apps/ostrel-wendle.svg"
  } | LC_ALL=C sort
}

# The regular files and links under a folder, relative to it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# A short stereo noise file, the same every time.
write_noise() {
  sox -R -n -r 48000 -c 2 -b 32 -e floating-point "$1" synth 0.4 whitenoise vol 0.3
}

# same_sound PLUGIN_A PLUGIN_B INPUT WORK_PREFIX: both copies of a plug-in load
# in the render tool ($render) and render a preset bit for bit alike.
same_sound() {
  local i=0 plugin
  for plugin in "$1" "$2"; do
    i=$((i + 1))
    if ! "$render" --plugin "$plugin" --in "$3" --preset "Classic Auto-Wah" --out "$4-$i.wav" > "$4-$i.log" 2>&1; then
      echo "no render through $plugin:"; cat "$4-$i.log"
      return 1
    fi
  done
  cmp "$4-1.wav" "$4-2.wav"
}

# The preset labels lv2info prints, one a line.
lv2_preset_labels() {
  sed -n '/^\tPresets:/,/^\t[^ ]/ s/^\t         //p' "$1"
}

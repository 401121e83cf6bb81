#!/usr/bin/env bash
# Installs the built plug-ins, app, presets, desktop entry and icon, or removes
# exactly what an earlier install put there.
#
# usage: install.sh install|uninstall BUILD_DIR [PREFIX]
#
# Without PREFIX the user layout goes under $HOME (~/.vst3, ~/.lv2, ~/.local);
# with one, the system layout under PREFIX (lib/vst3, lib/lv2, bin, share).
# DESTDIR, when set, is put in front of every path, as packagers expect.
# The list of installed files is kept beside them (share/ostrel-wendle/), so
# an uninstall needs neither the build tree nor the same checkout.
set -euo pipefail

action=${1:?install or uninstall}
build=${2:?build folder}
prefix=${3:-}

if [ -z "$prefix" ]; then
  component=user
  prefix=${HOME:?}
  record=.local/share/ostrel-wendle/installed-files
else
  component=system
  record=share/ostrel-wendle/installed-files
fi
case "$prefix" in /*) ;; *) echo "install.sh: PREFIX must be an absolute path, not '$prefix'" >&2; exit 2 ;; esac
prefix=${prefix%/}
root=${DESTDIR:-}
root=${root%/}
list="$root$prefix/$record"

case "$action" in
install)
  cmake --install "$build" --component "$component" --prefix "$prefix"
  mkdir -p "$(dirname "$list")"
  # The record names the files without DESTDIR (as cmake's manifest does in
  # some versions and not in others), so a staged tree can be moved before it
  # is uninstalled. The manifest's last line has no line end.
  {
    while IFS= read -r file || [ -n "$file" ]; do
      case "$file" in "$root$prefix"/*) [ -n "$root" ] && file=${file#"$root"} ;; esac
      echo "$file"
    done < "$build/install_manifest_$component.txt"
    echo "$prefix/$record"
  } > "$list.new"
  mv "$list.new" "$list"
  echo "install: $(wc -l < "$list") files under $root$prefix, listed in $list"
  ;;
uninstall)
  if [ ! -f "$list" ]; then
    echo "uninstall: nothing recorded as installed under $root$prefix ($list is missing)" >&2
    exit 1
  fi
  removed=0
  folders=()
  while IFS= read -r file; do
    case "$file" in "$prefix"/*) ;; *) echo "uninstall: skipping '$file', outside $prefix" >&2; continue ;; esac
    if [ -e "$root$file" ] || [ -L "$root$file" ]; then
      rm -f -- "$root$file"
      removed=$((removed + 1))
    fi
    folders+=("$(dirname "$root$file")")
  done < "$list"
  # Folders of our own (the bundles, the vendor's preset folders, the record's)
  # go when they are left empty; shared ones such as ~/.vst3 or bin stay.
  for folder in "${folders[@]}"; do
    while [ "$folder" != "$root$prefix" ] && [[ "${folder#"$root$prefix"}" == *[Oo]strel* ]] \
          && rmdir -- "$folder" 2>/dev/null; do
      folder=$(dirname "$folder")
    done
  done
  echo "uninstall: removed $removed files under $root$prefix"
  ;;
*)
  echo "usage: install.sh install|uninstall BUILD_DIR [PREFIX]" >&2
  exit 2
  ;;
esac

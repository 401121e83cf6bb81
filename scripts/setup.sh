#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine: system packages (only
# the missing ones), the JUCE 8 source tree (Debian's own package, cached
# outside the repo) and the npm packages. Safe to run again: it does nothing
# when everything is already in place.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JUCE_VERSION="8.0.6"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/ostrel-wendle"
juce_dir="$cache_root/juce-$JUCE_VERSION"

packages=(
  build-essential cmake pkg-config ninja-build ccache dpkg-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libasound2-dev libfreetype-dev
  libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxext-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-gnutls-dev
  libjack-jackd2-dev jackd2
  xvfb xauth x11-utils imagemagick sox chromium lilv-utils
  libgtest-dev googletest libbenchmark-dev libexpat1-dev libhwy-dev libxsimd-dev nodejs npm
  # the LV2 description read as plain RDF by the host tests
  serdi
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # node/npm may come from elsewhere (nvm, a tarball); only ask apt when absent
    if { [ "$p" = nodejs ] && command -v node >/dev/null; } || { [ "$p" = npm ] && command -v npm >/dev/null; }; then
      continue
    fi
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# JUCE 8 from Debian's source package of the next release, fetched with a
# private sources list and private apt state so the system's apt setup is
# never touched. The archive address comes from the machine's own sources.
if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
  src=/etc/apt/sources.list.d/debian.sources
  uri=$(awk '/^URIs:/{print $2; exit}' "$src")
  key=$(awk '/^Signed-By:/{print $2; exit}' "$src")
  if [ -z "$uri" ]; then
    echo "setup: no archive URI found in $src" >&2; exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: trixie"
    echo "Components: main"
    [ -n "$key" ] && echo "Signed-By: $key"
  } > "$work/juce.sources"
  aptopts=(-o "Dir::Etc::SourceList=$work/juce.sources" -o Dir::Etc::SourceParts=/dev/null
           -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
  echo "setup: fetching JUCE $JUCE_VERSION source package"
  apt-get "${aptopts[@]}" update -qq
  (cd "$work/src" && apt-get "${aptopts[@]}" source -qq "juce=$JUCE_VERSION*" >/dev/null 2>&1 \
     || apt-get "${aptopts[@]}" source -qq juce)
  tree=$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n1)
  if [ -z "$tree" ] || [ ! -f "$tree/CMakeLists.txt" ]; then
    echo "setup: the JUCE source package did not unpack as expected" >&2; exit 1
  fi
  grep -q "VERSION $JUCE_VERSION" "$tree/CMakeLists.txt" || {
    echo "setup: unexpected JUCE version in $tree" >&2; exit 1; }
  mkdir -p "$cache_root"
  rm -rf "$juce_dir"
  mv "$tree" "$juce_dir"
fi

# Our own small patches on top of Debian's. Checked on every run, so a tree
# unpacked before a patch was added still gets it; the stamp lists the patches
# (with their checksums) that are in the tree.
stamp="$juce_dir/.ostrel-patches"
touch "$stamp"
for p in "$here"/scripts/juce-patches/*.patch; do
  [ -f "$p" ] || continue
  entry="$(basename "$p") $(sha256sum < "$p" | cut -d' ' -f1)"
  grep -qxF "$entry" "$stamp" && continue
  if patch -d "$juce_dir" -p1 -R --dry-run --silent < "$p" >/dev/null 2>&1; then
    :  # already in the tree (applied by hand or by an earlier run)
  elif patch -d "$juce_dir" -p1 --forward --dry-run --silent < "$p" >/dev/null 2>&1; then
    echo "setup: applying $(basename "$p") to JUCE"
    patch -d "$juce_dir" -p1 --forward --silent < "$p"
  else
    echo "setup: $(basename "$p") does not apply to $juce_dir" >&2; exit 1
  fi
  echo "$entry" >> "$stamp"
done

if [ ! -d "$here/node_modules/playwright-core" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
  echo "setup: npm ci"
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

echo "setup: JUCE at $juce_dir"

#!/usr/bin/env bash
# A fixed set of renders through the built plug-in, to compare two builds bit
# for bit (`cmp`) when a change must not alter the sound. Addresses are pinned
# (no ASLR) because the random generators are seeded from them; render the set
# twice from one build to see that it reproduces before trusting a comparison.
#   tools/render-set.sh BUILD_DIR OUT_DIR [--plugin PATH]
#   tools/render-set.sh --compare OUT_A OUT_B
set -euo pipefail

if [ "${1:-}" = --compare ]; then
  a=$2 b=$3 differ=0 n=0
  for f in "$a"/*.wav; do
    n=$((n + 1))
    if ! cmp -s "$f" "$b/$(basename "$f")"; then
      echo "differs: $(basename "$f")"; differ=$((differ + 1))
    fi
  done
  echo "render-set: $((n - differ)) of $n identical"
  [ "$differ" -eq 0 ]; exit
fi

build=${1:?BUILD_DIR}; out=${2:?OUT_DIR}; shift 2
render=("$build/tools/wendle-render" "$@")
export GSETTINGS_BACKEND=memory
mkdir -p "$out"
r() { local name=$1; shift; setarch "$(uname -m)" -R "${render[@]}" --out "$out/$name.wav" "$@" >/dev/null; }

demo=(--set mode=Filter --set speed=0.5 --set range=700 --set depth=3 --set resonance=4 --set mix=100 --set lfoWaveform=Triangle)
presets=("Classic Auto-Wah" "Random Bleeps" "Mu-Tron Classic" "Fast Leslie Tremolo" "Vintage Smooth Wah")
for q in Off Eco Standard High; do
  r "demo-$q" "${demo[@]}" --set quality=$q
  for p in "${presets[@]}"; do
    r "$(echo "$p" | tr -c 'A-Za-z0-9\n' -)-$q" --preset "$p" --set quality=$q
  done
done
r sh-full-2mic-44k-333 --preset "Robot Voice" --set cabinet="Rotating (Full)" --set cabinet2mic=1 --rate 44100 --block 333
r env-automated-64 --preset "Funky Bass Env" --block 64 \
  --at 0.5 quality=High --at 1.0 otaModel=Smooth --at 1.5 filterType=Bandpass \
  --at 2.0 bypass=1 --at 2.3 bypass=0 --at 2.8 quality=Eco --at 3.2 cabinet="Rotating (Subtle)"
r cabinet-full-1mic --set cabinet="Rotating (Full)" --set cabinet2mic=0 --set cabinetRate=6 "${demo[@]}"
echo "render-set: $(ls "$out"/*.wav | wc -l) renders in $out"

#!/usr/bin/env bash
# By hand, not part of `make test`: bounces a headless Ardour 7 session in which a "Kick" track
# keys the envelope of Ostrel Wendle on a "Pad" track through Ardour's own sidechain input, in
# the built LV2 and VST3, with the key on "Sidechain" and on "Input", and renders the same
# signals through build/tools/wendle-render for comparison.
#
#   tools/ardour-sidechain-bounce.sh BUILD_DIR OUT_DIR
#
# Needs ardour7-lua, sox and python3. Ardour runs with HOME and the XDG folders in a scratch
# folder that is removed afterwards. OUT_DIR gets the signals, the bounces (ardour-FORMAT-KEY.wav),
# the references (render-FORMAT-KEY.wav), spectrograms (keyed above unkeyed) and report.txt.
set -euo pipefail

[ $# -eq 2 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
artefacts="$build/OstrelWendle_artefacts/Release"
render="$build/tools/wendle-render"
for tool in ardour7-lua sox python3; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

scratch=$(mktemp -d)
trap '[ -n "${KEEP_SCRATCH:-}" ] || rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_RUNTIME_DIR="$scratch/run" GSETTINGS_BACKEND=memory
export LV2_PATH="$artefacts/LV2"
mkdir -p "$HOME/.vst3" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/ardour7/export"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY

rate=48000 bpm=120 seconds=8
samples=$((rate * seconds))

# The pad: a steady sawtooth chord (C3 E3 G3 B3). The kick: a falling sine with a fast decay,
# one per beat. Both stereo, 32-bit float.
sox -n -r $rate -c 4 "$scratch/chord.wav" synth $seconds sawtooth 130.81 sawtooth 164.81 sawtooth 196.00 sawtooth 246.94
sox "$scratch/chord.wav" -e floating-point -b 32 "$out/pad.wav" remix 1-4 1-4 gain -n -12 fade q 0.05 $seconds 0.05
beats=$((seconds * bpm / 60))
sox -n -r $rate -c 1 "$scratch/one-kick.wav" synth "$(python3 -c "print(60 / $bpm)")" sine 150:45 fade l 0.001 0 0.499 gain -n -1
sox "$scratch/one-kick.wav" -e floating-point -b 32 "$out/kick.wav" repeat $((beats - 1)) channels 2

# A float WAV export at the session rate, without normalising.
fmt_id=6f1e2a40-0c77-4d6b-9a53-0d1e5a7b2c11
preset_id=6f1e2a40-0c77-4d6b-9a53-0d1e5a7b2c12
sed -e "s/name=\"BWAV 32float Export\" id=\"[^\"]*\"/name=\"Float WAV\" id=\"$fmt_id\"/" -e 's/name="BWF"/name="WAV"/' \
    -e 's/<SampleRate rate="1"\/>/<SampleRate rate="SR_Session"\/>/' -e 's/"broadcast-info" value="true"/"broadcast-info" value="false"/' \
    "/usr/share/ardour7/export/BWAV 32float Export.format" > "$XDG_CONFIG_HOME/ardour7/export/float-wav.format"
sed -e "s/id=\"[^\"]*\" name=\"WAV @ session-rate\"/id=\"$preset_id\" name=\"Float WAV\"/" \
    -e "s/dd4f6f30-f054-4e0a-8d91-67eed5d79153/$fmt_id/" /usr/share/ardour7/export/wav.preset \
    > "$XDG_CONFIG_HOME/ardour7/export/float-wav.preset"

# Ardour finds VST3 bundles through its scanner's cache; headless, the scanner is run here.
ln -s "$artefacts/VST3/Ostrel Wendle.vst3" "$HOME/.vst3/Ostrel Wendle.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/Ostrel Wendle.vst3"

# The session: two stereo tracks, each given one region (the headless tool cannot import, so the
# regions are written into the new session file; the audio is split into Ardour's mono files).
export WB_SESSION_DIR="$scratch/keyed" WB_SESSION_NAME=keyed   # Ardour names its interchange folder after the session folder
WB_STAGE=create ardour7-lua "$here/ardour-sidechain-bounce.lua" > "$scratch/create.log" 2>&1
audio="$WB_SESSION_DIR/interchange/$WB_SESSION_NAME/audiofiles"
for name in pad kick; do
    sox "$out/$name.wav" "$audio/$name%L.wav" remix 1
    sox "$out/$name.wav" "$audio/$name%R.wav" remix 2
done
python3 "$here/ardour-sidechain-session.py" "$WB_SESSION_DIR/$WB_SESSION_NAME.ardour" $samples Pad=pad Kick=kick
cp "$WB_SESSION_DIR/$WB_SESSION_NAME.ardour" "$scratch/base.ardour"

bounce() # FORMAT PLUGIN KEY
{
    local log="$scratch/bounce-$1-$3.log" wav="$out/ardour-$1-$3.wav" status=0
    cp "$scratch/base.ardour" "$WB_SESSION_DIR/$WB_SESSION_NAME.ardour"
    rm -f "$wav"
    WB_STAGE=bounce WB_FORMAT=$1 WB_PLUGIN=$2 WB_KEY=$3 WB_OUTDIR="$out" WB_OUTNAME="ardour-$1-$3" \
        WB_LENGTH=$samples WB_EXPORT_PRESET=$preset_id \
        ardour7-lua "$here/ardour-sidechain-bounce.lua" > "$log" 2>&1 || status=$?
    if ! grep -q "^exported " "$log" || [ "$(soxi -s "$wav" 2>/dev/null)" != "$samples" ]; then
        cat "$log" >&2
        echo "no bounce for $1 $3" >&2
        exit 1
    fi
    # Ardour's own teardown after an export crashes now and then; the file was complete before.
    [ $status -eq 0 ] || echo "($1 $3: Ardour exited with status $status after writing the bounce)" >&2
}

settings=(--set mode=Envelope --set filterType=Bandpass --set range=300 --set resonance=5 --set depth=4
          --set sensitivity=8 --set speed=5 --set mix=100)
{
    bounce LV2 urn:ostrel:wendle Dry
    if cmp -s <(sox -V1 "$out/ardour-LV2-Dry.wav" -t f32 -) <(sox "$out/pad.wav" -t f32 -); then
        echo "The Pad track with the plug-in deactivated exports the pad bit for bit."
    else
        echo "The Pad track with the plug-in deactivated does NOT export the pad unchanged."
    fi
    for format in LV2 VST3; do
        if [ $format = LV2 ]; then plugin=urn:ostrel:wendle; bundle="$artefacts/LV2/Ostrel Wendle.lv2"
        else plugin="Ostrel Wendle"; bundle="$artefacts/VST3/Ostrel Wendle.vst3"; fi
        latency=$("$render" --plugin "$bundle" --in "$out/pad.wav" --out /dev/null 2>&1 | sed -n 's/^latency: \([0-9]*\) samples.*/\1/p')
        # Ardour's latency compensation reads the Kick track that much later than the Pad.
        sox "$out/kick.wav" "$scratch/kick-late.wav" pad "${latency}s" trim 0 "${samples}s"
        for key in Sidechain Input; do
            bounce $format "$plugin" $key
            "$render" --plugin "$bundle" --in "$out/pad.wav" --key "$out/kick.wav" "${settings[@]}" \
                --set envelopeKey=$key --out "$out/render-$format-$key.wav" > /dev/null
            [ $key = Input ] || "$render" --plugin "$bundle" --in "$out/pad.wav" --key "$scratch/kick-late.wav" \
                "${settings[@]}" --set envelopeKey=$key --out "$out/render-$format-$key-late.wav" > /dev/null
        done
        echo
        echo "== $format (plug-in latency $latency samples)"
        python3 "$here/ardour-sidechain-analyse.py" $bpm "$out/ardour-$format-Sidechain.wav" \
            "$out/ardour-$format-Input.wav" "$out/render-$format-Sidechain.wav"
        echo "-- the same with the reference's key $latency samples late:"
        python3 "$here/ardour-sidechain-analyse.py" $bpm "$out/ardour-$format-Sidechain.wav" \
            "$out/ardour-$format-Input.wav" "$out/render-$format-Sidechain-late.wav" | tail -1
        echo "-- the unkeyed bounce against its reference:"
        python3 "$here/ardour-sidechain-analyse.py" $bpm "$out/ardour-$format-Input.wav" \
            "$out/ardour-$format-Input.wav" "$out/render-$format-Input.wav" | tail -1
        sox -V1 -M "$out/ardour-$format-Sidechain.wav" "$out/ardour-$format-Input.wav" -n remix 1,2 3,4 \
            spectrogram -x 1200 -y 257 -z 90 -t "Ardour bounce, $format: top key Sidechain (Kick track), bottom key Input" \
            -o "$out/ardour-sidechain-spectrogram-$format.png"
    done
    echo
    if cmp -s <(sox -V1 "$out/ardour-LV2-Sidechain.wav" -t f32 -) <(sox -V1 "$out/ardour-VST3-Sidechain.wav" -t f32 -); then
        echo "LV2 and VST3 keyed bounces are identical."
    else
        echo "LV2 against VST3 keyed bounce: $(sox -V1 -m -v 1 "$out/ardour-LV2-Sidechain.wav" -v -1 \
            "$out/ardour-VST3-Sidechain.wav" -n stat 2>&1 | grep 'Maximum amplitude')"
    fi
} | tee "$out/report.txt"

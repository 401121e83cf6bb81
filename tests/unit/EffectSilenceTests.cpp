#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/EffectTestRig.h"

using namespace ostrel::test;

namespace
{
// Signal, a long silence with changes inside it, then signal again.
constexpr int leadBlocks = 12;
constexpr double silentSeconds = 1.6; // the tails die within about a second
constexpr int tailBlocks = 12;

struct Change
{
    int block; // counted from the start of the silence
    const char* id;
    float value;
};

// Controls moved while the input is silent: the engine's time and settings must
// move on during a skipped block exactly as during a processed one.
const std::vector<Change> changesInSilence {
    { 5, "range", 1800.0f },     { 30, "resonance", 6.0f }, { 45, "depth", 1.0f },  { 60, "bpm", 90.0f },
    { 70, "mix", 60.0f },        { 80, "output", 70.0f },   { 95, "range", 400.0f }, { 100, "sensitivity", 11.0f },
    { 105, "attack", 30.0f },    { 120, "bpm", 151.0f },    { 140, "mix", 100.0f }, { 147, "resonance", 2.5f },
};

// The cabinet's controls moved while it sleeps: the rotor, the microphones, the
// voicing and its fade out and back in all keep time through skipped blocks.
const std::vector<Change> cabinetChangesInSilence {
    { 15, "cabinetRate", 1.2f }, { 40, "cabinetMicAngle", 270.0f }, { 55, "cabinetMicSpacing", 40.0f },
    { 75, "cabinet2mic", 0.0f }, { 110, "cabinet", 1.0f },          { 125, "cabinet", 0.0f },
    { 140, "cabinet", 2.0f },
};

struct Case
{
    int quality, mode, otaModel;
    float resonance = 4.0f;
    int cabinet = 0;
    int waveform = 0;
    bool monoInput = false;
    double rate = 48000.0;
    int block = 512;
    bool mustSleep = true;
    bool cabinetChanges = false;

    int silentBlocks() const { return (int) (silentSeconds * rate / block); }
};

struct Played
{
    std::vector<float> out; // both channels, block after block
    long long slept = 0;
    long long cabinetSlept = 0;
};

Played play (const Case& c, bool sleepAllowed)
{
    EffectRig rig (c.rate, c.block, c.monoInput);
    rig.bpm = 120.0;
    rig.effect.setSleepInSilence (sleepAllowed);
    rig.effect.seedRandomStates (2024u);
    rig.set ("quality", (float) c.quality);
    rig.set ("mode", (float) c.mode);
    rig.set ("otaModel", (float) c.otaModel);
    rig.set ("resonance", c.resonance);
    rig.set ("cabinet", (float) c.cabinet);
    rig.set ("lfoWaveform", (float) c.waveform);
    rig.set ("tempoSync", 4.0f);
    rig.set ("speed", 3.0f);
    rig.prepare();

    Played p;
    const auto signal = stereoSines (c.rate);
    const auto silence = [] (int, long long) { return 0.0f; };
    const int silentBlocks = c.silentBlocks();
    for (int b = 0; b < leadBlocks + silentBlocks + tailBlocks; ++b)
    {
        auto changes = changesInSilence;
        if (c.cabinetChanges)
            changes.insert (changes.end(), cabinetChangesInSilence.begin(), cabinetChangesInSilence.end());
        for (const auto& change : changes)
        {
            if (change.block + leadBlocks != b)
                continue;
            if (std::string (change.id) == "bpm")
                rig.bpm = change.value;
            else
                rig.set (change.id, change.value);
        }
        const bool silent = b >= leadBlocks && b < leadBlocks + silentBlocks;
        const auto& out = silent ? rig.block (silence) : rig.block (signal);
        for (int ch = 0; ch < 2; ++ch)
            p.out.insert (p.out.end(), out.getReadPointer (ch), out.getReadPointer (ch) + out.getNumSamples());
    }
    p.slept = rig.effect.getSleptBlockCount();
    p.cabinetSlept = rig.effect.getCabinetSleptBlockCount();
    return p;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (int quality = 0; quality < 4; ++quality)
        for (int mode = 0; mode < 3; ++mode)
            for (int ota = 0; ota < 2; ++ota)
                all.push_back ({ quality, mode, ota });

    Case cabinet { 2, 0, 0 };
    cabinet.cabinet = 2; // the rotor keeps turning through the silence
    Case changingCabinet { 1, 2, 1 };
    changingCabinet.cabinet = 2;
    changingCabinet.cabinetChanges = true;
    Case monoCabinet { 3, 1, 1 };
    monoCabinet.cabinet = 1;
    monoCabinet.monoInput = true;
    Case randomWave { 1, 0, 1 };
    randomWave.waveform = 4;
    Case mono { 3, 1, 0 };
    mono.monoInput = true;
    Case oddBlocks { 2, 2, 1 };
    oddBlocks.rate = 44100.0;
    oddBlocks.block = 173;
    Case ringing { 2, 0, 0 };
    ringing.resonance = 10.0f;
    ringing.mustSleep = false; // it may ring on; then it must not sleep, and the output says so
    for (const auto& c : { cabinet, changingCabinet, monoCabinet, randomWave, mono, oddBlocks, ringing })
        all.push_back (c);
    return all;
}
} // namespace

TEST (EffectSilence, SkippedSilenceSoundsBitForBitLikeProcessedSilence)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (testing::Message() << "quality " << c.quality << ", mode " << c.mode << ", model " << c.otaModel
                                         << ", resonance " << c.resonance << ", cabinet " << c.cabinet
                                         << (c.cabinetChanges ? " (changing)" : "") << ", waveform "
                                         << c.waveform << (c.monoInput ? ", mono in" : "") << ", " << c.rate << " Hz / "
                                         << c.block);
        const auto full = play (c, false);
        const auto skipping = play (c, true);

        EXPECT_EQ (full.slept, 0);
        EXPECT_EQ (full.cabinetSlept, 0);
        if (c.mustSleep)
            EXPECT_GT (skipping.slept, c.silentBlocks() / 3);
        if (c.mustSleep && c.cabinet > 0)
            EXPECT_GT (skipping.cabinetSlept, c.silentBlocks() / 3);

        ASSERT_EQ (full.out.size(), skipping.out.size());
        const auto mismatch = std::mismatch (full.out.begin(), full.out.end(), skipping.out.begin(),
                                             [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; });
        EXPECT_TRUE (mismatch.first == full.out.end())
            << "first difference at " << (mismatch.first - full.out.begin()) << ": " << *mismatch.first << " vs " << *mismatch.second;

        // The comparison is only as strong as the signal after the silence.
        float loudest = 0.0f;
        for (size_t i = full.out.size() - (size_t) (tailBlocks * c.block); i < full.out.size(); ++i)
            loudest = std::max (loudest, std::abs (full.out[i]));
        EXPECT_GT (loudest, 0.01f);
    }
}

TEST (EffectSilence, SignalOrLeftoverStateKeepsTheEngineAwake)
{
    // A single non-zero sample, even a -0.0, in the middle of the silence is heard.
    for (const float poke : { 1.0e-3f, -0.0f })
    {
        SCOPED_TRACE (poke);
        EffectRig rig;
        rig.prepare();
        rig.block (stereoSines (rig.sampleRate));
        for (int b = 0; b < 120; ++b)
            rig.silentBlock();
        const long long asleep = rig.effect.getSleptBlockCount();
        ASSERT_GT (asleep, 0);

        rig.block ([poke] (int ch, long long i) { return ch == 1 && i % 512 == 300 ? poke : 0.0f; });
        EXPECT_EQ (rig.effect.getSleptBlockCount(), asleep);
        // Right after it the engine still holds what the sample left.
        rig.silentBlock();
        if (poke > 0.0f)
            EXPECT_EQ (rig.effect.getSleptBlockCount(), asleep);
    }
}

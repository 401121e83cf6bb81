// What the host's side of a block reaches: its tempo, every setting in the
// engine's units, a mono bus, and the latency it is told.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "unit/ProcessorTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

TEST (ProcessorTempoSync, RateFromHostTempo)
{
    // One case: the tempoSync choice, the mode, the speed, whether a play head is attached,
    // whether it reports a position, the tempo (nullopt means none), and the rate expected
    // afterwards.
    struct Case
    {
        const char* name;
        int tempoSync;
        int mode;
        float speed;
        bool playHead;
        bool position;
        std::optional<double> bpm;
        float expected;
    };

    // At 120 bpm, 1/4 gives 2 Hz and 4 Bars gives 0.125 Hz. At 20 bpm, 4 Bars would be about 0.021
    // Hz and is raised to 0.05. At 300 bpm, 1/16 would be 20 Hz and is capped at 15. 1 Bar at 90
    // bpm gives 0.375 Hz.
    const Case cases[] = {
        { "1/4 at 120 bpm",            5, 0, 1.0f, true,  true,  120.0, 2.0f },
        { "4 Bars at 120 bpm",         1, 0, 1.0f, true,  true,  120.0, 0.125f },
        { "4 Bars at 20 bpm is raised", 1, 0, 1.0f, true,  true,  20.0,  0.05f },
        { "1/16 at 300 bpm is capped", 7, 0, 1.0f, true,  true,  300.0, 15.0f },
        { "1 Bar in Sample/Hold",      3, 1, 1.0f, true,  true,  90.0,  0.375f },
        { "Envelope ignores tempo",    5, 2, 3.0f, true,  true,  120.0, 3.0f },
        { "sync off uses Speed",       0, 0, 4.0f, true,  true,  120.0, 4.0f },
        { "no play head",              5, 0, 2.5f, false, true,  120.0, 2.5f },
        { "no position",               5, 0, 2.5f, true,  false, 120.0, 2.5f },
        { "no tempo",                  5, 0, 2.5f, true,  true,  std::nullopt, 2.5f },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        TestPlayHead head;
        head.bpm = c.bpm;
        head.hasPosition = c.position;
        // No play head when the case says so, which must fall back to speed.
        rig.processor->setPlayHead (c.playHead ? &head : nullptr);

        rig.set ("tempoSync", (float) c.tempoSync);
        rig.set ("mode", (float) c.mode);
        rig.set ("speed", c.speed);
        rig.prepare();
        // Settings are made before prepare, and one block is processed so the processor reads the
        // play head.
        rig.block (sine (440.0, rig.sampleRate));

        EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), c.expected) << c.name;
        // The rate must reach the LFO inside path 2's filter as well as the value the processor
        // reports.
        EXPECT_FLOAT_EQ (rig.processor->getEffect().getPath (2).filter.getLfo().getRateHz(), c.expected) << c.name;
        // Detaches the play head before it goes out of scope. head is destroyed before rig, and
        // the processor must not keep a pointer to it.
        rig.processor->setPlayHead (nullptr);
    }
}

TEST (ProcessorTempoSync, FallsBackToSpeedWhenTheHostStopsReportingTempo)
{
    ProcessorRig rig;
    TestPlayHead head;
    head.bpm = 120.0;
    rig.processor->setPlayHead (&head);
    rig.set ("tempoSync", 5.0f);
    rig.set ("speed", 0.7f);
    rig.prepare();

    // The rate follows the host every block: 2 Hz at 120 bpm, 0.7 (the speed) once the tempo is
    // missing, then 1 Hz at 60 bpm.
    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 2.0f);
    head.bpm.reset();
    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 0.7f);
    head.bpm = 60.0;
    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 1.0f);
    // Detached before the local head is destroyed.
    rig.processor->setPlayHead (nullptr);
}

TEST (ProcessorSettings, EnvelopeReleaseFollowsSpeedAndOtherSettingsReachTheEngine)
{
    struct Case { float speed; float releaseMs; };
    // The expected release is 250 ms divided by speed, capped at 500 ms. Speed 15 gives 250/15,
    // which is 1000/60 ms, and 0.05 would give 5000 but is capped at 500.
    const Case cases[] = { { 1.0f, 250.0f }, { 0.5f, 500.0f }, { 0.05f, 500.0f }, { 15.0f, 1000.0f / 60.0f }, { 5.0f, 50.0f } };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.set ("mode", 2.0f);
        rig.set ("speed", c.speed);
        rig.set ("attack", 20.0f);
        rig.set ("sensitivity", 9.0f);
        rig.set ("range", 1200.0f);
        rig.set ("resonance", 4.0f);
        rig.set ("depth", 3.0f);
        rig.set ("mix", 80.0f);
        rig.set ("filterType", 3.0f);
        rig.set ("lfoWaveform", 2.0f);
        rig.prepare();
        rig.silentBlock();

        const auto& engine = rig.processor->getEffect().getPath (2).filter;
        // Every core of the engine must carry the same settings.
        for (const auto& core : engine.getCores())
        {
            EXPECT_NEAR (core.getEnvelopeFollower().getReleaseMs(), c.releaseMs, 1.0e-3f) << "speed " << c.speed;
            EXPECT_FLOAT_EQ (core.getEnvelopeFollower().getAttackMs(), 20.0f);
            EXPECT_FLOAT_EQ (core.getEnvelopeFollower().getSensitivity(), 9.0f);
            EXPECT_FLOAT_EQ (core.getRangeSmoother().getTarget(), 1200.0f);
            EXPECT_FLOAT_EQ (core.getResonanceSmoother().getTarget(), 4.0f);
            EXPECT_FLOAT_EQ (core.getDepthSmoother().getTarget(), 3.0f);
            EXPECT_EQ (core.getMode(), 2);
            EXPECT_EQ (core.getFilterType(), 3);
        }
        // A mix of 80 reaches the engine as a fraction, 0.8.
        EXPECT_FLOAT_EQ (engine.getMix(), 0.8f);
        EXPECT_EQ (engine.getLfo().getWaveform(), 2);
        // The previous-settings engine carries the same settings once nothing changes
        // (a filter type reaches the cores when that engine next runs).
        EXPECT_EQ (rig.processor->getEffect().getPath (2).previousFilter.getPendingFilterType(), 3);
    }
}

TEST (ProcessorSettings, MonoInputIsDuplicatedBeforeProcessing)
{
    // A key's channels follow the mono input in the host's buffer, where the
    // right output is written: none of them may land in the main right channel.
    using Set = juce::AudioChannelSet;
    // Each key bus layout is tried with the envelope key set to the input and to the sidechain.
    for (const auto& key : { Set::disabled(), Set::mono(), Set::stereo() })
        for (const float keySetting : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (key.getDescription() + (keySetting > 0.5f ? " key, sidechain" : " key, input"));
            ProcessorRig rig (48000.0, 512, true, key);
            rig.set ("mode", 2.0f);
            rig.set ("envelopeKey", keySetting);
            rig.prepare();
            for (int b = 0; b < 6; ++b)
            {
                // Past the input: a key (the same on each of its channels), or
                // whatever the host left in the second channel.
                const auto& out = rig.block ([&] (int ch, long long i) {
                    // Channel 0 and every later channel carry different sines, so a leak of any
                    // later channel into the right output makes it differ from the left.
                    return ch == 0 ? 0.5f * (float) std::sin ((double) i * 0.05) : 0.9f * (float) std::sin ((double) i * 0.003);
                });
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << "block " << b << " sample " << i;
            }
        }
}

namespace
{
// A different steady tone on each input channel, 196 Hz and 247 Hz at 0.3.
float padSample (int ch, long long i)
{
    return 0.3f * (float) std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 196.0 : 247.0) * (double) i / 48000.0);
}

// A 60 Hz burst decaying as exp(-30 t), restarting every 12000 samples, which is 0.25 s at 48 kHz.
float kickSample (long long i)
{
    const double t = (double) (i % 12000) / 48000.0;
    return (float) (0.9 * std::exp (-t * 30.0) * std::sin (2.0 * 3.141592653589793 * 60.0 * t));
}
} // namespace

TEST (ProcessorSettings, TheKeyDrivesTheEnvelopeOnlyWhenChosenAndRouted)
{
    using Set = juce::AudioChannelSet;
    constexpr int numBlocks = 40;
    // Both output channels of the blocks, from a stereo input with the key
    // after it (for a key identical to the input, the input again).
    const auto render = [&] (const Set& key, float keySetting, bool keyIsInput, int blockLength)
    {
        ProcessorRig rig (48000.0, 512, false, key);
        rig.set ("mode", 2.0f);
        rig.set ("resonance", 6.0f);
        rig.set ("envelopeKey", keySetting);
        rig.prepare();
        std::vector<float> out, right;
        // Blocks may be a different length from the prepared 512. With 1300-sample blocks the loop
        // runs 16 blocks, 20800 samples, and the surplus is trimmed below.
        while (rig.samplesDone < numBlocks * 512)
        {
            const auto& buf = rig.block ([&] (int ch, long long i) {
                if (ch < 2)
                    return padSample (ch, i);
                return keyIsInput ? padSample (ch - 2, i) : kickSample (i);
            }, blockLength);
            out.insert (out.end(), buf.getReadPointer (0), buf.getReadPointer (0) + buf.getNumSamples());
            right.insert (right.end(), buf.getReadPointer (1), buf.getReadPointer (1) + buf.getNumSamples());
        }
        // Trims the left channel to exactly 40 × 512 samples, then appends as many right samples.
        // Every render therefore has the same layout whatever its block length.
        out.resize (numBlocks * 512);
        out.insert (out.end(), right.begin(), right.begin() + numBlocks * 512);
        return out;
    };

    const auto unkeyed = render (Set::disabled(), 0.0f, false, 512);
    const auto keyed = render (Set::stereo(), 1.0f, false, 512);
    // Confirms the kicks change the output at all. Without this, the cases equal to unkeyed below
    // would prove nothing.
    EXPECT_NE (keyed, unkeyed) << "the kicks must reach the follower";

    struct Case
    {
        const char* name;
        Set key;
        float keySetting;
        bool keyIsInput;
        int blockLength;
        // A reference to one of the two renders above, which outlive the case table.
        const std::vector<float>& expected;
    };
    const Case cases[] = {
        { "sidechain chosen, the bus off: the input", Set::disabled(), 1.0f, false, 512, unkeyed },
        { "input chosen, kicks routed", Set::stereo(), 0.0f, false, 512, unkeyed },
        { "sidechain, the input itself as the key", Set::stereo(), 1.0f, true, 512, unkeyed },
        { "sidechain, blocks longer than prepared", Set::stereo(), 1.0f, false, 1300, keyed },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = render (c.key, c.keySetting, c.keyIsInput, c.blockLength);
        ASSERT_EQ (out.size(), c.expected.size());
        // memcmp demands identical bits, not output that is merely close.
        EXPECT_EQ (std::memcmp (out.data(), c.expected.data(), out.size() * sizeof (float)), 0);
    }
}

TEST (ProcessorQualitySwitch, LatencyIsTheHighPathsFromConstructionOnAndNeverChanges)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        ProcessorRig rig (rate, 512);
        // A host may ask before it activates the plug-in.
        const int beforePreparation = rig.processor->getLatencySamples();
        rig.set ("quality", 0.0f);
        rig.prepare();
        const int latency = rig.processor->getLatencySamples();
        EXPECT_EQ (beforePreparation, latency);
        // Quality is 0 here, yet the latency must equal path 3's and that of its oversampler.
        EXPECT_EQ (latency, rig.processor->getEffect().getPath (3).latencySamples);
        EXPECT_EQ (latency, (int) rig.processor->getEffect().getPath (3).oversampler->getLatencyInSamples());
        EXPECT_GT (latency, 0);

        // Quality is switched in a mixed order, with three blocks each so the switch takes effect.
        // The current path follows quality while the reported latency stays fixed.
        for (int q : { 1, 3, 2, 0 })
        {
            rig.set ("quality", (float) q);
            for (int b = 0; b < 3; ++b)
                rig.block (sine (440.0, rate));
            EXPECT_EQ (rig.processor->getEffect().getCurrentPathIndex(), q);
            EXPECT_EQ (rig.processor->getLatencySamples(), latency);
        }
    }
}

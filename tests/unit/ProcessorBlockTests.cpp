// What the host's side of a block reaches: its tempo, every setting in the
// engine's units, a mono bus, and the latency it is told.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "unit/ProcessorTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

TEST (ProcessorTempoSync, RateFromHostTempo)
{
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
        rig.processor->setPlayHead (c.playHead ? &head : nullptr);

        rig.set ("tempoSync", (float) c.tempoSync);
        rig.set ("mode", (float) c.mode);
        rig.set ("speed", c.speed);
        rig.prepare();
        rig.block (sine (440.0, rig.sampleRate));

        EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), c.expected) << c.name;
        EXPECT_FLOAT_EQ (rig.processor->getEffect().getPath (2).filter.getLfo().getRateHz(), c.expected) << c.name;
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

    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 2.0f);
    head.bpm.reset();
    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 0.7f);
    head.bpm = 60.0;
    rig.silentBlock();
    EXPECT_FLOAT_EQ (rig.processor->getEffectiveLfoHz(), 1.0f);
    rig.processor->setPlayHead (nullptr);
}

TEST (ProcessorSettings, EnvelopeReleaseFollowsSpeedAndOtherSettingsReachTheEngine)
{
    struct Case { float speed; float releaseMs; };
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
        EXPECT_FLOAT_EQ (engine.getMix(), 0.8f);
        EXPECT_EQ (engine.getLfo().getWaveform(), 2);
        // The previous-settings engine carries the same settings once nothing changes
        // (a filter type reaches the cores when that engine next runs).
        EXPECT_EQ (rig.processor->getEffect().getPath (2).previousFilter.getPendingFilterType(), 3);
    }
}

TEST (ProcessorSettings, MonoInputIsDuplicatedBeforeProcessing)
{
    ProcessorRig rig (48000.0, 512, true);
    rig.prepare();
    for (int b = 0; b < 6; ++b)
    {
        // The second channel holds whatever the host left there.
        const auto& out = rig.block ([&] (int ch, long long i) {
            return ch == 0 ? 0.5f * (float) std::sin ((double) i * 0.05) : 0.9f;
        });
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << "block " << b << " sample " << i;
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
        EXPECT_EQ (latency, rig.processor->getEffect().getPath (3).latencySamples);
        EXPECT_EQ (latency, (int) rig.processor->getEffect().getPath (3).oversampler->getLatencyInSamples());
        EXPECT_GT (latency, 0);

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

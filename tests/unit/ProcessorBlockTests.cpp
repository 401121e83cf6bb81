#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/EqualPowerLerp.h"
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
        if (c.playHead)
            rig.processor->setPlayHead (&head);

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

TEST (ProcessorSettings, FilterTypeChangeCrossfadesWithinOneBlock)
{
    // Two identical processors; one changes the filter type at block 4.
    ProcessorRig a, b;
    for (auto* r : { &a, &b })
    {
        r->set ("mix", 100.0f);
        r->set ("range", 800.0f);
        r->prepare();
    }
    const auto input = sine (700.0, 48000.0);
    for (int i = 0; i < 4; ++i)
    {
        a.block (input);
        b.block (input);
    }

    b.set ("filterType", 2.0f);
    const auto& outA = a.block (input);
    const auto& outB = b.block (input);

    // Starts on the old sound, ends on the new one, along an equal-power curve.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (outB.getSample (0, i), outA.getSample (0, i), 2.0e-3f) << i;
    double late = 0.0;
    for (int i = 480; i < 512; ++i)
        late += std::abs (outB.getSample (0, i) - outA.getSample (0, i));
    EXPECT_GT (late / 32.0, 0.02);

    // At the end of that block the previous-settings engine has caught up.
    EXPECT_EQ (b.processor->getEffect().getPath (2).previousFilter.getPendingFilterType(), 2);
    EXPECT_EQ (b.processor->getEffect().getPath (2).filter.getCores()[0].getFilterType(), 2);
}

TEST (ProcessorOtaMorph, LengthsByPathAndBlock)
{
    struct Case { int quality; double rate; int block; int expectedLength; int blocksToFinish; };
    const Case cases[] = {
        { 2, 48000.0, 512,  1200, 3 },  // 25 ms at 48 kHz
        { 1, 44100.0, 256,  1102, 5 },
        { 0, 48000.0, 2048, 2048, 1 },  // never shorter than one block
        { 3, 48000.0, 512,  0,    0 },  // the 8x path crossfades within the block instead
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig (c.rate, c.block);
        rig.set ("quality", (float) c.quality);
        rig.prepare();
        rig.block (sine (300.0, c.rate));
        rig.block (sine (300.0, c.rate));
        ASSERT_EQ (rig.processor->getEffect().getMorphLength(), 0);

        rig.set ("otaModel", 1.0f);
        rig.block (sine (300.0, c.rate));
        const auto& path = rig.processor->getEffect().getPath (c.quality);
        EXPECT_EQ (path.filter.getCores()[0].getOtaModel(), 1);

        if (c.expectedLength == 0)
        {
            EXPECT_EQ (rig.processor->getEffect().getMorphLength(), 0);
            EXPECT_EQ (path.previousFilter.getCores()[0].getOtaModel(), 1);
            continue;
        }

        int blocks = 1;
        if (c.blocksToFinish > 1)
        {
            EXPECT_EQ (rig.processor->getEffect().getMorphLength(), c.expectedLength) << "quality " << c.quality;
            EXPECT_EQ (rig.processor->getEffect().getMorphPosition(), c.block);
        }
        while (rig.processor->getEffect().getMorphLength() != 0 && blocks < 100)
        {
            // The old voicing stays in the previous-settings engine for the whole morph.
            EXPECT_EQ (path.previousFilter.getCores()[0].getOtaModel(), 0);
            rig.block (sine (300.0, c.rate));
            ++blocks;
        }
        EXPECT_EQ (blocks, c.blocksToFinish) << "quality " << c.quality;
        EXPECT_EQ (path.previousFilter.getCores()[0].getOtaModel(), 1);
    }
}

TEST (ProcessorOtaMorph, NoMorphFromThePreparedStateAndNoneDuringAQualitySwitch)
{
    {
        // After preparation there is no previous voicing to morph from.
        ProcessorRig rig;
        rig.set ("otaModel", 1.0f);
        rig.prepare();
        rig.block (sine (300.0, 48000.0));
        EXPECT_EQ (rig.processor->getEffect().getMorphLength(), 0);
        EXPECT_EQ (rig.processor->getEffect().getPath (2).previousFilter.getCores()[0].getOtaModel(), 1);
    }
    {
        // A quality switch abandons a running morph.
        ProcessorRig rig;
        rig.prepare();
        rig.silentBlock();
        rig.set ("otaModel", 1.0f);
        rig.silentBlock();
        ASSERT_GT (rig.processor->getEffect().getMorphLength(), 0);
        rig.set ("quality", 0.0f);
        rig.silentBlock();
        EXPECT_EQ (rig.processor->getEffect().getMorphLength(), 0);
        EXPECT_EQ (rig.processor->getEffect().getMorphPosition(), 0);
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

TEST (ProcessorQualitySwitch, PreparedQualityStartsWithoutSwitch)
{
    for (int q = 0; q < 4; ++q)
    {
        ProcessorRig rig;
        rig.set ("quality", (float) q);
        rig.prepare();
        EXPECT_EQ (rig.processor->getEffect().getCurrentPathIndex(), q);
        rig.block (sine (440.0, 48000.0));
        EXPECT_EQ (rig.processor->getEffect().getCurrentPathIndex(), q);
        EXPECT_EQ (rig.processor->getEffect().getTargetPathIndex(), q);
    }
}

TEST (ProcessorQualitySwitch, SwitchLastsTheWholeLatencyPlusOneBlock)
{
    struct Case { int from; int to; int block; };
    const Case cases[] = {
        { 2, 3, 512 }, { 2, 0, 512 }, { 2, 1, 512 }, { 3, 0, 512 }, { 0, 3, 512 },
        { 2, 0, 32 },  // latency longer than a block: several blocks of old path only
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig (48000.0, c.block);
        rig.set ("quality", (float) c.from);
        rig.prepare();
        for (int b = 0; b < 3; ++b)
            rig.block (sine (440.0, 48000.0));

        rig.set ("quality", (float) c.to);
        // The new path's oversampler and delay line both refill: its whole latency.
        const int delay = rig.processor->getEffect().getPath (c.to).compensationDelaySamples + rig.processor->getEffect().getPath (c.to).latencySamples;
        EXPECT_EQ (delay, rig.processor->getLatencySamples());
        const int expectedBlocks = (delay + c.block + c.block - 1) / c.block;

        int blocks = 0;
        do
        {
            rig.block (sine (440.0, 48000.0));
            ++blocks;
            if (blocks < expectedBlocks)
            {
                EXPECT_EQ (rig.processor->getEffect().getCurrentPathIndex(), c.from);
                EXPECT_EQ (rig.processor->getEffect().getTargetPathIndex(), c.to);
            }
        } while (rig.processor->getEffect().getCurrentPathIndex() != c.to && blocks < 100);

        EXPECT_EQ (blocks, expectedBlocks) << c.from << "->" << c.to << " block " << c.block;
        EXPECT_EQ (rig.processor->getEffect().getTargetPathIndex(), c.to);
    }
}

TEST (ProcessorQualitySwitch, OldPathAloneUntilTheNewDelayHasRefilled)
{
    // A keeps quality Standard; B switches to Off, whose compensation is longest.
    ProcessorRig a, b;
    for (auto* r : { &a, &b })
        r->prepare();
    const auto input = stereoSines (48000.0);
    for (int i = 0; i < 4; ++i)
    {
        a.block (input);
        b.block (input);
    }

    b.set ("quality", 0.0f);
    const int delay = b.processor->getEffect().getPath (0).compensationDelaySamples;
    ASSERT_GT (delay, 8);
    const auto& outA = a.block (input);
    const auto& outB = b.block (input);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (outB.getSample (ch, i), outA.getSample (ch, i)) << "ch " << ch << " sample " << i;
        // Both paths are time-aligned, so the equal-power fade adds them in phase
        // (no comb-filter dip): old and new weighted by cos and sin of the position.
        for (int i = delay; i < 512; ++i)
        {
            const auto w = equalPowerLerp (((float) (i - delay) + 0.5f) / 512.0f);
            ASSERT_NEAR (outB.getSample (ch, i), outA.getSample (ch, i) * (w.cosWeight + w.sinWeight), 0.03f)
                << "ch " << ch << " sample " << i;
        }
    }
}

TEST (ProcessorQualitySwitch, BackToBackAndRedirectedSwitches)
{
    ProcessorRig rig;
    rig.prepare();
    rig.silentBlock();
    auto state = [&] { return std::pair<int, int> (rig.processor->getEffect().getCurrentPathIndex(), rig.processor->getEffect().getTargetPathIndex()); };

    // Standard -> Off, and back to Standard before the first switch has finished:
    // the first completes, then a second switch starts in the next block.
    rig.set ("quality", 0.0f);
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (2, 0)));
    rig.set ("quality", 2.0f);
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (0, 0)));
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (0, 2)));
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (2, 2)));

    // A third quality during a switch redirects it from the current path.
    rig.set ("quality", 0.0f);
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (2, 0)));
    rig.set ("quality", 1.0f);
    rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (2, 1)));
    for (int i = 0; i < 3 && state().first != 1; ++i)
        rig.silentBlock();
    EXPECT_EQ (state(), (std::pair<int, int> (1, 1)));
}

TEST (ProcessorQualitySwitch, NewPathTakesOverTheRunningState)
{
    ProcessorRig rig;
    rig.prepare();
    for (int i = 0; i < 5; ++i)
        rig.block (sine (440.0, 48000.0));
    const float phaseBefore = rig.processor->getEffect().getPath (2).filter.getLfo().getPhase();

    rig.set ("quality", 3.0f);
    int blocks = 0;
    while (rig.processor->getEffect().getCurrentPathIndex() != 3 && blocks < 10)
    {
        rig.block (sine (440.0, 48000.0));
        ++blocks;
    }
    ASSERT_EQ (rig.processor->getEffect().getCurrentPathIndex(), 3);
    // The oscillator carried on from where the old path left it.
    const float expected = std::fmod (phaseBefore + (float) blocks * 512.0f / 48000.0f, 1.0f);
    EXPECT_NEAR (rig.processor->getEffect().getPath (3).filter.getLfo().getPhase(), expected, 1.0e-4f);
}

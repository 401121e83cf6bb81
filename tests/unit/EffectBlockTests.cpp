#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/EqualPowerLerp.h"
#include "unit/EffectTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

TEST (EffectSettings, FilterTypeChangeCrossfadesWithinOneBlock)
{
    // Two identical effects; one changes the filter type at block 4.
    EffectRig a, b;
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
    EXPECT_EQ (b.effect.getPath (2).previousFilter.getPendingFilterType(), 2);
    EXPECT_EQ (b.effect.getPath (2).filter.getCores()[0].getFilterType(), 2);
}

TEST (EffectOtaMorph, LengthsByPathAndBlock)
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
        EffectRig rig (c.rate, c.block);
        rig.set ("quality", (float) c.quality);
        rig.prepare();
        rig.block (sine (300.0, c.rate));
        rig.block (sine (300.0, c.rate));
        ASSERT_EQ (rig.effect.getMorphLength(), 0);

        rig.set ("otaModel", 1.0f);
        rig.block (sine (300.0, c.rate));
        const auto& path = rig.effect.getPath (c.quality);
        EXPECT_EQ (path.filter.getCores()[0].getOtaModel(), 1);

        if (c.expectedLength == 0)
        {
            EXPECT_EQ (rig.effect.getMorphLength(), 0);
            EXPECT_EQ (path.previousFilter.getCores()[0].getOtaModel(), 1);
            continue;
        }

        int blocks = 1;
        if (c.blocksToFinish > 1)
        {
            EXPECT_EQ (rig.effect.getMorphLength(), c.expectedLength) << "quality " << c.quality;
            EXPECT_EQ (rig.effect.getMorphPosition(), c.block);
        }
        while (rig.effect.getMorphLength() != 0 && blocks < 100)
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

TEST (EffectOtaMorph, NoMorphFromThePreparedStateAndNoneDuringAQualitySwitch)
{
    {
        // After preparation there is no previous voicing to morph from.
        EffectRig rig;
        rig.set ("otaModel", 1.0f);
        rig.prepare();
        rig.block (sine (300.0, 48000.0));
        EXPECT_EQ (rig.effect.getMorphLength(), 0);
        EXPECT_EQ (rig.effect.getPath (2).previousFilter.getCores()[0].getOtaModel(), 1);
    }
    {
        // A quality switch abandons a running morph.
        EffectRig rig;
        rig.prepare();
        rig.silentBlock();
        rig.set ("otaModel", 1.0f);
        rig.silentBlock();
        ASSERT_GT (rig.effect.getMorphLength(), 0);
        rig.set ("quality", 0.0f);
        rig.silentBlock();
        EXPECT_EQ (rig.effect.getMorphLength(), 0);
        EXPECT_EQ (rig.effect.getMorphPosition(), 0);
    }
}

TEST (EffectQualitySwitch, PreparedQualityStartsWithoutSwitch)
{
    for (int q = 0; q < 4; ++q)
    {
        EffectRig rig;
        rig.set ("quality", (float) q);
        rig.prepare();
        EXPECT_EQ (rig.effect.getCurrentPathIndex(), q);
        rig.block (sine (440.0, 48000.0));
        EXPECT_EQ (rig.effect.getCurrentPathIndex(), q);
        EXPECT_EQ (rig.effect.getTargetPathIndex(), q);
    }
}

TEST (EffectQualitySwitch, SwitchLastsTheWholeLatencyPlusOneBlock)
{
    struct Case { int from; int to; int block; };
    const Case cases[] = {
        { 2, 3, 512 }, { 2, 0, 512 }, { 2, 1, 512 }, { 3, 0, 512 }, { 0, 3, 512 },
        { 2, 0, 32 },  // latency longer than a block: several blocks of old path only
    };

    for (const auto& c : cases)
    {
        EffectRig rig (48000.0, c.block);
        rig.set ("quality", (float) c.from);
        rig.prepare();
        for (int b = 0; b < 3; ++b)
            rig.block (sine (440.0, 48000.0));

        rig.set ("quality", (float) c.to);
        // The new path's oversampler and delay line both refill: its whole latency.
        const int delay = rig.effect.getPath (c.to).compensationDelaySamples + rig.effect.getPath (c.to).latencySamples;
        EXPECT_EQ (delay, rig.effect.getLatencySamples());
        const int expectedBlocks = (delay + c.block + c.block - 1) / c.block;

        int blocks = 0;
        do
        {
            rig.block (sine (440.0, 48000.0));
            ++blocks;
            if (blocks < expectedBlocks)
            {
                EXPECT_EQ (rig.effect.getCurrentPathIndex(), c.from);
                EXPECT_EQ (rig.effect.getTargetPathIndex(), c.to);
            }
        } while (rig.effect.getCurrentPathIndex() != c.to && blocks < 100);

        EXPECT_EQ (blocks, expectedBlocks) << c.from << "->" << c.to << " block " << c.block;
        EXPECT_EQ (rig.effect.getTargetPathIndex(), c.to);
    }
}

TEST (EffectQualitySwitch, OldPathAloneUntilTheNewDelayHasRefilled)
{
    // A keeps quality Standard; B switches to Off, whose compensation is longest.
    EffectRig a, b;
    for (auto* r : { &a, &b })
        r->prepare();
    const auto input = stereoSines (48000.0);
    for (int i = 0; i < 4; ++i)
    {
        a.block (input);
        b.block (input);
    }

    b.set ("quality", 0.0f);
    const int delay = b.effect.getPath (0).compensationDelaySamples;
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

TEST (EffectQualitySwitch, BackToBackAndRedirectedSwitches)
{
    EffectRig rig;
    rig.prepare();
    rig.silentBlock();
    auto state = [&] { return std::pair<int, int> (rig.effect.getCurrentPathIndex(), rig.effect.getTargetPathIndex()); };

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

TEST (EffectQualitySwitch, NewPathTakesOverTheRunningState)
{
    EffectRig rig;
    rig.prepare();
    for (int i = 0; i < 5; ++i)
        rig.block (sine (440.0, 48000.0));
    const float phaseBefore = rig.effect.getPath (2).filter.getLfo().getPhase();

    rig.set ("quality", 3.0f);
    int blocks = 0;
    while (rig.effect.getCurrentPathIndex() != 3 && blocks < 10)
    {
        rig.block (sine (440.0, 48000.0));
        ++blocks;
    }
    ASSERT_EQ (rig.effect.getCurrentPathIndex(), 3);
    // The oscillator carried on from where the old path left it.
    const float expected = std::fmod (phaseBefore + (float) blocks * 512.0f / 48000.0f, 1.0f);
    EXPECT_NEAR (rig.effect.getPath (3).filter.getLfo().getPhase(), expected, 1.0e-4f);
}

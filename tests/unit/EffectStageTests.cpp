#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/EqualPowerLerp.h"
#include "unit/EffectTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

namespace
{
// Input copies per block, since the rig's buffer is replaced by the output.
std::vector<float> inputBlock (const std::function<float (int, long long)>& gen, int ch, long long start, int n)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = gen (ch, start + i);
    return v;
}
} // namespace

TEST (EffectBypass, EqualPowerFadeThenBitExactDelayedInput)
{
    // 44.1 kHz: the fade is floor(0.025 * 44100) = 1102 samples.
    EffectRig wet (44100.0, 512), bypassed (44100.0, 512);
    for (auto* r : { &wet, &bypassed })
    {
        r->set ("output", 80.0f); // the output control must not touch the dry signal
        r->prepare();
    }
    const std::function<float (int, long long)> input = stereoSines (44100.0);
    for (int b = 0; b < 3; ++b)
    {
        wet.block (input);
        bypassed.block (input);
    }

    bypassed.set ("bypass", 1.0f);
    // The dry signal is the input as it was the reported latency ago.
    const int latency = bypassed.effect.getLatencySamples();
    ASSERT_GT (latency, 0);
    int faded = 0;
    for (int b = 0; b < 6; ++b)
    {
        const long long start = bypassed.samplesDone;
        const auto& w = wet.block (input);
        const auto& out = bypassed.block (input);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto dry = inputBlock (input, ch, start - latency, 512);
            for (int i = 0; i < 512; ++i)
            {
                const int k = b * 512 + i + 1; // ramp steps taken
                if (k < 1102)
                {
                    // The ramp adds its step in float, so its position drifts from
                    // k / 1102 by some ten units in the last place.
                    const auto g = equalPowerLerp (1.0f - (float) k / 1102.0f);
                    ASSERT_NEAR (out.getSample (ch, i), w.getSample (ch, i) * g.sinWeight + dry[(size_t) i] * g.cosWeight, 5.0e-5f)
                        << "block " << b << " sample " << i;
                    faded += ch == 0 ? 1 : 0;
                }
                else
                {
                    ASSERT_EQ (out.getSample (ch, i), dry[(size_t) i]) << "block " << b << " sample " << i;
                }
            }
        }
    }
    EXPECT_EQ (faded, 1101);
    EXPECT_TRUE (bypassed.effect.isBypassSettled());
}

TEST (EffectBypass, MonoInputIsDuplicatedAndOutputZeroIgnored)
{
    EffectRig rig (48000.0, 256, true);
    rig.set ("output", 0.0f);
    rig.set ("cabinet", 2.0f);
    rig.prepare();
    rig.silentBlock();
    rig.set ("bypass", 1.0f);
    for (int b = 0; b < 6; ++b)
        rig.silentBlock();
    ASSERT_TRUE (rig.effect.isBypassSettled());

    const auto gen = [] (int ch, long long i) { return ch == 0 ? 0.3f * (float) std::sin ((double) i * 0.01) + 1.0e-3f : -0.77f; };
    const int latency = rig.effect.getLatencySamples();
    rig.block (gen);
    const auto& out = rig.block (gen);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), gen (0, rig.samplesDone - 256 + i - latency));
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }
}

TEST (EffectBypass, SettledBypassResetsEnginesAndReleaseFadesInFromThem)
{
    EffectRig rig;
    rig.set ("resonance", 8.0f);
    rig.set ("cabinet", 2.0f);
    rig.prepare();
    for (int b = 0; b < 8; ++b)
        rig.block (sine (300.0, 48000.0));
    ASSERT_NE (rig.effect.getPath (2).filter.getCores()[0].integrators().s1, 0.0f);

    rig.set ("bypass", 1.0f);
    for (int b = 0; b < 4; ++b)
        rig.block (sine (300.0, 48000.0));
    ASSERT_TRUE (rig.effect.isBypassSettled());

    for (const int k : { 0, 1, 2, 3 })
    {
        const auto& path = rig.effect.getPath (k);
        for (const auto* engine : { &path.filter, &path.previousFilter })
        {
            EXPECT_EQ (engine->getLfo().getPhase(), 0.0f);
            EXPECT_EQ (engine->getCores()[0].integrators().s1, 0.0f);
            EXPECT_EQ (engine->getCores()[1].integrators().s2, 0.0f);
        }
        EXPECT_EQ (path.cabinet.getRotorPhase(), 0.0f);
    }

    // While settled nothing runs, and a quality change waits for the release.
    rig.set ("quality", 0.0f);
    rig.block (sine (300.0, 48000.0));
    EXPECT_EQ (rig.effect.getPath (2).filter.getLfo().getPhase(), 0.0f);
    EXPECT_EQ (rig.effect.getTargetPathIndex(), 2);

    rig.set ("bypass", 0.0f);
    const auto& out = rig.block (sine (300.0, 48000.0));
    EXPECT_FALSE (rig.effect.isBypassSettled());
    EXPECT_EQ (rig.effect.getTargetPathIndex(), 0);
    EXPECT_TRUE (rig.effect.getBypassGain().isMoving());
    // The first sample is still almost all dry, as it was the latency ago.
    EXPECT_NEAR (out.getSample (0, 0), sine (300.0, 48000.0) (0, rig.samplesDone - 512 - rig.effect.getLatencySamples()), 1.0e-3f);
    // The engine that was heard in this block started from its reset state.
    EXPECT_NEAR (rig.effect.getPath (2).filter.getLfo().getPhase(), 512.0f / 48000.0f, 1.0e-5f);
}

TEST (EffectBypass, PreparedWhileBypassedReturnsDelayedInputFromTheFirstBlock)
{
    EffectRig rig;
    rig.set ("bypass", 1.0f);
    rig.prepare();
    EXPECT_TRUE (rig.effect.isBypassSettled());
    const auto gen = stereoSines (48000.0);
    const int latency = rig.effect.getLatencySamples();
    const auto& out = rig.block (gen);
    // Silence until the first input has come through the latency.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : gen (ch, i - latency)) << i;
    EXPECT_EQ (rig.effect.getPath (2).filter.getLfo().getPhase(), 0.0f);
}

TEST (EffectBypass, ReleaseDuringFadeReversesFromTheValueReached)
{
    EffectRig rig (48000.0, 300);
    rig.prepare();
    rig.silentBlock();
    rig.set ("bypass", 1.0f);
    rig.silentBlock();
    const float reached = rig.effect.getBypassGain().getCurrent();
    EXPECT_NEAR (reached, 1.0f - 300.0f / 1200.0f, 1.0e-5f);

    rig.set ("bypass", 0.0f);
    rig.silentBlock();
    EXPECT_NEAR (rig.effect.getBypassGain().getCurrent(), reached + (1.0f - reached) * 300.0f / 1200.0f, 1.0e-5f);
    for (int b = 0; b < 3; ++b)
        rig.silentBlock();
    EXPECT_FALSE (rig.effect.getBypassGain().isMoving());
    EXPECT_EQ (rig.effect.getBypassGain().getCurrent(), 1.0f);
    EXPECT_FALSE (rig.effect.isBypassSettled());
}

TEST (EffectCabinet, MicrophonesStartWhereTheyAreSetAndGlideOnlyWhenChanged)
{
    // Two microphones on all along: a fresh instance must sound like the
    // steady state from its first sample, with nothing gliding in.
    EffectRig rig;
    rig.set ("cabinet", 2.0f);
    rig.set ("cabinet2mic", 1.0f);
    rig.set ("cabinetMicSpacing", 60.0f);
    rig.set ("cabinetMicAngle", 90.0f);
    rig.prepare();
    for (const int k : { 0, 1, 2, 3 })
    {
        const auto& cab = rig.effect.getPath (k).cabinet;
        EXPECT_EQ (cab.getTwoMic(), 1.0f) << "path " << k;
        EXPECT_FLOAT_EQ (cab.getSpacing(), 60.0f / 360.0f) << "path " << k;
        EXPECT_FLOAT_EQ (cab.getAngle(), 0.25f) << "path " << k;
    }
    rig.block (stereoSines (48000.0));
    const auto& heard = rig.effect.getPath (2).cabinet;
    EXPECT_EQ (heard.getTwoMic(), 1.0f);
    EXPECT_FLOAT_EQ (heard.getSpacing(), 60.0f / 360.0f);

    // A change while playing glides (50 ms time constant: about a fifth of the
    // way per 512-sample block).
    rig.set ("cabinet2mic", 0.0f);
    rig.set ("cabinetMicSpacing", 180.0f);
    rig.block (stereoSines (48000.0));
    EXPECT_GT (heard.getTwoMic(), 0.7f);
    EXPECT_LT (heard.getTwoMic(), 0.9f);
    EXPECT_GT (heard.getSpacing(), 60.0f / 360.0f + 0.01f);
    EXPECT_LT (heard.getSpacing(), 0.5f - 0.2f);
}

TEST (EffectCabinet, FadesInAndOutAndChangesVoicingWithoutBlend)
{
    EffectRig rig;
    rig.prepare();
    rig.silentBlock();
    const auto& cab = rig.effect.getPath (2).cabinet;
    const auto& blend = rig.effect.getCabinetBlend();
    EXPECT_EQ (cab.getActiveMode(), -1); // off: never fed

    // Direct -> Full: 20 ms (960 samples) of fade-in.
    rig.set ("cabinet", 2.0f);
    rig.block (sine (440.0, 48000.0));
    EXPECT_TRUE (blend.isMoving());
    EXPECT_NEAR (blend.getCurrent(), 512.0f / 960.0f, 1.0e-5f);
    EXPECT_EQ (cab.getActiveMode(), 2);
    rig.block (sine (440.0, 48000.0));
    EXPECT_FALSE (blend.isMoving());
    EXPECT_EQ (blend.getCurrent(), 1.0f);

    // Full -> Subtle: the voicing changes, the blend stays.
    rig.set ("cabinet", 1.0f);
    rig.block (sine (440.0, 48000.0));
    EXPECT_FALSE (blend.isMoving());
    EXPECT_EQ (cab.getActiveMode(), 1);
    rig.set ("cabinet", 2.0f);
    rig.block (sine (440.0, 48000.0));
    EXPECT_FALSE (blend.isMoving());
    EXPECT_EQ (cab.getActiveMode(), 2);

    // -> Direct: fades out in the subtle voicing, then stops running.
    rig.set ("cabinet", 0.0f);
    rig.block (sine (440.0, 48000.0));
    EXPECT_TRUE (blend.isMoving());
    EXPECT_EQ (cab.getMode(), 1);
    EXPECT_EQ (cab.getActiveMode(), 1);
    rig.block (sine (440.0, 48000.0));
    EXPECT_FALSE (blend.isMoving());
    EXPECT_EQ (blend.getCurrent(), 0.0f);
    const float phase = cab.getRotorPhase();
    rig.block (sine (440.0, 48000.0));
    EXPECT_EQ (cab.getRotorPhase(), phase);
}

TEST (EffectCabinet, BlendIsEqualPowerBetweenUncabinetedAndCabinetedSignal)
{
    // Reference without cabinet; the other one fades the cabinet in at block 3.
    EffectRig plain, cab;
    for (auto* r : { &plain, &cab })
        r->prepare();
    const auto input = stereoSines (48000.0);
    for (int b = 0; b < 3; ++b)
    {
        plain.block (input);
        cab.block (input);
    }
    cab.set ("cabinet", 1.0f);
    const auto& a = plain.block (input);
    const auto& b = cab.block (input);
    // First sample: blend 1/960, almost all uncabineted.
    EXPECT_NEAR (b.getSample (0, 0), a.getSample (0, 0), 5.0e-3f);
    // The cabinet runs on the signal the engine produced, so they differ later.
    double diff = 0.0;
    for (int i = 256; i < 512; ++i)
        diff += std::abs (b.getSample (0, i) - a.getSample (0, i));
    EXPECT_GT (diff / 256.0, 1.0e-3);
}

TEST (EffectCabinet, SettingsReachTheCabinetInItsUnits)
{
    struct Case { float angle; float spacing; float rate; bool twoMic; float angleTurns; float spacingTurns; };
    const Case cases[] = {
        { 360.0f, 180.0f, 6.8f, true,  0.0f,  0.5f },
        { 90.0f,  45.0f,  0.1f, false, 0.25f, 0.125f },
        { 359.9f, 0.0f,   10.0f, true, 359.9f / 360.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        EffectRig rig;
        rig.set ("cabinet", 2.0f);
        rig.set ("cabinetMicAngle", c.angle);
        rig.set ("cabinetMicSpacing", c.spacing);
        rig.set ("cabinetRate", c.rate);
        rig.set ("cabinet2mic", c.twoMic ? 1.0f : 0.0f);
        rig.prepare();
        rig.silentBlock();
        const auto& cab = rig.effect.getPath (2).cabinet;
        EXPECT_NEAR (cab.getAngleTarget(), c.angleTurns, 1.0e-6f);
        EXPECT_NEAR (cab.getSpacingTarget(), c.spacingTurns, 1.0e-6f);
        EXPECT_FLOAT_EQ (cab.getPhaseIncrement(), c.rate / 48000.0f);
        EXPECT_EQ (cab.getTwoMicTarget(), c.twoMic ? 1.0f : 0.0f);
        EXPECT_EQ (cab.getWetTarget(), 1.0f);
        // Prepared with the cabinet on: no fade of the stage.
        EXPECT_FALSE (rig.effect.getCabinetBlend().isMoving());
        EXPECT_EQ (rig.effect.getCabinetBlend().getCurrent(), 1.0f);
    }
}

TEST (EffectOutputGain, RampsFromUnityAfterPrepareAndScalesExactly)
{
    // The output law: 50 unity, 75 = 2.25, 100 = 4; the first block ramps from 1 over 30 ms.
    struct Case { float output; float gain; };
    const Case cases[] = { { 100.0f, 4.0f }, { 75.0f, 2.25f }, { 25.0f, 0.25f }, { 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        EffectRig unity, scaled;
        scaled.set ("output", c.output);
        unity.prepare();
        scaled.prepare();
        const auto input = sine (440.0, 48000.0, 0.2f);

        for (int b = 0; b < 5; ++b)
        {
            const auto& u = unity.block (input);
            const auto& s = scaled.block (input);
            for (int i = 0; i < 512; ++i)
            {
                const int k = b * 512 + i + 1;
                const float g = k < 1440 ? 1.0f + (c.gain - 1.0f) * (float) k / 1440.0f : c.gain;
                ASSERT_NEAR (s.getSample (0, i), u.getSample (0, i) * g, 1.0e-5f) << "output " << c.output << " sample " << k;
            }
        }
        EXPECT_FALSE (scaled.effect.getOutputGain().isMoving());
    }
}

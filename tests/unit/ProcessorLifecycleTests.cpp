// Preparation, release and the tail report, as a host drives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "unit/ProcessorTestRig.h"

using namespace ostrel::test;

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

double tailFormula (double q, double fc)
{
    if (fc < 1.0)
        return 0.001;
    return std::clamp (std::log (1000.0) * q / (3.141592653589793 * fc), 0.001, 2.0);
}
} // namespace

TEST (ProcessorTail, ReportFollowsTheCurrentEngineWithinItsBounds)
{
    struct Case { const char* name; Settings settings; };
    const Case cases[] = {
        { "defaults", {} },
        { "deepest, most resonant sweep at the bottom", { { "range", 80 }, { "depth", 4 }, { "resonance", 10 }, { "speed", 15 } } },
        { "high and gentle", { { "range", 3000 }, { "resonance", 0.5f }, { "depth", 4 } } },
        { "envelope at rest", { { "mode", 2 }, { "resonance", 7 }, { "range", 150 } } },
        { "Off path, Sample/Hold", { { "quality", 0 }, { "mode", 1 }, { "resonance", 3 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorRig rig;
        for (const auto& [id, v] : c.settings)
            rig.set (id, v);
        rig.prepare();
        for (int b = 0; b < 60; ++b)
        {
            rig.block (sine (220.0, 48000.0));
            const auto& engine = rig.processor->getEffect().getPath (rig.processor->getEffect().getCurrentPathIndex()).filter;
            const double tail = rig.processor->getTailLengthSeconds();
            ASSERT_GE (tail, 0.001);
            ASSERT_LE (tail, 2.0);
            ASSERT_NEAR (tail, tailFormula (engine.getResonanceTarget(), engine.getModulatedCutoffHz()), 1.0e-6 * tail);
            ASSERT_FLOAT_EQ (engine.getResonanceTarget(), rig.processor->getParameterCache().resonance.load());
        }
    }

    // After a quality switch the report reads the engine that is heard now.
    ProcessorRig rig;
    rig.set ("resonance", 9.0f);
    rig.prepare();
    rig.silentBlock();
    rig.set ("quality", 0.0f);
    rig.set ("resonance", 2.0f);
    for (int b = 0; b < 4; ++b)
        rig.silentBlock();
    ASSERT_EQ (rig.processor->getEffect().getCurrentPathIndex(), 0);
    const auto& engine = rig.processor->getEffect().getPath (0).filter;
    EXPECT_NEAR (rig.processor->getTailLengthSeconds(), tailFormula (2.0, engine.getModulatedCutoffHz()), 1.0e-6);
}

TEST (ProcessorTail, ReportedTailCoversTheWholeRingDown)
{
    // A host stops processing a tail after the reported time, so the resonance
    // must have fallen 60 dB from its peak by then. (The report takes the
    // resonance as the filter's Q; the filter's unequal integrator gains make it
    // ring for less, so the report errs on the long side.)
    struct Case { float range; float resonance; };
    const Case cases[] = { { 1000.0f, 10.0f }, { 300.0f, 6.0f }, { 2000.0f, 3.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.range << " Hz, Q " << c.resonance);
        ProcessorRig rig;
        for (const auto& [id, v] : Settings { { "filterType", 1 }, { "range", c.range }, { "resonance", c.resonance },
                                              { "depth", 0.5f }, { "speed", 0.05f }, { "mix", 100 } })
            rig.set (id, v);
        rig.prepare();
        for (int b = 0; b < 30; ++b)
            rig.silentBlock();

        const double reported = rig.processor->getTailLengthSeconds();
        const long long at = rig.samplesDone;
        const auto out = rig.run (200, [at] (int, long long i) { return i == at ? 0.5f : 0.0f; });
        std::vector<float> env (out.size());
        std::transform (out.begin(), out.end(), env.begin(), [] (float v) { return std::abs (v); });
        const auto peakAt = (size_t) (std::max_element (env.begin(), env.end()) - env.begin());
        const float threshold = env[peakAt] * 1.0e-3f;
        size_t last = peakAt;
        for (size_t i = peakAt; i < env.size(); ++i)
            if (env[i] > threshold)
                last = i;
        const double measured = (double) (last - peakAt) / 48000.0;
        EXPECT_LE (measured, reported) << "measured " << measured << " s, reported " << reported << " s";
        EXPECT_GT (measured, 0.0);
    }
}

TEST (ProcessorRelease, ProcessingAfterReleaseStartsFromSilenceAndClearedFilters)
{
    for (int q = 0; q < 4; ++q)
    {
        SCOPED_TRACE (testing::Message() << "quality " << q);
        // Released, a twin that is not, and a fresh instance for reference.
        ProcessorRig released, kept, fresh;
        for (auto* r : { &released, &kept, &fresh })
        {
            r->set ("quality", (float) q);
            r->set ("resonance", 9.0f);
            r->set ("range", 300.0f);
        }
        for (auto* r : { &released, &kept })
        {
            r->prepare();
            r->run (20, stereoSines (48000.0));
        }
        released.processor->releaseResources();
        released.processor->releaseResources(); // twice is harmless

        const auto& path = released.processor->getEffect().getPath (q);
        for (const auto* engine : { &path.filter, &path.previousFilter })
        {
            EXPECT_EQ (engine->getLfo().getPhase(), 0.0f);
            for (const auto& core : engine->getCores())
            {
                EXPECT_EQ (core.integrators().s1, 0.0f);
                EXPECT_EQ (core.integrators().s2, 0.0f);
            }
        }
        EXPECT_EQ (path.cabinet.getRotorPhase(), 0.0f);

        // Nothing rings on, neither in the engines nor in the oversampler or delays.
        const auto& quiet = released.silentBlock();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < quiet.getNumSamples(); ++i)
                ASSERT_EQ (quiet.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
        const auto& ringing = kept.silentBlock();
        EXPECT_GT (std::abs (ringing.getSample (0, 0)) + std::abs (ringing.getSample (0, 100)), 1.0e-4f);

        // From there on it sounds like an instance that was never used, once that
        // one's control glides from their defaults are over. Those glides stall a
        // hair short of their targets in float (resonance 8.99995 for 9), which
        // moves the output by about 1e-5; a resonance left ringing would be heard
        // at a thousand times that.
        for (int b = 0; b < 19; ++b)
            released.silentBlock();
        fresh.prepare();
        for (int b = 0; b < 20; ++b)
            fresh.silentBlock();
        released.samplesDone = fresh.samplesDone = 0;
        for (int b = 0; b < 8; ++b)
        {
            const auto& a = released.block (stereoSines (48000.0));
            const auto& f = fresh.block (stereoSines (48000.0));
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    ASSERT_NEAR (a.getSample (ch, i), f.getSample (ch, i), 1.0e-4f) << "block " << b << " sample " << i;
        }
    }
}

TEST (ProcessorRelease, NeverPreparedOrReleasedBeforePreparePassesOrProcessesSafely)
{
    // A host may release before it ever prepares, and may call the audio callback
    // on an unprepared instance: the input then comes back as it went in.
    ProcessorRig rig (48000.0, 256, true);
    rig.processor->releaseResources();
    const auto gen = [] (int ch, long long i) { return ch == 0 ? 0.25f * (float) std::sin ((double) i * 0.1) : 0.9f; };
    const auto& out = rig.block (gen);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), gen (0, i));
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }
}

TEST (ProcessorPrepare, PreparingAgainAtAnotherRateAndBlockSizeRebuildsEverything)
{
    struct Step { double rate; int block; };
    const Step steps[] = { { 44100.0, 512 }, { 96000.0, 128 }, { 48000.0, 1024 }, { 22050.0, 64 }, { 192000.0, 2048 } };

    ProcessorRig rig;
    rig.set ("cabinet", 2.0f);
    rig.set ("quality", 1.0f);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.rate << " Hz, " << s.block << " samples");
        // Leave a quality switch and an OTA morph running when the host prepares again.
        rig.set ("otaModel", rig.processor->getParameterCache().otaModel.load() == 0 ? 1.0f : 0.0f);
        rig.set ("quality", rig.processor->getEffect().getCurrentPathIndex() == 1 ? 2.0f : 1.0f);
        rig.silentBlock (std::min (rig.blockSize, 64));

        rig.sampleRate = s.rate;
        rig.blockSize = s.block;
        rig.prepare();
        auto* p = rig.processor.get();
        const int quality = p->getParameterCache().quality;
        EXPECT_EQ (p->getEffect().getCurrentPathIndex(), quality);
        EXPECT_EQ (p->getEffect().getTargetPathIndex(), quality);
        EXPECT_EQ (p->getEffect().getMorphLength(), 0);
        EXPECT_EQ (p->getLatencySamples(), p->getEffect().getPath (3).latencySamples);
        for (int k = 0; k < 4; ++k)
        {
            const auto& path = p->getEffect().getPath (k);
            EXPECT_DOUBLE_EQ (path.filter.getSampleRate(), s.rate * (1 << k));
            EXPECT_DOUBLE_EQ (path.previousFilter.getSampleRate(), s.rate * (1 << k));
            EXPECT_DOUBLE_EQ (path.cabinet.getSampleRate(), s.rate);
            EXPECT_EQ (path.cabinet.getRingSize(), (int) std::ceil (s.rate * 0.005) + 4);
            EXPECT_EQ (path.latencySamples + path.compensationDelaySamples, p->getLatencySamples());
        }
        EXPECT_EQ (p->getEffect().getBypassGain().getRampSteps(), (int) std::floor (0.025 * s.rate));
        EXPECT_EQ (p->getEffect().getCabinetBlend().getRampSteps(), (int) std::floor (0.02 * s.rate));
        EXPECT_EQ (p->getEffect().getOutputGain().getRampSteps(), (int) std::floor (0.03 * s.rate));

        // Full-size and shorter blocks at the new rate: the sweep runs at the new
        // rate, and the sound is there and finite.
        const float phaseBefore = p->getEffect().getPath (quality).filter.getLfo().getPhase();
        double energy = 0.0;
        for (const int n : { s.block, s.block / 2 + 1, s.block })
        {
            const auto& out = rig.block (sine (440.0, s.rate), n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
                    energy += (double) out.getSample (ch, i) * out.getSample (ch, i);
                }
        }
        EXPECT_GT (energy, 1.0e-3 * s.block);
        EXPECT_EQ (p->getEffect().getCurrentPathIndex(), quality);
        const float advanced = (float) ((2.5 * s.block + 1) / s.rate);
        EXPECT_NEAR (std::fmod (p->getEffect().getPath (quality).filter.getLfo().getPhase() - phaseBefore + 1.0f, 1.0f), advanced, 1.0e-4f);
    }
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <vector>

#include "dsp/Approximations.h"
#include "dsp/EnvelopeFollower.h"
#include "dsp/KDV7Filter.h"
#include "dsp/KDV7LFO.h"
#include "dsp/SampleHoldGenerator.h"
#include "dsp/SilentChangeRun.h"

using namespace ostrel;

namespace
{
constexpr double pi = 3.141592653589793;

// Independent copies of the generator's arithmetic, in wider types.
std::uint32_t refXorshift (std::uint32_t s)
{
    std::uint64_t v = s;
    v = (v ^ (v << 13)) & 0xFFFFFFFFull;
    v = (v ^ (v >> 17)) & 0xFFFFFFFFull;
    v = (v ^ (v << 5)) & 0xFFFFFFFFull;
    return static_cast<std::uint32_t> (v);
}

double refUniform (std::uint32_t r)
{
    return 2.0 * (static_cast<double> (static_cast<float> (r)) / 4294967296.0) - 1.0;
}

KDV7LFO makeLfo (double rate, float hz, int waveform, std::uint32_t seed = 777u)
{
    KDV7LFO lfo (seed);
    lfo.setRateHz (hz);
    lfo.setWaveform (waveform);
    lfo.prepare (rate);
    return lfo;
}
} // namespace

// ---------------------------------------------------------------- oscillator

TEST (DspLfo, PreparationCoefficients)
{
    const double rates[] = { 44100.0, 48000.0, 384000.0 };
    for (double fs : rates)
    {
        KDV7LFO lfo (1u);
        lfo.prepare (fs);
        EXPECT_NEAR (lfo.getRateCoefficient(), 1.0 - std::exp (-1.0 / (fs * 0.5)), 1.0e-6 * lfo.getRateCoefficient());
        EXPECT_NEAR (lfo.getOutputCoefficient(), 1.0 - std::exp (-1.0 / (fs * 0.0035)), 1.0e-8);
        EXPECT_DOUBLE_EQ (lfo.getInverseRate(), 1.0 / fs);
    }

    // Very short smoothing disables it.
    KDV7LFO fast (1u);
    fast.setRateSmoothingSeconds (0.005f);
    fast.prepare (48000.0);
    EXPECT_EQ (fast.getRateCoefficient(), 1.0f);
}

TEST (DspLfo, WaveformValuesAtCyclePositions)
{
    struct Case { int waveform; float p; float expected; };
    const Case cases[] = {
        { 0, 0.0f, 1.0f }, { 0, 0.25f, 0.0f }, { 0, 0.5f, -1.0f }, { 0, 0.75f, 0.0f },
        { 1, 0.0f, 0.0f }, { 1, 0.25f, 1.0f }, { 1, 0.5f, 0.0f }, { 1, 0.75f, -1.0f },
        { 2, 0.0f, -1.0f }, { 2, 0.4999f, -1.0f }, { 2, 0.5f, 1.0f }, { 2, 0.99f, 1.0f },
        { 3, 0.0f, -1.0f }, { 3, 0.25f, -0.5f }, { 3, 0.5f, 0.0f }, { 3, 0.75f, 0.5f },
        { 7, 0.5f, -1.0f }, // out-of-range index: triangle
    };
    for (const auto& c : cases)
    {
        KDV7LFO lfo (1u);
        lfo.setWaveform (c.waveform);
        EXPECT_NEAR (lfo.waveformValue (c.p), c.expected, 1.0e-6) << "waveform " << c.waveform << " p " << c.p;
    }

    KDV7LFO lfo (1u);
    lfo.setWaveform (9);
    EXPECT_EQ (lfo.getWaveform(), 0);
    lfo.setWaveform (4);
    EXPECT_EQ (lfo.getWaveform(), 4);
}

TEST (DspLfo, RisingEdgesFallWhereEachWaveformCrossesZero)
{
    // Square and sawtooth at mid-cycle, triangle at 3/4, sine at the wrap.
    struct Case { int waveform; double edgePhase; };
    const Case cases[] = { { 0, 0.75 }, { 1, 0.0 }, { 2, 0.5 }, { 3, 0.5 } };
    const double fs = 48000.0;
    const float hz = 10.0f;
    for (const auto& c : cases)
    {
        auto lfo = makeLfo (fs, hz, c.waveform);
        const double increment = static_cast<float> (1.0 / fs) * hz;
        int edges = 0;
        for (int i = 0; i < 48960; ++i) // 1.02 s: ten edges of every waveform, none borderline
        {
            lfo.tick();
            if (lfo.isRisingEdge())
            {
                ++edges;
                double offset = lfo.getPhase() - c.edgePhase;
                if (offset < 0.0)
                    offset += 1.0;
                EXPECT_LT (offset, increment * 1.01) << "waveform " << c.waveform << " sample " << i;
            }
        }
        // The sine's first edge is its first wrap, after a full cycle.
        EXPECT_EQ (edges, 10) << "waveform " << c.waveform;
    }
}

TEST (DspLfo, RandomWaveformDrawsAtWrapsAndEdgesOnlyOnNegativeToNonNegative)
{
    const std::uint32_t seed = 4242u;
    const double fs = 8000.0;
    auto lfo = makeLfo (fs, 15.0f, 4, seed);

    // Predict the draws and the edges from the generator alone.
    std::uint32_t state = seed;
    double previousLevel = 0.0;
    int expectedEdges = 0;
    int wraps = 0;
    int edges = 0;
    float lastPhase = 0.0f;
    for (int i = 0; i < 8000 * 200; ++i)
    {
        lfo.tick();
        const bool wrapped = lfo.getPhase() < lastPhase;
        lastPhase = lfo.getPhase();
        if (wrapped)
        {
            ++wraps;
            state = refXorshift (state);
            const double level = refUniform (state);
            ASSERT_NEAR (lfo.getValue(), level, 1.0e-7);
            if (level >= 0.0 && previousLevel < 0.0)
                ++expectedEdges;
            previousLevel = level;
        }
        if (lfo.isRisingEdge())
        {
            ++edges;
            EXPECT_TRUE (wrapped) << "edge without a wrap at sample " << i;
        }
    }
    EXPECT_EQ (edges, expectedEdges);
    EXPECT_EQ (lfo.getRandomState(), state);
    // About one edge every four cycles.
    EXPECT_NEAR (static_cast<double> (edges) / wraps, 0.25, 0.05);
}

TEST (DspLfo, RateGlidesWithHalfSecondTimeConstantAtEveryEngineRate)
{
    // The same glide at every oversampling factor, so a quality change does not
    // change how the sweep speeds up.
    const double rates[] = { 44100.0, 48000.0, 192000.0, 384000.0 };
    for (double fs : rates)
    {
        auto lfo = makeLfo (fs, 1.0f, 0);
        lfo.setRateHz (10.0f);
        for (int i = 0; i < static_cast<int> (fs * 0.5); ++i)
            lfo.tick();
        EXPECT_NEAR (lfo.getSmoothedRateHz(), 10.0 - 9.0 * std::exp (-1.0), 0.01) << fs;
    }

    auto lfo = makeLfo (48000.0, 1.0f, 0);

    // The setter keeps the rate in the control range.
    lfo.setRateHz (100.0f);
    EXPECT_EQ (lfo.getRateHz(), 15.0f);
    lfo.setRateHz (0.0f);
    EXPECT_EQ (lfo.getRateHz(), 0.05f);
}

TEST (DspLfo, RecoversFromCorruptedRateAndPhase)
{
    auto lfo = makeLfo (48000.0, 2.0f, 3);
    for (int i = 0; i < 100; ++i)
        lfo.tick();

    lfo.setSmoothedRateHz (std::numeric_limits<float>::quiet_NaN());
    lfo.tick();
    EXPECT_FLOAT_EQ (lfo.getSmoothedRateHz(), 2.0f);
    EXPECT_TRUE (std::isfinite (lfo.getPhase()));

    const float corrupt[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (float bad : corrupt)
    {
        lfo.setPhase (bad);
        lfo.tick();
        EXPECT_EQ (lfo.getPhase(), 0.0f);
        EXPECT_EQ (lfo.getValue(), -1.0f); // sawtooth restarted at the cycle start
        EXPECT_TRUE (std::isfinite (lfo.getOutput()));
    }

    // A huge but finite phase wraps back into the cycle.
    lfo.setPhase (3.0e6f);
    lfo.tick();
    EXPECT_GE (lfo.getPhase(), 0.0f);
    EXPECT_LT (lfo.getPhase(), 1.0f);
}

// The silent path ticks the oscillator a run at a time; each run must give, bit for
// bit, what one tick after another gives: outputs, edges and the state left. The
// Sine's run replaces the library sine by a cheaper exact one, so its case sweeps a
// million phases across the cycle.
TEST (DspLfo, RunOfTicksEqualsSingleTicks)
{
    struct Case
    {
        const char* name;
        int waveform;
        float hz;
        double rate;
        int samples;
        float startPhase; // NaN: leave as prepared
        bool rateGlides;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "Triangle", 0, 3.0f, 48000.0, 100000, nan, false },
        { "Sine over a million phases", 1, 15.0f, 15.0 * 1048576.0 / 3.0, 1048576, nan, false },
        { "Sine from outside the cycle", 1, 1.0f, 48000.0, 1000, -0.25f, false },
        { "Square, held values resting", 2, 2.0f, 44100.0, 100000, nan, false },
        { "Sawtooth", 3, 7.0f, 96000.0, 100000, nan, false },
        { "Random draws", 4, 15.0f, 48000.0, 100000, nan, false },
        { "Square while the rate glides", 2, 9.0f, 48000.0, 30000, nan, true },
        { "Triangle from a huge phase", 0, 1.0f, 48000.0, 1000, 3.0e6f, false },
        // Steps so small that every output is flushed to zero: a run must not keep what the flush drops.
        { "Sine at a vanishing phase step", 1, 0.05f, 1.0e37, 1000, 0.0f, false },
        { "Sawtooth through exact zeros", 3, 1.0f, 16.0, 1000, nan, false },
    };
    for (const auto& c : cases)
        for (const bool edges : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.name << (edges ? ", with edges" : ", without edges"));
            auto single = makeLfo (c.rate, c.hz, c.waveform);
            if (! std::isnan (c.startPhase))
                single.setPhase (c.startPhase);
            if (c.rateGlides)
                single.setRateHz (c.hz * 0.5f);
            auto run = single;

            std::vector<float> outputs (64);
            bool flags[64];
            // Work run beside the smoothing on every other run: each of its steps once, in order.
            float cutoffs[64];
            std::uint32_t lows[64], spans[64];
            for (int i = 0; i < 64; ++i)
                cutoffs[i] = 300.0f + 0.7f * (float) (i * (i % 3));
            ASSERT_TRUE (SilentChangeRun::makeBounds (cutoffs, 64, lows, spans));
            int done = 0;
            // Steps of 7 through 1..64: every run length in turn, whole and partial groups alike.
            for (int n = 1; done < c.samples; n = (n + 6) % 64 + 1)
            {
                const int count = std::min (n, c.samples - done);
                const int sideCount = (n * 5) % 65;
                SilentChangeRun side (cutoffs, lows, spans, sideCount, 301.0f), expectedSide = side;
                if (n % 2 == 1)
                {
                    run.tick (outputs.data(), edges ? flags : nullptr, count, side);
                    expectedSide.stepAll();
                    ASSERT_EQ (floatBits (side.lastCutoffHz()), floatBits (expectedSide.lastCutoffHz())) << sideCount << " steps";
                    ASSERT_EQ (side.anyChange(), expectedSide.anyChange()) << sideCount << " steps";
                }
                else
                {
                    run.tick (outputs.data(), edges ? flags : nullptr, count);
                }
                for (int i = 0; i < count; ++i)
                {
                    single.tick();
                    ASSERT_EQ (floatBits (outputs[(size_t) i]), floatBits (single.getOutput())) << "sample " << done + i;
                    if (edges)
                        ASSERT_EQ (flags[i], single.isRisingEdge()) << "sample " << done + i;
                }
                done += count;
                ASSERT_EQ (floatBits (run.getPhase()), floatBits (single.getPhase()));
                ASSERT_EQ (floatBits (run.getValue()), floatBits (single.getValue()));
                ASSERT_EQ (run.isRisingEdge(), single.isRisingEdge());
                ASSERT_EQ (run.getRandomState(), single.getRandomState());
                ASSERT_EQ (floatBits (run.getSmoothedRateHz()), floatBits (single.getSmoothedRateHz()));
            }
            // The value before the last one shows in the next tick's edge.
            run.tick (outputs.data(), flags, 1);
            single.tick();
            EXPECT_EQ (flags[0], single.isRisingEdge());
        }
}

// A ramp held at its zero (a phase step too small to move the phase) lets the
// output decay geometrically until the flush takes it: a run's steps must flush
// where single ticks do, with and without work beside them.
TEST (DspLfo, RampRunFlushesTheDecayAsSingleTicksDo)
{
    struct Case
    {
        const char* name;
        int waveform;
        float zeroPhase;
    };
    const Case cases[] = { { "Triangle", KDV7LFO::triangle, 0.25f }, { "Sawtooth", KDV7LFO::sawtooth, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // At 1 GHz the smoothing takes its smallest step and 0.05 Hz cannot move these phases.
        auto single = makeLfo (1.0e9, 0.05f, c.waveform);
        for (int i = 0; i < 1000; ++i)
            single.tick();
        ASSERT_GT (std::abs (single.getOutput()), 0.01f);
        single.setPhase (c.zeroPhase);
        auto run = single;

        float cutoffs[64];
        std::uint32_t lows[64], spans[64];
        std::fill (cutoffs, cutoffs + 64, 440.0f);
        ASSERT_TRUE (SilentChangeRun::makeBounds (cutoffs, 64, lows, spans));
        std::vector<float> outputs (64);
        bool flushed = false;
        for (int done = 0, n = 0; done < 800000; done += 64, ++n)
        {
            if (n % 2 == 0)
            {
                run.tick (outputs.data(), nullptr, 64);
            }
            else
            {
                SilentChangeRun side (cutoffs, lows, spans, 64, 440.0f);
                run.tick (outputs.data(), nullptr, 64, side);
            }
            for (int i = 0; i < 64; ++i)
            {
                single.tick();
                ASSERT_EQ (floatBits (outputs[(size_t) i]), floatBits (single.getOutput())) << "sample " << done + i;
            }
            flushed = flushed || single.getOutput() == 0.0f;
        }
        EXPECT_TRUE (flushed); // the decay reached the flush within the samples run
    }
}

TEST (DspLfo, OutputSmoothingAndResetKeepsRandomState)
{
    const double fs = 48000.0;
    auto lfo = makeLfo (fs, 1.0f, 2); // square starts at -1
    const float first = lfo.tick();
    EXPECT_FLOAT_EQ (first, -lfo.getOutputCoefficient());
    // After 3.5 ms the smoothed output is 1 - 1/e of the way to -1.
    for (int i = 1; i < 168; ++i)
        lfo.tick();
    EXPECT_NEAR (lfo.getOutput(), -(1.0 - std::exp (-1.0)), 2.0e-3);

    lfo.setWaveform (4);
    lfo.setHeldRandom (0.3f);
    const auto stateBefore = lfo.getRandomState();
    lfo.reset();
    EXPECT_EQ (lfo.getPhase(), 0.0f);
    EXPECT_EQ (lfo.getOutput(), 0.0f);
    EXPECT_FALSE (lfo.isRisingEdge());
    EXPECT_EQ (lfo.getRandomState(), stateBefore);
    EXPECT_EQ (lfo.getHeldRandom(), 0.3f);
}

TEST (DspLfo, InstancesAreSeededDifferentlyAndNeverZero)
{
    KDV7LFO a, b;
    EXPECT_NE (a.getRandomState(), b.getRandomState());
    EXPECT_EQ (a.getRandomState() & 1u, 1u);
    EXPECT_EQ (KDV7LFO (0u).getRandomState(), 1u);

    SampleHoldGenerator g1, g2;
    EXPECT_NE (g1.getRandomState(), g2.getRandomState());
    EXPECT_NE (g1.getRandomState(), 0u);
    EXPECT_EQ (SampleHoldGenerator (0u).getRandomState(), 1u);

    KDV7Filter engine;
    EXPECT_NE (engine.getCores()[0].getSampleHold().getRandomState(), engine.getCores()[1].getSampleHold().getRandomState());
}

// ---------------------------------------------------------------- sample and hold

TEST (DspSampleHold, PreparationCoefficients)
{
    struct Case { double fs; };
    const Case cases[] = { { 44100.0 }, { 176400.0 }, { 48000.0 } };
    for (const auto& c : cases)
    {
        SampleHoldGenerator g (5u);
        g.prepare (c.fs);
        EXPECT_NEAR (g.getStepCoefficient(), 1.0 - std::exp (-2.0 * pi * 100.0 / c.fs), 1.0e-7);
        EXPECT_NEAR (g.getGlideCoefficient(), 1.0 - std::exp (-1.0 / (0.001 * c.fs)), 1.0e-7);
        EXPECT_NEAR (g.getDecayPerSample(), 0.01 / c.fs, 1.0e-12);
    }
    SampleHoldGenerator g (5u);
    g.prepare (44100.0);
    EXPECT_NEAR (g.getStepCoefficient(), 0.014, 0.0005);
    g.prepare (176400.0);
    EXPECT_NEAR (g.getStepCoefficient(), 0.0036, 0.0001);
}

TEST (DspSampleHold, GaussianPairThenSpareThenNewPair)
{
    int nonZeroPairs = 0;
    const std::uint32_t seeds[] = { 99u, 1u, 2u, 777u, 12345u, 31337u, 2024u };
    for (const auto seed : seeds)
    {
        SampleHoldGenerator g (seed);

        // Independent polar method: stop at the first accepted pair.
        std::uint32_t state = seed;
        double u1 = 0.0, u2 = 0.0, sum = 0.0;
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const auto r1 = refXorshift (state);
            const auto r2 = refXorshift (r1);
            state = r2;
            u1 = refUniform (r1);
            u2 = refUniform (r2);
            sum = u1 * u1 + u2 * u2;
            if (sum < 1.0 && sum > 0.0)
                break;
        }
        const float sumF = static_cast<float> (sum);
        std::uint32_t bits;
        std::memcpy (&bits, &sumF, sizeof bits);
        const double lnApprox = (static_cast<double> (bits) / 8388608.0 - 126.94269561767578) * 0.6931471824645996;
        // The coarse logarithm is positive just below 1, where the pair becomes (0, 0).
        const double w = -2.0 * lnApprox / sum;
        const double factor = w > 0.0 ? std::sqrt (w) : 0.0;
        if (factor > 0.0)
            ++nonZeroPairs;

        const float first = g.nextGaussian();
        EXPECT_NEAR (first, u1 * factor, 1.0e-4 * std::max (1.0, std::abs (u1 * factor))) << seed;
        EXPECT_TRUE (g.hasSpareValue());
        EXPECT_EQ (g.getRandomState(), state);

        const float second = g.nextGaussian();
        EXPECT_NEAR (second, u2 * factor, 1.0e-4 * std::max (1.0, std::abs (u2 * factor))) << seed;
        EXPECT_FALSE (g.hasSpareValue());
        EXPECT_EQ (g.getRandomState(), state) << seed; // the spare costs no draw

        g.nextGaussian();
        EXPECT_TRUE (g.hasSpareValue());
        EXPECT_NE (g.getRandomState(), state);
    }
    EXPECT_GE (nonZeroPairs, 4);
}

TEST (DspSampleHold, FallsBackToFourUniformsAfterEightFailedAttempts)
{
    // Find a seed whose first eight pairs all fall outside the unit circle.
    std::uint32_t seed = 0;
    for (std::uint32_t candidate = 1; candidate < 50000000u && seed == 0; ++candidate)
    {
        std::uint32_t s = candidate;
        bool allFail = true;
        for (int attempt = 0; attempt < 8 && allFail; ++attempt)
        {
            const auto r1 = refXorshift (s);
            const auto r2 = refXorshift (r1);
            s = r2;
            const double a = refUniform (r1), b = refUniform (r2);
            const float sumF = static_cast<float> (static_cast<float> (a) * static_cast<float> (a) + static_cast<float> (b) * static_cast<float> (b));
            allFail = ! (sumF < 1.0f && sumF > 0.0f);
        }
        if (allFail)
            seed = candidate;
    }
    ASSERT_NE (seed, 0u);

    std::uint32_t s = seed;
    for (int i = 0; i < 16; ++i)
        s = refXorshift (s);
    double total = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        s = refXorshift (s);
        total += refUniform (s);
    }

    SampleHoldGenerator g (seed);
    EXPECT_NEAR (g.nextGaussian(), total * 0.5, 1.0e-6);
    EXPECT_FALSE (g.hasSpareValue());
    EXPECT_EQ (g.getRandomState(), s);
}

TEST (DspSampleHold, TriggerMovesLevelByStepFractionThenDecaysAndGlides)
{
    SampleHoldGenerator g (321u);
    g.prepare (48000.0);
    SampleHoldGenerator twin (321u);
    const double n = twin.nextGaussian();

    g.step (true);
    const double target = n * 0.33333299;
    const double smoothed = target * g.getStepCoefficient() + 1.0e-18;
    EXPECT_NEAR (g.getSmoothed(), smoothed, 1.0e-7);
    EXPECT_NEAR (g.getHeld(), smoothed * (1.0 - g.getDecayPerSample()), 1.0e-7);
    EXPECT_NEAR (g.getGlided(), g.getHeld() * g.getGlideCoefficient(), 1.0e-7);

    // No trigger: the held level only decays (about 100 s time constant). The factor
    // 1 - decayPerSample is a few ulps below 1, so each float step rounds; 48000
    // of them stay within 1e-4 of the exact power.
    g.setHeld (0.5f);
    for (int i = 0; i < 48000; ++i)
        g.step (false);
    const double perSample = static_cast<double> (1.0f - g.getDecayPerSample());
    EXPECT_NEAR (g.getHeld(), 0.5 * std::pow (perSample, 48000.0), 1.0e-4);
    EXPECT_LT (g.getHeld(), 0.5 * std::exp (-0.008));
    EXPECT_GT (g.getHeld(), 0.5 * std::exp (-0.012));
    EXPECT_NEAR (g.getGlided(), g.getHeld(), 1.0e-4);
}

TEST (DspSampleHold, LevelStaysWithinBounds)
{
    SampleHoldGenerator g (7u);
    g.prepare (48000.0);
    g.setAmount (1000.0f); // push the targets far outside
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        g.step (i % 3 == 0);
        lo = std::min (lo, g.getHeld());
        hi = std::max (hi, g.getHeld());
        ASSERT_GE (g.getGlided(), -1.0f - 1.0e-6f);
        ASSERT_LE (g.getGlided(), 1.0f + 1.0e-6f);
    }
    EXPECT_GE (lo, SampleHoldConstants::kMinOutputValue);
    EXPECT_LE (hi, SampleHoldConstants::kMaxOutputValue);
    EXPECT_LT (lo, -0.9f); // the bounds were actually reached
    EXPECT_GT (hi, 0.9f);
}

TEST (DspSampleHold, SquareClockGivesOneStepPerCycleInEngine)
{
    // Engine in Sample/Hold mode with the square at 10 Hz: the channel's level
    // changes once per cycle, at mid-cycle.
    KDV7Filter engine (11u);
    engine.setMode (1);
    engine.setLfoWaveform (2);
    engine.setLfoRate (10.0f);
    engine.prepare (48000.0, 1);
    juce::AudioBuffer<float> one (1, 1);
    int changes = 0;
    float lastSmoothed = engine.getCores()[0].getSampleHold().getSmoothed();
    for (int i = 0; i < 48000; ++i)
    {
        one.setSample (0, 0, 0.1f);
        engine.process (one);
        const float s = engine.getCores()[0].getSampleHold().getSmoothed();
        if (s != lastSmoothed)
        {
            ++changes;
            EXPECT_NEAR (engine.getLfo().getPhase(), 0.5, 0.001) << "sample " << i;
        }
        lastSmoothed = s;
    }
    EXPECT_EQ (changes, 10);
}

// ---------------------------------------------------------------- envelope follower

TEST (DspEnvelope, ReleaseFromModulationRate)
{
    struct Case { float hz; float ms; };
    const Case cases[] = { { 1.0f, 250.0f }, { 0.5f, 500.0f }, { 0.05f, 500.0f }, { 15.0f, 1000.0f / 60.0f },
                           { 2.0f, 125.0f }, { 100.0f, 5.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (EnvelopeFollower::releaseMsForRate (c.hz), c.ms, 1.0e-4) << c.hz;
}

// Every block sets the times again; the coefficients must still be the ones of the
// times and rate in force, whatever came between.
TEST (DspEnvelope, CoefficientsFollowTheTimesAndRateInForce)
{
    const auto attackFor = [] (double fs, double ms) { return (float) std::exp (-1.0f / ((float) fs * (float) ms * 0.001f)); };
    EnvelopeFollower f;
    f.setAttackMs (10.0f); // before any preparation: at the default detector rate
    EXPECT_EQ (f.getAttackCoefficient(), attackFor (44100.0, 10.0));
    f.prepare (96000.0);
    f.setAttackMs (10.0f);
    f.setReleaseMs (40.0f);
    EXPECT_EQ (f.getAttackCoefficient(), attackFor (96000.0, 10.0));
    f.setAttackCoefficient (0.0f);
    f.setAttackMs (10.0f); // the same time again replaces the override
    EXPECT_EQ (f.getAttackCoefficient(), attackFor (96000.0, 10.0));
    f.setAttackMs (12.0f);
    f.setReleaseMs (80.0f);
    EXPECT_EQ (f.getAttackCoefficient(), attackFor (96000.0, 12.0));
    EXPECT_EQ (f.getReleaseCoefficient(), attackFor (96000.0, 80.0));
    f.prepare (48000.0);
    f.setAttackMs (12.0f);
    f.setReleaseMs (80.0f);
    EXPECT_EQ (f.getAttackCoefficient(), attackFor (48000.0, 12.0));
    EXPECT_EQ (f.getReleaseCoefficient(), attackFor (48000.0, 80.0));
}

TEST (DspEnvelope, AttackAndReleaseTimeConstants)
{
    const double fs = 48000.0;
    EnvelopeFollower f;
    f.prepare (fs);
    f.setSensitivity (6.0f);
    f.setAttackMs (10.0f);
    f.setReleaseMs (EnvelopeFollower::releaseMsForRate (1.0f));
    EXPECT_NEAR (f.getAttackCoefficient(), std::exp (-1.0 / (fs * 0.010)), 1.0e-7);
    EXPECT_NEAR (f.getReleaseCoefficient(), std::exp (-1.0 / (fs * 0.250)), 1.0e-7);

    // |x| * 6 = 3 gives a detector level of exactly 1.
    for (int i = 0; i < 480; ++i)
        f.step (0.5f);
    EXPECT_NEAR (f.getEnvelope(), 1.0 - std::exp (-1.0), 2.0e-3);
    for (int i = 0; i < 48000; ++i)
        f.step (0.5f);
    const float top = f.getEnvelope();
    EXPECT_NEAR (top, 1.0f, 1.0e-4);
    EXPECT_NEAR (f.step (0.5f), 1.0f, 1.0e-4); // modulation value sqrt(1)

    // Release: 250 ms to fall to 1/e.
    for (int i = 0; i < 12000; ++i)
        f.step (0.0f);
    EXPECT_NEAR (f.getEnvelope(), top * std::exp (-1.0), 2.0e-3);

    // Control clamps.
    f.setAttackMs (0.01f);
    EXPECT_EQ (f.getAttackMs(), 0.5f);
    f.setAttackMs (500.0f);
    EXPECT_EQ (f.getAttackMs(), 50.0f);
    f.setSensitivity (40.0f);
    EXPECT_EQ (f.getSensitivity(), 12.0f);
    f.setReleaseMs (0.0f);
    EXPECT_EQ (f.getReleaseMs(), 0.1f);
}

TEST (DspEnvelope, DetectorCurveAndSquareRootMapping)
{
    struct Case { float x; float sensitivity; double level; };
    const Case cases[] = {
        { 0.1f, 1.0f, 0.1 * (0.01 + 27.0) / (0.09 + 27.0) },
        { 0.5f, 6.0f, 1.0 },
        { 1.0f, 12.0f, 172.0 / 171.0 }, // limited at 4
    };
    for (const auto& c : cases)
    {
        EnvelopeFollower f;
        f.prepare (48000.0);
        f.setSensitivity (c.sensitivity);
        f.setAttackCoefficient (0.0f); // follow the detector instantly
        const float m = f.step (c.x);
        EXPECT_NEAR (f.getEnvelope(), c.level, 1.0e-6);
        EXPECT_NEAR (m, std::sqrt (std::min (c.level, 1.0)), 1.0e-5);
    }
    EXPECT_EQ (EnvelopeFollower::modulationOf (0.0f), 0.0f);
    EXPECT_EQ (EnvelopeFollower::modulationOf (-1.0f), 0.0f);
    EXPECT_NEAR (EnvelopeFollower::modulationOf (0.25f), 0.5f, 1.0e-5);

    // The detector rate has a floor of 8 kHz.
    EnvelopeFollower slow;
    slow.prepare (4000.0);
    EXPECT_EQ (slow.getDetectorRate(), 8000.0f);
}

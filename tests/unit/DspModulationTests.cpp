#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/EnvelopeFollower.h"
#include "dsp/KDV7Filter.h"
#include "dsp/KDV7LFO.h"
#include "dsp/SampleHoldGenerator.h"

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
        EXPECT_NEAR (lfo.rateCoefficient, 1.0 - std::exp (-1.0 / (fs * 0.5)), 1.0e-6 * lfo.rateCoefficient);
        EXPECT_NEAR (lfo.outputCoefficient, 1.0 - std::exp (-1.0 / (fs * 0.0035)), 1.0e-8);
        EXPECT_DOUBLE_EQ (lfo.inverseRate, 1.0 / fs);
    }

    // Very short smoothing disables it.
    KDV7LFO fast (1u);
    fast.rateSmoothingSeconds = 0.005f;
    fast.prepare (48000.0);
    EXPECT_EQ (fast.rateCoefficient, 1.0f);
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
        lfo.waveform = c.waveform;
        EXPECT_NEAR (lfo.waveformValue (c.p), c.expected, 1.0e-6) << "waveform " << c.waveform << " p " << c.p;
    }

    KDV7LFO lfo (1u);
    lfo.setWaveform (9);
    EXPECT_EQ (lfo.waveform, 0);
    lfo.setWaveform (4);
    EXPECT_EQ (lfo.waveform, 4);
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
            if (lfo.risingEdge)
            {
                ++edges;
                double offset = lfo.phase - c.edgePhase;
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
        const bool wrapped = lfo.phase < lastPhase;
        lastPhase = lfo.phase;
        if (wrapped)
        {
            ++wraps;
            state = refXorshift (state);
            const double level = refUniform (state);
            ASSERT_NEAR (lfo.value, level, 1.0e-7);
            if (level >= 0.0 && previousLevel < 0.0)
                ++expectedEdges;
            previousLevel = level;
        }
        if (lfo.risingEdge)
        {
            ++edges;
            EXPECT_TRUE (wrapped) << "edge without a wrap at sample " << i;
        }
    }
    EXPECT_EQ (edges, expectedEdges);
    EXPECT_EQ (lfo.randomState, state);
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
        EXPECT_NEAR (lfo.smoothedRateHz, 10.0 - 9.0 * std::exp (-1.0), 0.01) << fs;
    }

    auto lfo = makeLfo (48000.0, 1.0f, 0);

    // The setter keeps the rate in the control range.
    lfo.setRateHz (100.0f);
    EXPECT_EQ (lfo.rateHz, 15.0f);
    lfo.setRateHz (0.0f);
    EXPECT_EQ (lfo.rateHz, 0.05f);
}

TEST (DspLfo, RecoversFromCorruptedRateAndPhase)
{
    auto lfo = makeLfo (48000.0, 2.0f, 3);
    for (int i = 0; i < 100; ++i)
        lfo.tick();

    lfo.smoothedRateHz = std::numeric_limits<float>::quiet_NaN();
    lfo.tick();
    EXPECT_FLOAT_EQ (lfo.smoothedRateHz, 2.0f);
    EXPECT_TRUE (std::isfinite (lfo.phase));

    const float corrupt[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (float bad : corrupt)
    {
        lfo.phase = bad;
        lfo.tick();
        EXPECT_EQ (lfo.phase, 0.0f);
        EXPECT_EQ (lfo.value, -1.0f); // sawtooth restarted at the cycle start
        EXPECT_TRUE (std::isfinite (lfo.smoothedOutput));
    }

    // A huge but finite phase wraps back into the cycle.
    lfo.phase = 3.0e6f;
    lfo.tick();
    EXPECT_GE (lfo.phase, 0.0f);
    EXPECT_LT (lfo.phase, 1.0f);
}

TEST (DspLfo, OutputSmoothingAndResetKeepsRandomState)
{
    const double fs = 48000.0;
    auto lfo = makeLfo (fs, 1.0f, 2); // square starts at -1
    const float first = lfo.tick();
    EXPECT_FLOAT_EQ (first, -lfo.outputCoefficient);
    // After 3.5 ms the smoothed output is 1 - 1/e of the way to -1.
    for (int i = 1; i < 168; ++i)
        lfo.tick();
    EXPECT_NEAR (lfo.smoothedOutput, -(1.0 - std::exp (-1.0)), 2.0e-3);

    lfo.waveform = 4;
    lfo.heldRandom = 0.3f;
    const auto stateBefore = lfo.randomState;
    lfo.reset();
    EXPECT_EQ (lfo.phase, 0.0f);
    EXPECT_EQ (lfo.smoothedOutput, 0.0f);
    EXPECT_FALSE (lfo.risingEdge);
    EXPECT_EQ (lfo.randomState, stateBefore);
    EXPECT_EQ (lfo.heldRandom, 0.3f);
}

TEST (DspLfo, InstancesAreSeededDifferentlyAndNeverZero)
{
    KDV7LFO a, b;
    EXPECT_NE (a.randomState, b.randomState);
    EXPECT_EQ (a.randomState & 1u, 1u);
    EXPECT_EQ (KDV7LFO (0u).randomState, 1u);

    SampleHoldGenerator g1, g2;
    EXPECT_NE (g1.randomState, g2.randomState);
    EXPECT_NE (g1.randomState, 0u);
    EXPECT_EQ (SampleHoldGenerator (0u).randomState, 1u);

    KDV7Filter engine;
    EXPECT_NE (engine.cores[0].sampleHold.randomState, engine.cores[1].sampleHold.randomState);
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
        EXPECT_NEAR (g.stepCoefficient, 1.0 - std::exp (-2.0 * pi * 100.0 / c.fs), 1.0e-7);
        EXPECT_NEAR (g.glideCoefficient, 1.0 - std::exp (-1.0 / (0.001 * c.fs)), 1.0e-7);
        EXPECT_NEAR (g.decayPerSample, 0.01 / c.fs, 1.0e-12);
    }
    SampleHoldGenerator g (5u);
    g.prepare (44100.0);
    EXPECT_NEAR (g.stepCoefficient, 0.014, 0.0005);
    g.prepare (176400.0);
    EXPECT_NEAR (g.stepCoefficient, 0.0036, 0.0001);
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
        EXPECT_TRUE (g.hasSpare);
        EXPECT_EQ (g.randomState, state);

        const float second = g.nextGaussian();
        EXPECT_NEAR (second, u2 * factor, 1.0e-4 * std::max (1.0, std::abs (u2 * factor))) << seed;
        EXPECT_FALSE (g.hasSpare);
        EXPECT_EQ (g.randomState, state) << seed; // the spare costs no draw

        g.nextGaussian();
        EXPECT_TRUE (g.hasSpare);
        EXPECT_NE (g.randomState, state);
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
    EXPECT_FALSE (g.hasSpare);
    EXPECT_EQ (g.randomState, s);
}

TEST (DspSampleHold, TriggerMovesLevelByStepFractionThenDecaysAndGlides)
{
    SampleHoldGenerator g (321u);
    g.prepare (48000.0);
    SampleHoldGenerator twin (321u);
    const double n = twin.nextGaussian();

    g.step (true);
    const double target = n * 0.33333299;
    const double smoothed = target * g.stepCoefficient + 1.0e-18;
    EXPECT_NEAR (g.smoothed, smoothed, 1.0e-7);
    EXPECT_NEAR (g.held, smoothed * (1.0 - g.decayPerSample), 1.0e-7);
    EXPECT_NEAR (g.glided, g.held * g.glideCoefficient, 1.0e-7);

    // No trigger: the held level only decays (about 100 s time constant). The factor
    // 1 - decayPerSample is a few ulps below 1, so each float step rounds; 48000
    // of them stay within 1e-4 of the exact power.
    g.held = 0.5f;
    for (int i = 0; i < 48000; ++i)
        g.step (false);
    const double perSample = static_cast<double> (1.0f - g.decayPerSample);
    EXPECT_NEAR (g.held, 0.5 * std::pow (perSample, 48000.0), 1.0e-4);
    EXPECT_LT (g.held, 0.5 * std::exp (-0.008));
    EXPECT_GT (g.held, 0.5 * std::exp (-0.012));
    EXPECT_NEAR (g.glided, g.held, 1.0e-4);
}

TEST (DspSampleHold, LevelStaysWithinBounds)
{
    SampleHoldGenerator g (7u);
    g.prepare (48000.0);
    g.amount = 1000.0f; // push the targets far outside
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        g.step (i % 3 == 0);
        lo = std::min (lo, g.held);
        hi = std::max (hi, g.held);
        ASSERT_GE (g.glided, -1.0f - 1.0e-6f);
        ASSERT_LE (g.glided, 1.0f + 1.0e-6f);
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
    float lastSmoothed = engine.cores[0].sampleHold.smoothed;
    for (int i = 0; i < 48000; ++i)
    {
        one.setSample (0, 0, 0.1f);
        engine.process (one);
        const float s = engine.cores[0].sampleHold.smoothed;
        if (s != lastSmoothed)
        {
            ++changes;
            EXPECT_NEAR (engine.lfo.phase, 0.5, 0.001) << "sample " << i;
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

TEST (DspEnvelope, AttackAndReleaseTimeConstants)
{
    const double fs = 48000.0;
    EnvelopeFollower f;
    f.prepare (fs);
    f.setSensitivity (6.0f);
    f.setAttackMs (10.0f);
    f.setReleaseMs (EnvelopeFollower::releaseMsForRate (1.0f));
    EXPECT_NEAR (f.attackCoefficient, std::exp (-1.0 / (fs * 0.010)), 1.0e-7);
    EXPECT_NEAR (f.releaseCoefficient, std::exp (-1.0 / (fs * 0.250)), 1.0e-7);

    // |x| * 6 = 3 gives a detector level of exactly 1.
    for (int i = 0; i < 480; ++i)
        f.step (0.5f);
    EXPECT_NEAR (f.envelope, 1.0 - std::exp (-1.0), 2.0e-3);
    for (int i = 0; i < 48000; ++i)
        f.step (0.5f);
    const float top = f.envelope;
    EXPECT_NEAR (top, 1.0f, 1.0e-4);
    EXPECT_NEAR (f.step (0.5f), 1.0f, 1.0e-4); // modulation value sqrt(1)

    // Release: 250 ms to fall to 1/e.
    for (int i = 0; i < 12000; ++i)
        f.step (0.0f);
    EXPECT_NEAR (f.envelope, top * std::exp (-1.0), 2.0e-3);

    // Control clamps.
    f.setAttackMs (0.01f);
    EXPECT_EQ (f.attackMs, 0.5f);
    f.setAttackMs (500.0f);
    EXPECT_EQ (f.attackMs, 50.0f);
    f.setSensitivity (40.0f);
    EXPECT_EQ (f.sensitivity, 12.0f);
    f.setReleaseMs (0.0f);
    EXPECT_EQ (f.releaseMs, 0.1f);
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
        f.attackCoefficient = 0.0f; // follow the detector instantly
        const float m = f.step (c.x);
        EXPECT_NEAR (f.envelope, c.level, 1.0e-6);
        EXPECT_NEAR (m, std::sqrt (std::min (c.level, 1.0)), 1.0e-5);
    }
    EXPECT_EQ (EnvelopeFollower::modulationOf (0.0f), 0.0f);
    EXPECT_EQ (EnvelopeFollower::modulationOf (-1.0f), 0.0f);
    EXPECT_NEAR (EnvelopeFollower::modulationOf (0.25f), 0.5f, 1.0e-5);

    // The detector rate has a floor of 8 kHz.
    EnvelopeFollower slow;
    slow.prepare (4000.0);
    EXPECT_EQ (slow.detectorRate, 8000.0f);
}

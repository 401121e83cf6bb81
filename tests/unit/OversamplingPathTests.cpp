/*
 * Tests four oversampling paths at 48 kHz, built by PathRig with stage counts 0 to 3 (factors 1,
 * 2, 4 and 8). Each path gets a compensation delay that lines its latency up with the slowest
 * path. Each test feeds a mono signal, copied to both channels, through a path in 512-sample
 * blocks. The tests check the factors and latencies, that an impulse comes out at the same total
 * delay on every path, and that a settings crossfade blends the previous and current filter with
 * equal-power weights. They also check that silence after loud, resonant input ends in exact
 * zeros, and which reset empties the delay lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "dsp/EqualPowerLerp.h"
#include "dsp/OversamplingPath.h"

using namespace ostrel;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

struct PathRig
{
    std::array<OversamplingPath, 4> paths;
    // Two channels of eight blocks, enough for one block at the largest factor, 8; every path in
    // the rig shares this one buffer.
    juce::AudioBuffer<float> scratch { 2, 8 * block };
    int maxLatency = 0;

    // The steps must run in this order: every path is prepared before the largest latency is
    // known, and compensation can only be set once that maximum exists.
    PathRig()
    {
        for (int k = 0; k < 4; ++k)
            paths[(size_t) k].prepare (k, 2, fs, block);
        for (auto& p : paths)
            maxLatency = std::max (maxLatency, p.latencySamples);
        for (auto& p : paths)
            p.setUpLatencyCompensation (maxLatency, fs, block);
    }

    // Sets every filter control the tests rely on, so a fresh filter and a reference copy start
    // from identical settings; only the type and mix vary between tests.
    static void configure (KDV7Filter& f, int type, float mix)
    {
        f.setMode (0);
        f.setFilterType (type);
        f.setMix (mix);
        f.setLfoRate (1.0f);
        f.setRange (1000.0f);
        f.setResonance (0.707f);
        f.setDepth (0.5f);
        f.setOtaModel (0);
    }

    // Runs a mono signal (duplicated to both channels) through path k block by block.
    std::vector<float> run (int k, const std::vector<float>& input, CrossfadeWindow window = {})
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buf (2, block);
        for (size_t start = 0; start < input.size(); start += block)
        {
            // The last block may be short: 1000 samples run as 512 then 488.
            const int n = (int) std::min<size_t> (block, input.size() - start);
            // Wraps the existing channel pointers with the block's length n, so process sees
            // exactly n samples and nothing is allocated per block.
            juce::AudioBuffer<float> view (buf.getArrayOfWritePointers(), 2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, input[start + (size_t) i]);
            paths[(size_t) k].process (view, window, scratch);
            for (int i = 0; i < n; ++i)
            {
                out[start + (size_t) i] = view.getSample (0, i);
                // Both channels carry the same input, so any difference between them means the
                // path treats the channels differently.
                EXPECT_EQ (view.getSample (0, i), view.getSample (1, i));
            }
        }
        return out;
    }
};

// Returns the first index of the largest magnitude, since only a strictly larger value replaces
// it; an empty vector gives 0.
size_t peakIndex (const std::vector<float>& v)
{
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (std::abs (v[i]) > std::abs (v[best]))
            best = i;
    return best;
}
} // namespace

TEST (OversamplingPath, FactorsLatenciesAndCompensation)
{
    PathRig rig;

    const int factors[] = { 1, 2, 4, 8 };
    for (int k = 0; k < 4; ++k)
    {
        const auto& p = rig.paths[(size_t) k];
        EXPECT_EQ (p.stageCount, k);
        EXPECT_EQ (p.factor, factors[k]);
        EXPECT_EQ (p.oversampler != nullptr, k > 0);
        // Compensation is the gap to the slowest path, so latency plus delay equals the maximum on
        // every path.
        EXPECT_EQ (p.compensationDelaySamples, rig.maxLatency - p.latencySamples);
        EXPECT_DOUBLE_EQ (p.filter.getSampleRate(), fs * factors[k]);
        EXPECT_DOUBLE_EQ (p.previousFilter.getSampleRate(), fs * factors[k]);
        EXPECT_DOUBLE_EQ (p.cabinet.getSampleRate(), fs);
    }

    EXPECT_EQ (rig.paths[0].latencySamples, 0);
    EXPECT_LT (rig.paths[1].latencySamples, rig.paths[2].latencySamples);
    EXPECT_LT (rig.paths[2].latencySamples, rig.paths[3].latencySamples);
    // The 8x path is the slowest and passes through no compensation delay.
    EXPECT_EQ (rig.maxLatency, rig.paths[3].latencySamples);
    EXPECT_EQ (rig.paths[3].compensationDelaySamples, 0);
    // The stored latency is the oversampler's reported value cast to int, which truncates any
    // fraction.
    EXPECT_EQ (rig.paths[2].latencySamples, (int) rig.paths[2].oversampler->getLatencyInSamples());
    EXPECT_EQ (rig.paths[3].latencySamples, (int) rig.paths[3].oversampler->getLatencyInSamples());
}

// The impulse sits at 300, past the start of the first block, so any early output would show
// before the peak.
TEST (OversamplingPath, EveryPathDelaysAnImpulseByTheSameTotal)
{
    PathRig rig;
    std::vector<float> impulse (4 * block, 0.0f);
    impulse[300] = 0.5f;

    for (int k = 0; k < 4; ++k)
    {
        // Mix 0: the path carries the conditioned dry signal, so the peak shows its delay.
        PathRig::configure (rig.paths[(size_t) k].filter, 0, 0.0f);
        const auto out = rig.run (k, impulse);
        const auto peak = (long) peakIndex (out);
        // The oversamplers' latencies are fractional; truncation leaves under one sample.
        EXPECT_NEAR ((double) peak, 300.0 + rig.maxLatency, 1.0) << "path " << k;
        EXPECT_GT (std::abs (out[(size_t) peak]), 0.3f) << "path " << k;
    }

    // The plain path is delayed by exactly its compensation.
    PathRig fresh;
    PathRig::configure (fresh.paths[0].filter, 0, 0.0f);
    const auto out = fresh.run (0, impulse);
    EXPECT_EQ (peakIndex (out), (size_t) (300 + fresh.paths[0].compensationDelaySamples));
    // With no oversampler, everything before the delayed impulse must be exactly zero, not merely
    // small.
    for (size_t i = 0; i < 300 + (size_t) fresh.paths[0].compensationDelaySamples; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
}

TEST (OversamplingPath, SettingsCrossfadeBlendsPreviousIntoCurrentAtSampleCentres)
{
    PathRig rig;
    auto& path = rig.paths[0];
    PathRig::configure (path.previousFilter, 0, 1.0f); // lowpass
    PathRig::configure (path.filter, 2, 1.0f);         // highpass

    std::vector<float> input (block);
    for (int i = 0; i < block; ++i)
        input[(size_t) i] = 0.4f * (float) std::sin (2.0 * 3.141592653589793 * 700.0 * i / fs);

    // References: the two engines run alone on copies of the same input.
    auto previous = path.previousFilter;
    auto current = path.filter;
    std::vector<float> a (input), b (input);
    float* pa[] = { a.data() };
    float* pb[] = { b.data() };
    previous.process (pa, 1, block);
    current.process (pb, 1, block);

    struct Case { CrossfadeWindow window; };
    const Case cases[] = {
        { { true, 0.0f, 1.0f } },   // one-block crossfade
        { { true, 0.25f, 0.5f } },  // middle of a longer morph
        { { true, 0.9f, 0.5f } },   // runs past the end: clamped to the new engine
    };

    for (const auto& c : cases)
    {
        // Each case builds and configures its own rig, so its engines start from the same state as
        // the references.
        PathRig r;
        auto& p = r.paths[0];
        PathRig::configure (p.previousFilter, 0, 1.0f);
        PathRig::configure (p.filter, 2, 1.0f);
        // Without the delay, output sample m lines up with reference sample m.
        p.compensationDelaySamples = 0; // look at the engines, not the alignment
        const auto out = r.run (0, input, c.window);

        for (int m = 0; m < block; ++m)
        {
            // Position at the centre of sample m. For window {0, 1} and m = 0, t = 0.5/512 ≈
            // 0.00098. For {0.9, 0.5} and m = 511, t = 0.9 + 0.5 × 511.5/512 ≈ 1.3995, which lies
            // past 1.
            const float t = ((float) m + 0.5f) * (c.window.span / (float) block) + c.window.start;
            const auto w = equalPowerLerp (t);
            // cosWeight scales the previous engine and sinWeight the current one, so the weights
            // move from previous to current as t rises.
            const float expected = w.cosWeight * a[(size_t) m] + w.sinWeight * b[(size_t) m];
            ASSERT_NEAR (out[(size_t) m], expected, 1.0e-6f) << "sample " << m << " start " << c.window.start;
        }
    }

    // The first and last samples of a {0, 1} window sit at t = 0.5/n and 1 - 0.5/n.
    const auto first = equalPowerLerp (0.5f / (float) block);
    const auto last = equalPowerLerp (1.0f - 0.5f / (float) block);
    EXPECT_GT (first.cosWeight, 0.99999f);
    EXPECT_GT (last.sinWeight, 0.99999f);
}

TEST (OversamplingPath, SilenceGivesExactZerosInEveryPath)
{
    PathRig rig;
    std::vector<float> signal (8 * block);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.8f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * (double) i / fs);
    // One second of zeros (48000 samples) follows the signal, so the tail must have died out
    // completely by its last block.
    const std::vector<float> silence ((size_t) fs, 0.0f);

    for (int k = 0; k < 4; ++k)
    {
        for (int ota = 0; ota < 2; ++ota)
        {
            PathRig r;
            PathRig::configure (r.paths[(size_t) k].filter, 0, 1.0f);
            // High resonance with full mix is the case most likely to leave a lingering tail, and
            // it is tested for both OTA models.
            r.paths[(size_t) k].filter.setResonance (10.0f);
            r.paths[(size_t) k].filter.setOtaModel (ota);
            r.run (k, signal);
            const auto out = r.run (k, silence);
            const auto tail = std::vector<float> (out.end() - block, out.end());
            for (float v : tail)
                ASSERT_EQ (v, 0.0f) << "path " << k << " model " << ota;
        }
    }
}

TEST (OversamplingPath, EngineResetKeepsDelayLinesWhileFullResetClearsThem)
{
    std::vector<float> signal (2 * block);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (double) i / fs);
    const std::vector<float> silence (block, 0.0f);

    auto leftover = [&] (bool full, int k)
    {
        PathRig r;
        // Mix 0 makes the output follow the delayed input, so leftover energy comes from the delay
        // lines and not from the filter.
        PathRig::configure (r.paths[(size_t) k].filter, 0, 0.0f);
        r.run (k, signal);
        if (full)
            r.paths[(size_t) k].resetAll();
        else
            r.paths[(size_t) k].resetEngines();
        double energy = 0.0;
        for (float v : r.run (k, silence))
            energy += (double) v * v;
        return energy;
    };

    // Path 0 has only a compensation delay; path 2 has both an oversampler and a delay, so each
    // kind of buffer is tested.
    for (int k : { 0, 2 })
    {
        // The engines restart from zero, but audio already in the delay or the
        // oversampler still comes out after an engine reset...
        EXPECT_GT (leftover (false, k), 1.0e-3) << "path " << k;
        // ...and not after a full reset.
        EXPECT_EQ (leftover (true, k), 0.0) << "path " << k;
    }
}

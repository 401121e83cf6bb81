// The engine's routines are written once over a lane type. A stereo pair in SIMD
// lanes must give each channel exactly what the float routine gives it alone; these
// run both on the same inputs and compare the bits (NaNs included).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/KDV7Core.h"
#include "dsp/SilentChangeRun.h"
#include "dsp/SilentRunKernels.h"

using namespace ostrel;

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
const float quietNaN = std::numeric_limits<float>::quiet_NaN();

::testing::AssertionResult identicalBits (float expected, float actual)
{
    if (floatBits (expected) == floatBits (actual))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << floatBits (expected)
                                         << "), got " << actual << " (0x" << floatBits (actual) << ")";
}

// The clamped rational the blended one must equal.
float clampedRationalTanh (float v)
{
    const float u = v < -4.0f ? -4.0f : (v > 4.0f ? 4.0f : v);
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}
} // namespace

TEST (DspEngineLanes, RationalTanhBlendEqualsTheClampedRational)
{
    const float inputs[] = { 0.0f, -0.0f, 1.0e-30f, 0.5f, -1.0f, 3.9999998f, 4.0f, 4.0000005f, -4.0f,
                             -4.0000005f, 50.0f, -1.0e9f, inf, -inf, 1.0e30f };
    for (float v : inputs)
        EXPECT_TRUE (identicalBits (clampedRationalTanh (v), padeTanh (v))) << "v = " << v;
    EXPECT_TRUE (std::isnan (padeTanh (quietNaN)));
    EXPECT_TRUE (identicalBits (172.0f / 171.0f, padeTanh (1000.0f)));
    EXPECT_TRUE (identicalBits (-172.0f / 171.0f, padeTanh (-1000.0f)));
}

#if OSTREL_STEREO_LANES
using lanes::StereoLanes;

namespace
{
// Runs f on a pair of inputs in lanes and alone, and compares both lanes.
template <typename F>
::testing::AssertionResult lanesMatchFloat (F&& f, float left, float right)
{
    const StereoLanes both = f (lanes::stereo (left, right));
    for (int lane = 0; lane < 2; ++lane)
    {
        const float alone = f (lane == 0 ? left : right);
        auto r = identicalBits (alone, lanes::lane (both, lane));
        if (! r)
            return r << " in lane " << lane << " for inputs " << left << ", " << right;
    }
    return ::testing::AssertionSuccess();
}

std::vector<float> awkwardInputs()
{
    std::vector<float> v { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 0.5f, -0.75f, 1.0f, 3.9999998f, 4.0f,
                           -4.0000005f, 6.43f, -50.0f, 1.0e9f, inf, -inf, quietNaN };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> spread (-12.0f, 12.0f);
    for (int i = 0; i < 40; ++i)
        v.push_back (spread (rng));
    return v;
}
} // namespace

TEST (DspEngineLanes, ApproximationsMatchInEveryLane)
{
    const auto inputs = awkwardInputs();
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Each input beside a different one, so a lane mix-up shows.
        const float a = inputs[i];
        const float b = inputs[(i * 7 + 3) % inputs.size()];
        EXPECT_TRUE (lanesMatchFloat ([] (auto v) { return padeTanh (v); }, a, b));
        EXPECT_TRUE (lanesMatchFloat ([] (auto v) { return otaGain (v); }, a, b));
        EXPECT_TRUE (lanesMatchFloat ([] (auto v) { return otaResponse (v).shape; }, a, b));

        // The cubic exponential takes [-10, 10], where the controls clamp its input.
        const float e = clampf (a, -10.0f, 10.0f);
        const float f = clampf (b, -10.0f, 10.0f);
        if (! std::isnan (e) && ! std::isnan (f))
        {
            EXPECT_TRUE (lanesMatchFloat ([] (auto v) { return exp2Cubic (v); }, e, f));
        }
    }
    for (float n = -10.0f; n <= 10.0f; n += 0.25f)
        EXPECT_TRUE (lanesMatchFloat ([] (auto v) { return exp2Cubic (v); }, n, -n));
}

TEST (DspEngineLanes, ControlUpdateMatchesInEveryLane)
{
    // Smoother steps: settled, moving either way, and just inside and outside the settle distance.
    struct Glide { float from, to; };
    const Glide glides[] = { { 500.0f, 500.0f }, { 500.0f, 3000.0f }, { 8.0f, 0.5f }, { 1.0f, 1.0f + 0.9e-8f },
                             { 0.0f, 2.0e-8f }, { -0.0f, 0.0f } };
    for (const auto& g : glides)
        for (const auto& h : glides)
        {
            const auto step = [] (auto from, auto to) { return ControlSmoother::step (from, to, decltype (from) (0.0104f)); };
            const StereoLanes both = step (lanes::stereo (g.from, h.from), lanes::stereo (g.to, h.to));
            EXPECT_TRUE (identicalBits (step (g.from, g.to), lanes::lane (both, 0)));
            EXPECT_TRUE (identicalBits (step (h.from, h.to), lanes::lane (both, 1)));
        }

    // The cutoff mapping around the compensation corners and both cutoff limits; 8 kHz
    // puts the rate limit (3200 Hz) under the 5 kHz ceiling.
    struct Controls { float range, q, depth, m; };
    const Controls cases[] = {
        { 500.0f, 1.0f, 2.0f, 0.0f }, { 1000.0f, 10.0f, 1.0f, 0.0f }, { 1000.0f, 10.0f, 1.0f, 1.0e-7f },
        { 1000.0f, 4.0f, 2.0f, 0.5f }, { 1000.0f, 4.0f, 2.0f, 1.0f }, { 2500.0f, 5.0f, 4.0f, 1.0f },
        { 80.0f, 0.5f, 4.0f, -1.0f }, { 3000.0f, 9.0f, 4.0f, 3.0f }, { 700.0f, 0.6f, 0.5f, -0.37f },
        { 1999.0f, 7.5f, 1.0f, 0.999f }, { 500.0f, 2.0f, 4.0f, quietNaN },
    };
    for (double rate : { 48000.0, 8000.0, 192000.0 })
    {
        const float maxHz = static_cast<float> (KDV7Core::cutoffRateLimit * rate);
        for (const auto& a : cases)
            for (const auto& b : cases)
            {
                const auto pair = KDV7Core::mapControls (lanes::stereo (a.range, b.range), lanes::stereo (a.q, b.q),
                                                         lanes::stereo (a.depth, b.depth), lanes::stereo (a.m, b.m), maxHz);
                const Controls* sides[] = { &a, &b };
                for (int lane = 0; lane < 2; ++lane)
                {
                    const auto& c = *sides[lane];
                    const auto alone = KDV7Core::mapControls (c.range, c.q, c.depth, c.m, maxHz);
                    EXPECT_TRUE (identicalBits (alone.cutoffHz, lanes::lane (pair.cutoffHz, lane))) << rate << " Hz, lane " << lane;
                    EXPECT_TRUE (identicalBits (alone.q, lanes::lane (pair.q, lane))) << rate << " Hz, lane " << lane;
                    EXPECT_TRUE (identicalBits (alone.limitedHz, lanes::lane (pair.limitedHz, lane))) << rate << " Hz, lane " << lane;
                }
            }
    }
}

namespace
{
// Two channels' inputs and coefficients for a run of the solvers: noise with bursts of
// overdrive and of silence, cutoff and resonance moving every sample.
struct SolverRun
{
    std::vector<float> x[2];
    std::vector<KDV7Core::Coefficients<float>> c[2];
    std::vector<float> limit[2];

    explicit SolverRun (int length, std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            KDV7Core core;
            core.setOtaModel (KDV7Core::authentic);
            core.prepare (96000.0, 512);
            for (int i = 0; i < length; ++i)
            {
                const int phase = (i / 300 + ch) % 4;
                const float gain = phase == 0 ? 0.5f : (phase == 1 ? 9.0f : (phase == 2 ? 0.0f : 1.0e-3f));
                x[ch].push_back (gain * noise (rng));
                const float q = 0.5f + 9.5f * static_cast<float> ((i + 97 * ch) % 700) / 700.0f;
                const float fc = 20.0f + 38000.0f * static_cast<float> ((i * (ch + 1)) % 1000) / 1000.0f;
                core.computeCoefficients (fc, q);
                c[ch].push_back (core.coefficients());
                limit[ch].push_back (KDV7Core::stateLimitFor (q));
            }
        }
    }

    KDV7Core::Coefficients<StereoLanes> pair (int i) const
    {
        const auto& l = c[0][static_cast<size_t> (i)];
        const auto& r = c[1][static_cast<size_t> (i)];
        return { lanes::stereo (l.g1, r.g1), lanes::stereo (l.g2, r.g2), lanes::stereo (l.k, r.k), lanes::stereo (l.a1, r.a1) };
    }
};

::testing::AssertionResult nodesMatch (const KDV7Core::Nodes<float>& alone, const KDV7Core::Nodes<StereoLanes>& both, int lane)
{
    for (auto r : { identicalBits (alone.hp, lanes::lane (both.hp, lane)), identicalBits (alone.bp, lanes::lane (both.bp, lane)),
                    identicalBits (alone.lp, lanes::lane (both.lp, lane)) })
        if (! r)
            return r;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (DspEngineLanes, AuthenticSolverMatchesInEveryLaneAndCoversEveryAcceptance)
{
    constexpr int length = 6000;
    const SolverRun run (length, 11);
    KDV7Core::Integrators<float> alone[2] {};
    KDV7Core::Integrators<StereoLanes> both { lanes::stereo (0.0f, 0.0f), lanes::stereo (0.0f, 0.0f) };
    KDV7Core::NewtonTally tally;
    int flushed = 0;

    for (int i = 0; i < length; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const auto pair = KDV7Core::solveAuthentic (lanes::stereo (run.x[0][n], run.x[1][n]), run.pair (i), both);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            const float before = alone[c].s1;
            const auto single = KDV7Core::solveAuthentic (run.x[c][n], run.c[c][n], alone[c], &tally);
            ASSERT_TRUE (nodesMatch (single, pair, ch)) << "sample " << i << ", channel " << ch;
            ASSERT_TRUE (identicalBits (alone[c].s1, lanes::lane (both.s1, ch))) << "sample " << i << ", channel " << ch;
            ASSERT_TRUE (identicalBits (alone[c].s2, lanes::lane (both.s2, ch))) << "sample " << i << ", channel " << ch;
            flushed += before != 0.0f && alone[c].s1 == 0.0f ? 1 : 0;
        }
        // The inert lanes stay at rest.
        ASSERT_EQ (lanes::lane (both.s1, 2), 0.0f);
        ASSERT_EQ (lanes::lane (both.s2, 3), 0.0f);
    }

    // The run reached every way a sample is accepted, so each branch above was compared.
    std::uint64_t total = 0;
    for (auto count : tally.counts)
        total += count;
    EXPECT_EQ (total, 2u * length);
    EXPECT_GT (tally.counts[0], 0u); // the initial estimate already within tolerance
    EXPECT_GT (tally.counts[1], 0u);
    EXPECT_GT (tally.counts[2] + tally.counts[3], 0u);
    EXPECT_GT (tally.counts[4], 0u); // no convergence: the initial estimate kept
    EXPECT_GT (flushed, 0);
}

TEST (DspEngineLanes, SmoothVoicingMatchesInEveryLaneThroughItsLimit)
{
    constexpr int length = 6000;
    const SolverRun run (length, 23);
    KDV7Core::Integrators<float> alone[2] {};
    KDV7Core::DriveRings<float> rings[2] {};
    KDV7Core::Integrators<StereoLanes> both { lanes::stereo (0.0f, 0.0f), lanes::stereo (0.0f, 0.0f) };
    KDV7Core::DriveRings<StereoLanes> pairRings;
    for (auto& v : pairRings.up)
        v = lanes::stereo (0.0f, 0.0f);
    for (auto& v : pairRings.down)
        v = lanes::stereo (0.0f, 0.0f);
    int limited = 0;

    for (int i = 0; i < length; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const StereoLanes u = KDV7Core::driveStage (lanes::stereo (run.x[0][n], run.x[1][n]), pairRings);
        const auto pair = KDV7Core::solveSmooth (u, run.pair (i), lanes::stereo (run.limit[0][n], run.limit[1][n]), both);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            const float driven = KDV7Core::driveStage (run.x[c][n], rings[c]);
            ASSERT_TRUE (identicalBits (driven, lanes::lane (u, ch))) << "sample " << i << ", channel " << ch;
            const auto single = KDV7Core::solveSmooth (driven, run.c[c][n], run.limit[c][n], alone[c]);
            ASSERT_TRUE (nodesMatch (single, pair, ch)) << "sample " << i << ", channel " << ch;
            ASSERT_TRUE (identicalBits (alone[c].s1, lanes::lane (both.s1, ch))) << "sample " << i << ", channel " << ch;
            ASSERT_TRUE (identicalBits (alone[c].s2, lanes::lane (both.s2, ch))) << "sample " << i << ", channel " << ch;
            limited += std::abs (alone[c].s1) == run.limit[c][n] || std::abs (alone[c].s2) == run.limit[c][n] ? 1 : 0;
        }
    }
    EXPECT_GT (limited, 0); // the overdrive bursts reached the state limit
}
#else
TEST (DspEngineLanes, ApproximationsMatchInEveryLane)
{
    GTEST_SKIP() << "no stereo lanes on this processor";
}
#endif

// The sleeping engine's wide kernels (AVX2 or AVX-512) must give what the engine's
// own arithmetic gives, or a silence would move the cutoff path it replays.
TEST (DspEngineLanes, WideCutoffMappingEqualsTheEngines)
{
    const auto wide = SilentRunKernels::mapping();
    if (wide == nullptr)
        GTEST_SKIP() << "no wide lanes on this processor";

    constexpr int size = SilentRunKernels::maxCount;
    // Exponents on and beside their integers, the compensation's bends, every clamp.
    std::vector<float> m { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 0.5f, -0.5f, 0.49999997f, 0.50000006f, 1.0f, -1.0f,
                           0.25f, 0.75f, 1.5f, -2.5f, 3.0f, -3.0f, 6.0f, -6.0f, 25.0f, -25.0f, inf, -inf, 1.0e30f, 0.1f };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> spread (-1.2f, 1.2f);
    while (m.size() < (size_t) size)
        m.push_back (spread (random));

    struct Setting
    {
        float range, resonance, depth, maxHz;
    };
    const Setting settings[] = {
        { 500.0f, 4.0f, 2.0f, 76800.0f },    // Standard at 48 kHz, the benchmarks' setting
        { 1000.0f, 1.0f, 2.0f, 17640.0f },   // through 1000 Hz and 4000 Hz exactly
        { 80.0f, 10.0f, 4.0f, 19200.0f },
        { 3000.0f, 0.5f, 0.5f, 3200.0f },    // an engine rate so low the limit is under 5000 Hz
        { 2500.0f, 7.5f, 3.25f, 4800.0f },
    };
    alignas (64) float cutoff[size], q[size], limited[size];
    alignas (64) std::uint32_t lows[size], spans[size], expectedLows[size], expectedSpans[size];
    const SilentRunKernels::MappedRun out { cutoff, q, limited, lows, spans };
    for (const auto& s : settings)
        for (const int count : { size, 37, 1 })
        {
            SCOPED_TRACE (testing::Message() << "range " << s.range << ", depth " << s.depth << ", limit " << s.maxHz << ", count " << count);
            const auto verdict = wide (m.data(), count, { s.range, s.resonance, s.depth, s.maxHz, s.resonance }, out);
            ASSERT_TRUE (verdict.finite);
            for (int i = 0; i < count; ++i)
            {
                const auto e = KDV7Core::mapControls (s.range, s.resonance, s.depth, m[(size_t) i], s.maxHz);
                ASSERT_TRUE (identicalBits (e.cutoffHz, cutoff[i])) << "m = " << m[(size_t) i];
                ASSERT_TRUE (identicalBits (e.q, q[i])) << "m = " << m[(size_t) i];
                ASSERT_TRUE (identicalBits (e.limitedHz, limited[i])) << "m = " << m[(size_t) i];
            }
            // Without bounds, the same values.
            alignas (64) float plainCutoff[size], plainQ[size], plainLimited[size];
            ASSERT_TRUE (wide (m.data(), count, { s.range, s.resonance, s.depth, s.maxHz, s.resonance },
                               { plainCutoff, plainQ, plainLimited, nullptr, nullptr })
                             .finite);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_TRUE (identicalBits (cutoff[i], plainCutoff[i])) << "m = " << m[(size_t) i];
                ASSERT_TRUE (identicalBits (q[i], plainQ[i])) << "m = " << m[(size_t) i];
                ASSERT_TRUE (identicalBits (limited[i], plainLimited[i])) << "m = " << m[(size_t) i];
            }

            // The bounds are the cutoff steps' own, and so is the verdict on them.
            EXPECT_EQ (verdict.boundsExact, SilentChangeRun::makeBounds (limited, count, expectedLows, expectedSpans));
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ (lows[i], expectedLows[i]) << "m = " << m[(size_t) i];
                ASSERT_EQ (spans[i], expectedSpans[i]) << "m = " << m[(size_t) i];
            }

            // The resonance test against every q the run made, one step either side of
            // the threshold from it, and far off: the verdict is "some test fires".
            std::vector<float> tested { -inf, quietNaN, 100.0f };
            for (int i = 0; i < count; ++i)
                for (const float offset : { 0.0f, 0.05f, -0.05f })
                    for (const float direction : { -inf, inf })
                        tested.push_back (std::nextafter (q[i] + offset, direction));
            for (const float testedQ : tested)
            {
                bool fires = false;
                for (int i = 0; i < count; ++i)
                    fires = fires || std::abs (q[i] - testedQ) > KDV7Core::resonanceChangeQ;
                ASSERT_EQ (wide (m.data(), count, { s.range, s.resonance, s.depth, s.maxHz, testedQ }, out).resonanceMoves, fires)
                    << "tested against " << testedQ;
            }
        }

    // A NaN in the run is refused (the engine's lanes take it); one past the run is not read as part of it.
    std::vector<float> withNaN (m);
    withNaN[40] = quietNaN;
    EXPECT_FALSE (wide (withNaN.data(), size, { 500.0f, 4.0f, 2.0f, 76800.0f, 4.0f }, out).finite);
    EXPECT_TRUE (wide (withNaN.data(), 40, { 500.0f, 4.0f, 2.0f, 76800.0f, 4.0f }, out).finite);
}

TEST (DspEngineLanes, WideSineEqualsTheLibrarySine)
{
    const auto wide = SilentRunKernels::sine();
    if (wide == nullptr)
        GTEST_SKIP() << "no wide lanes on this processor";

    constexpr int size = SilentRunKernels::maxCount;
    // The quadrant edges, a denormal, phases outside the cycle (the library's own), then a spread.
    std::vector<float> phases { 0.0f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.0e-40f, 1.0e-30f, 0.125f, 0.24999999f,
                                0.25000003f, 0.49999997f, 0.74999994f, -0.25f, 1.0f, 1.5f, inf, quietNaN,
                                // The phases whose sines lie closest to a float's rounding boundary, found
                                // over every float phase of the cycle (the first lies on one).
                                0.0618890226f, 0.438110977f, 2.13555566e-07f, 0.0145706087f, 2.79894848e-05f,
                                0.0314413458f, 1.12000112e-06f, 2.60290617e-05f, 1.53091605e-06f, 5.78737163e-05f,
                                6.60032265e-06f, 1.9684132e-05f };
    std::mt19937 random (11);
    std::uniform_real_distribution<float> cycle (0.0f, 1.0f);
    while (phases.size() < (size_t) size * 4096)
        phases.push_back (cycle (random));
    // An ascending sweep, as a slow oscillator gives: whole vectors in one quadrant
    // (each polynomial alone), and vectors across each quadrant edge.
    constexpr int sweep = size * 4096;
    for (int i = 0; i < sweep; ++i)
        phases.push_back (static_cast<float> (i) / static_cast<float> (sweep));

    alignas (64) float values[size];
    for (size_t start = 0; start < phases.size(); start += size)
        for (const int count : { size, 23 })
        {
            wide (phases.data() + start, values, count);
            for (int i = 0; i < count; ++i)
            {
                const float p = phases[start + (size_t) i];
                const float expected = static_cast<float> (std::sin (2.0 * 3.141592653589793 * static_cast<double> (p)));
                ASSERT_TRUE (identicalBits (expected, values[i])) << "phase " << p;
            }
        }
}

// The wide zero scan agrees with the plain one: one stray value (a -0.0, a denormal, a
// NaN) at any position, in the vector part or the tail, and any length.
TEST (DspEngineLanes, WideZeroScanEqualsThePlainOne)
{
    const auto wide = SilentRunKernels::zeroScan();
    if (wide == nullptr)
        GTEST_SKIP() << "no wide lanes on this processor";

    for (const int length : { 0, 1, 15, 16, 63, 64, 65, 127, 128, 129, 173, 512, 1000 })
    {
        std::vector<float> data ((size_t) length + 1, 0.0f);
        // A stray value just past the end must not count.
        data[(size_t) length] = 1.0f;
        ASSERT_TRUE (wide (data.data(), length)) << length;
        for (int at = 0; at < length; ++at)
            for (const float stray : { -0.0f, 1.0e-45f, quietNaN })
            {
                data[(size_t) at] = stray;
                ASSERT_EQ (wide (data.data(), length), onlyPositiveZeros (data.data(), length)) << length << " at " << at;
                ASSERT_FALSE (wide (data.data(), length)) << length << " at " << at;
                data[(size_t) at] = 0.0f;
            }
    }
}

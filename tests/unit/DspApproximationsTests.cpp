#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/Approximations.h"

using namespace ostrel;

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Reference xorshift on 64-bit arithmetic, masked, so a wrong shift width or
// a signed shift in the engine would show.
std::uint32_t referenceXorshift (std::uint64_t s)
{
    constexpr std::uint64_t mask = 0xFFFFFFFFull;
    s = (s ^ (s << 13)) & mask;
    s = (s ^ (s >> 17)) & mask;
    s = (s ^ (s << 5)) & mask;
    return static_cast<std::uint32_t> (s);
}
} // namespace

TEST (DspApproximations, PadeTanhAtItsStatedPoints)
{
    struct Case { float in; double expected; };
    const Case cases[] = {
        { 0.0f, 0.0 },
        { 1.0f, 28.0 / 36.0 },
        { 3.0f, 1.0 },
        { -3.0f, -1.0 },
        { 4.0f, 172.0 / 171.0 },
        { 50.0f, 172.0 / 171.0 },   // clamped input
        { -1.0e9f, -172.0 / 171.0 },
        { 0.5f, 0.5 * 27.25 / 29.25 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (padeTanh (c.in), c.expected, 1.0e-6) << "v = " << c.in;

    // Unit slope at zero.
    EXPECT_NEAR (padeTanh (1.0e-4f) / 1.0e-4f, 1.0, 1.0e-6);
}

TEST (DspApproximations, OtaGainHasUnitSlopeAndSaturates)
{
    EXPECT_NEAR (otaGain (1.0e-4f) / 1.0e-4f, 1.0, 2.0e-6);
    EXPECT_NEAR (otaGain (1000.0f), 1.6083498 * 172.0 / 171.0, 1.0e-6);
    EXPECT_NEAR (otaGain (-1000.0f), -1.6083498 * 172.0 / 171.0, 1.0e-6);
    EXPECT_FLOAT_EQ (otaGain (0.7f), -otaGain (-0.7f));
}

TEST (DspApproximations, PrewarpGainByModelWithClamps)
{
    // Authentic: the rational tangent on the float angle; at w = 1 it is 841/540.
    EXPECT_NEAR (rationalTan (1.0f), 841.0 / 540.0, 1.0e-6);

    struct Case { float fc; double fs; int model; double expected; };
    const auto rational = [] (double w) { return w * (945.0 - 105.0 * w * w + std::pow (w, 4.0)) / (945.0 - 420.0 * w * w + 15.0 * std::pow (w, 4.0)); };
    const double pi = 3.141592653589793;
    const Case cases[] = {
        { 1000.0f, 48000.0, 0, rational (pi * 1000.0 / 48000.0) },
        { 1000.0f, 48000.0, 1, std::tan (pi * 1000.0 / 48000.0) },
        { 3000.0f, 8000.0, 0, rational (pi * 3000.0 / 8000.0) },
        { 3000.0f, 8000.0, 1, std::tan (pi * 3000.0 / 8000.0) },
        { 0.001f, 48000.0, 1, 0.0001 },     // lower clamp
        { 23990.0f, 48000.0, 1, 4.0 },      // upper clamp near Nyquist
    };
    for (const auto& c : cases)
        EXPECT_NEAR (prewarpGain (c.fc, c.fs, c.model), c.expected, 2.0e-6 * std::max (1.0, c.expected))
            << c.fc << " Hz at " << c.fs << ", model " << c.model;

    // The rational tangent is close to tan, but the voicings must still differ near 0.4 x rate.
    EXPECT_GT (std::abs (prewarpGain (3000.0f, 8000.0, 0) - prewarpGain (3000.0f, 8000.0, 1)), 1.5e-6f);
}

TEST (DspApproximations, CubicPowerOfTwo)
{
    // Exact at integers (the polynomial is 1 at f = 0).
    for (int n = -10; n <= 10; ++n)
        EXPECT_EQ (exp2Cubic (static_cast<float> (n)), static_cast<float> (std::ldexp (1.0, n))) << n;

    // Against the stated polynomial evaluated independently, including negative
    // fractional exponents where floor differs from truncation.
    const float points[] = { 0.5f, -0.5f, -0.25f, 2.75f, -9.9f, 9.99f, 1.0e-7f, -1.0e-7f };
    for (float e : points)
    {
        const double n = std::floor (static_cast<double> (e));
        const double f = static_cast<double> (e) - n;
        const double p = ((0.055504 * f + 0.240226) * f + 0.693147) * f + 1.0;
        EXPECT_NEAR (exp2Cubic (e), std::ldexp (p, static_cast<int> (n)), 1.0e-6 * std::ldexp (1.0, static_cast<int> (n))) << e;
    }

    // A truncated series: within 0.6 % of the true power of two, worst just below
    // each integer, where it reaches only 1.98888 of the next octave's 2.
    for (float e = -10.0f; e <= 10.0f; e += 0.01f)
        EXPECT_NEAR (exp2Cubic (e) / std::exp2 (e), 1.0, 0.006) << e;
}

TEST (DspApproximations, FastSqrtAndBitLog)
{
    const float values[] = { 1.0e-6f, 0.25f, 1.0f, 2.0f, 10.0f, 1000.0f, 123456.0f };
    for (float w : values)
        EXPECT_NEAR (fastSqrt (w) / std::sqrt (w), 1.0, 1.0e-5) << w;

    // The bit-level logarithm from the stated formula, evaluated independently.
    const float logPoints[] = { 1.0f, 0.5f, 0.01f, 0.999f, 1.0e-6f };
    for (float v : logPoints)
    {
        const double expected = (static_cast<double> (bitsOf (v)) / 8388608.0 - 126.94269561767578) * 0.6931471824645996;
        EXPECT_NEAR (bitLog (v), expected, 1.0e-5 * std::max (1.0, std::abs (expected))) << v;
        EXPECT_NEAR (bitLog (v), std::log (v), 0.06) << v; // it is a coarse logarithm
    }
}

TEST (DspApproximations, XorshiftAndUniformMapping)
{
    EXPECT_EQ (xorshift32 (1u), 270369u);
    const std::uint32_t seeds[] = { 1u, 2463534242u, 0x80000000u, 0xFFFFFFFFu, 12345u };
    for (auto s : seeds)
        EXPECT_EQ (xorshift32 (s), referenceXorshift (s)) << s;

    EXPECT_EQ (uniformFromBits (0u), -1.0f);
    EXPECT_EQ (uniformFromBits (0x80000000u), 0.0f);
    EXPECT_EQ (uniformFromBits (0xFFFFFFFFu), 1.0f); // nearest float of 2^32 - 1 is 2^32
    EXPECT_NEAR (uniformFromBits (0x40000000u), -0.5f, 1.0e-7);
}

TEST (DspApproximations, ParabolicSine)
{
    struct Case { float p; float expected; };
    const Case cases[] = { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 0.5f, 0.0f }, { 0.75f, -1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (parabolicSine (c.p), c.expected, 1.0e-6) << c.p;

    double worst = 0.0;
    for (int i = 0; i < 4096; ++i)
    {
        const float p = static_cast<float> (i) / 4096.0f;
        worst = std::max (worst, std::abs (parabolicSine (p) - std::sin (2.0 * 3.141592653589793 * p)));
    }
    EXPECT_LT (worst, 0.0011);
    EXPECT_GT (worst, 1.0e-4); // an approximation, not the library sine
}

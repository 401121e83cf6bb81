#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "EngineLanes.h"

// The cheap approximations are part of the sound: the engine must use these,
// not their library counterparts, wherever they appear.

namespace ostrel
{
inline constexpr float kSqrt30 = 5.4772257804870605f;
inline constexpr float kPi = 3.14159265358979323846f;

inline float clampf (float v, float lo, float hi) noexcept
{
    return lanes::clamp (v, lo, hi);
}

inline constexpr float tanhInputLimit = 4.0f;
// Past the limit the rational is held at its value there, 172/171.
inline constexpr float tanhCeiling = (4.0f * (27.0f + 4.0f * 4.0f)) / (27.0f + 9.0f * (4.0f * 4.0f));
// The transconductance curve: input scaled into the rational tanh and the output
// scaled back so the slope at zero is one.
inline constexpr float otaInputScale = 0.6217553f;
inline constexpr float otaOutputScale = 1.6083498f;

// Rational tanh; ends at 172/171 at the clamp instead of 1. The limit test runs beside
// the rational instead of clamping ahead of it, which keeps it off a solver's chain;
// the result is the clamped rational's, bit for bit.
template <typename V>
OSTREL_LANE_INLINE V padeTanh (V v) noexcept
{
    using lanes::constant;
    const V v2 = v * v;
    const V rational = v * (constant<V> (27.0f) + v2) / (constant<V> (27.0f) + constant<V> (9.0f) * v2);
    return lanes::select (lanes::absolute (v) > constant<V> (tanhInputLimit),
                          lanes::withSignOf (constant<V> (tanhCeiling), v), rational);
}

template <typename V>
struct OtaOutput
{
    V shape;   // the rational tanh of the scaled input, for the solver's slope
    V current; // otaGain
};

template <typename V>
OSTREL_LANE_INLINE OtaOutput<V> otaResponse (V v) noexcept
{
    const V shape = padeTanh (lanes::constant<V> (otaInputScale) * v);
    return { shape, lanes::constant<V> (otaOutputScale) * shape };
}

// Transconductance curve with unit slope at zero.
template <typename V>
OSTREL_LANE_INLINE V otaGain (V v) noexcept
{
    return otaResponse (v).current;
}

// Rational tangent for the Authentic voicing.
inline float rationalTan (float w) noexcept
{
    const float w2 = w * w;
    const float w4 = w2 * w2;
    return w * (945.0f - 105.0f * w2 + w4) / (945.0f - 420.0f * w2 + 15.0f * w4);
}

inline float clampPrewarp (float g) noexcept
{
    return clampf (g, 0.0001f, 4.0f);
}

// Integrator gain for the per-sample path: angle and tangent in float.
inline float prewarpGain (float cutoffHz, double sampleRate, int otaModel) noexcept
{
    const float w = kPi * cutoffHz / static_cast<float> (sampleRate);
    const float g = otaModel == 0 ? rationalTan (w) : std::tan (w);
    return clampPrewarp (g);
}

// Integrator gain for preparation and resonance changes: angle and tangent in double.
inline float prewarpGainPrecise (double angle, int otaModel) noexcept
{
    const float g = otaModel == 0 ? rationalTan (static_cast<float> (angle))
                                  : static_cast<float> (std::tan (angle));
    return clampPrewarp (g);
}

// Cubic 2^e for e already within [-10, 10].
template <typename V>
OSTREL_LANE_INLINE V exp2Cubic (V e) noexcept
{
    using lanes::constant;
    V f;
    const V scale = lanes::powerOfTwoFloor (e, f);
    const V p = ((constant<V> (0.055504001677036285f) * f + constant<V> (0.24022600054740906f)) * f
                 + constant<V> (0.6931470036506653f)) * f + constant<V> (1.0f);
    return p * scale;
}

inline std::uint32_t floatBits (float v) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Equal in every bit: -0.0 and +0.0 differ, a NaN equals its own bits.
inline bool sameBits (float a, float b) noexcept { return floatBits (a) == floatBits (b); }

inline float floatFromBits (std::uint32_t b) noexcept
{
    float v;
    std::memcpy (&v, &b, sizeof v);
    return v;
}

// Bit-level inverse square root with two Newton steps, times w. Callers use 0 for w <= 0.
inline float fastSqrt (float w) noexcept
{
    float y = floatFromBits (0x5F3759DFu - (floatBits (w) >> 1));
    y = y * (1.5f - 0.5f * w * y * y);
    y = y * (1.5f - 0.5f * w * y * y);
    return w * y;
}

// Natural logarithm read off the float's bit pattern.
inline float bitLog (float v) noexcept
{
    return (static_cast<float> (floatBits (v)) * 1.1920928955078125e-07f - 126.94269561767578f) * 0.6931471824645996f;
}

inline std::uint32_t xorshift32 (std::uint32_t s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Maps a generator output onto [-1, 1].
inline float uniformFromBits (std::uint32_t r) noexcept
{
    return 2.0f * (static_cast<float> (r) * 2.3283064365386963e-10f) - 1.0f;
}

// Polynomial sin(2*pi*p) for 0 <= p < 1, error below about 0.001.
template <typename V>
OSTREL_LANE_INLINE V parabolicSine (V p) noexcept
{
    using lanes::constant;
    const V twoP = constant<V> (2.0f) * p;
    const V t = lanes::select (twoP <= constant<V> (1.0f), twoP, constant<V> (2.0f) - twoP);
    const V h = constant<V> (4.0f) * t * (constant<V> (1.0f) - t);
    const V s = lanes::select (p > constant<V> (0.5f), -h, h);
    return s + constant<V> (0.225f) * s * (h - constant<V> (1.0f));
}

inline float fractionalPart (float v) noexcept
{
    return v - std::floor (v);
}
} // namespace ostrel

#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// The engine's routines are written once over a lane type: plain float for one
// channel, or StereoLanes for both channels of a stereo pair side by side (lanes 0
// and 1; lanes 2 and 3 carry inert values). The operations below are the only ones
// those routines use, with the same IEEE result per lane for both types, so a lane of
// the pair equals the float run bit for bit.
//
// The pair is SSE2 only (every x86-64 has it) and never contracts a multiply and an
// add into one rounding.

#if defined(__SSE2__) || defined(_M_X64)
 #include <xsimd/xsimd.hpp>
 #define OSTREL_STEREO_LANES 1
#else
 #define OSTREL_STEREO_LANES 0
#endif

// The lane routines sit on the solver's per-sample chain; a call there would send the
// state through memory.
#if defined(__GNUC__)
 #define OSTREL_LANE_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define OSTREL_LANE_INLINE __forceinline
#else
 #define OSTREL_LANE_INLINE inline
#endif

namespace ostrel::lanes
{
// ---- one channel -------------------------------------------------------------

OSTREL_LANE_INLINE float broadcast (float v, float) noexcept { return v; }
OSTREL_LANE_INLINE float select (bool m, float whenSet, float otherwise) noexcept { return m ? whenSet : otherwise; }
OSTREL_LANE_INLINE float absolute (float v) noexcept { return std::abs (v); }
// v < lo ? lo : (v > hi ? hi : v); a NaN v passes, and so does any v when lo and hi are NaN.
OSTREL_LANE_INLINE float clamp (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
// The magnitude of m with the sign of v.
OSTREL_LANE_INLINE float withSignOf (float m, float v) noexcept { return std::copysign (m, v); }

OSTREL_LANE_INLINE bool notLanes (bool m) noexcept { return ! m; }
OSTREL_LANE_INLINE bool bothLanes (bool a, bool b) noexcept { return a && b; }
OSTREL_LANE_INLINE bool eitherLanes (bool a, bool b) noexcept { return a || b; }
OSTREL_LANE_INLINE bool anyActive (bool m) noexcept { return m; }
OSTREL_LANE_INLINE bool allActive (bool m) noexcept { return m; }
// Every active lane set in m is also set in covering.
OSTREL_LANE_INLINE bool covers (bool covering, bool m) noexcept { return covering || ! m; }

// floor(e) for the small finite e of the cubic exponential, as 2^floor(e) and e - floor(e).
OSTREL_LANE_INLINE float powerOfTwoFloor (float e, float& fraction) noexcept
{
    const int truncated = static_cast<int> (e);
    const int n = e < static_cast<float> (truncated) ? truncated - 1 : truncated;
    fraction = e - static_cast<float> (n);
    const std::uint32_t bits = static_cast<std::uint32_t> (n + 127) << 23;
    float r;
    std::memcpy (&r, &bits, sizeof r);
    return r;
}

OSTREL_LANE_INLINE void store (float v, float* out) noexcept { *out = v; }
OSTREL_LANE_INLINE float lane (float v, int) noexcept { return v; }

#if OSTREL_STEREO_LANES
// ---- a stereo pair -----------------------------------------------------------

using StereoLanes = xsimd::batch<float, xsimd::sse2>;
using StereoMask = xsimd::batch_bool<float, xsimd::sse2>;
using StereoInts = xsimd::batch<std::int32_t, xsimd::sse2>;

OSTREL_LANE_INLINE StereoLanes broadcast (float v, StereoLanes) noexcept { return StereoLanes (v); }
OSTREL_LANE_INLINE StereoLanes select (StereoMask m, StereoLanes whenSet, StereoLanes otherwise) noexcept { return xsimd::select (m, whenSet, otherwise); }
OSTREL_LANE_INLINE StereoLanes absolute (StereoLanes v) noexcept { return xsimd::abs (v); }
// The minimum's second operand wins when unordered, so NaNs pass as in the float clamp.
OSTREL_LANE_INLINE StereoLanes clamp (StereoLanes v, StereoLanes lo, StereoLanes hi) noexcept { return xsimd::max (lo, xsimd::min (hi, v)); }
OSTREL_LANE_INLINE StereoLanes withSignOf (StereoLanes m, StereoLanes v) noexcept
{
    const StereoLanes sign (-0.0f);
    return (m & ~sign) | (v & sign);
}

OSTREL_LANE_INLINE StereoMask activeLanes() noexcept { return StereoMask ({ true, true, false, false }); }
OSTREL_LANE_INLINE StereoMask notLanes (StereoMask m) noexcept { return ~m; }
OSTREL_LANE_INLINE StereoMask bothLanes (StereoMask a, StereoMask b) noexcept { return a & b; }
OSTREL_LANE_INLINE StereoMask eitherLanes (StereoMask a, StereoMask b) noexcept { return a | b; }
OSTREL_LANE_INLINE bool anyActive (StereoMask m) noexcept { return xsimd::any (m & activeLanes()); }
OSTREL_LANE_INLINE bool allActive (StereoMask m) noexcept { return ! anyActive (~m); }
OSTREL_LANE_INLINE bool covers (StereoMask covering, StereoMask m) noexcept { return ! anyActive (m & ~covering); }

OSTREL_LANE_INLINE StereoLanes powerOfTwoFloor (StereoLanes e, StereoLanes& fraction) noexcept
{
    const StereoInts truncated = xsimd::batch_cast<std::int32_t> (e);
    const StereoMask below = e < xsimd::batch_cast<float> (truncated);
    // The mask is -1 where below.
    const StereoInts n = truncated + xsimd::bitwise_cast<StereoInts> (xsimd::bitwise_cast (below));
    fraction = e - xsimd::batch_cast<float> (n);
    return xsimd::bitwise_cast<StereoLanes> ((n + StereoInts (127)) << 23);
}

// Channel 0 in lane 0, channel 1 in lane 1, the other lanes inert.
OSTREL_LANE_INLINE StereoLanes stereo (float left, float right) noexcept { return StereoLanes ({ left, right, 0.0f, 0.0f }); }

OSTREL_LANE_INLINE void store (StereoLanes v, float* out) noexcept { v.store_aligned (out); }
OSTREL_LANE_INLINE float lane (StereoLanes v, int i) noexcept
{
    alignas (16) float out[4];
    v.store_aligned (out);
    return out[i];
}
#endif

// Broadcast a constant into the lane type of V.
template <typename V>
OSTREL_LANE_INLINE V constant (float v) noexcept
{
    return broadcast (v, V {});
}
} // namespace ostrel::lanes

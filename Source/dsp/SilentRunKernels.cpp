// This file is compiled once per instruction set (Highway's foreach_target
// includes it again for each); the choice among them is made in the HWY_ONCE
// part. It must be compiled with -ffp-contract=off: a fused multiply-add would
// round differently from the engine's separate multiply and add.

#include "SilentRunKernels.h"
#include "SilentChangeRun.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Only the wide sets: below AVX2 the engine's own 128-bit lanes are as wide.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/SilentRunKernels.cpp" // found through the Source include path
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ostrel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// max (lo, min (hi, v)) with the instructions' operand order, as the engine's clamp.
template <class V>
HWY_INLINE V clampLanes (V v, V lo, V hi)
{
    return hn::Max (lo, hn::Min (hi, v));
}

// What mapRun keeps across its vectors.
template <class D>
struct MapState
{
    hn::Mask<D> finite, moves;
};

// One vector of mapRun from m + i; a tail vector leaves the lanes past the run out
// of the verdict (they may hold anything).
template <bool tail, bool bounds, class D>
HWY_INLINE void mapVector (D d, const float* HWY_RESTRICT m, int i, int count, const SilentRunKernels::MappingSettings& s,
                           const SilentRunKernels::MappedRun& out, MapState<D>& state)
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    const auto minHz = hn::Set (d, 20.0f);
    const auto mv = hn::LoadU (d, m + i);
    auto finite = hn::Eq (mv, mv);
    if constexpr (tail)
        finite = hn::Or (finite, hn::Not (hn::FirstN (d, static_cast<size_t> (count - i))));
    state.finite = hn::And (state.finite, finite);
    const auto e = clampLanes (hn::Mul (hn::Set (d, s.depthOctaves), mv), hn::Set (d, -10.0f), hn::Set (d, 10.0f));

    // The floor the engine's truncation and step down give; e - float (n), as there,
    // keeps a -0.0's sign.
    const auto n = hn::ConvertTo (di, hn::Floor (e));
    const auto f = hn::Sub (e, hn::ConvertTo (d, n));
    const auto scale = hn::BitCast (d, hn::ShiftLeft<23> (hn::Add (n, hn::Set (di, 127))));
    const auto p = hn::Add (hn::Mul (hn::Add (hn::Mul (hn::Add (hn::Mul (hn::Set (d, 0.055504001677036285f), f),
                                                                 hn::Set (d, 0.24022600054740906f)),
                                                         f),
                                                 hn::Set (d, 0.6931470036506653f)),
                                         f),
                                 hn::Set (d, 1.0f));
    const auto fc = clampLanes (hn::Mul (hn::Set (d, s.rangeHz), hn::Mul (p, scale)), minHz,
                                hn::Set (d, s.maxHz < 5000.0f ? s.maxHz : 5000.0f));

    const auto resonance = hn::Set (d, s.resonance);
    const auto easing = hn::Add (hn::Set (d, 1.0f),
                                 hn::Mul (hn::Div (hn::Sub (fc, hn::Set (d, 1000.0f)), hn::Set (d, 3000.0f)), hn::Set (d, -0.4f)));
    const auto eased = hn::IfThenElse (hn::Gt (fc, hn::Set (d, 1000.0f)), hn::Mul (resonance, easing), resonance);
    const auto compensated = hn::IfThenElse (hn::Ge (fc, hn::Set (d, 4000.0f)), hn::Mul (resonance, hn::Set (d, 0.6f)), eased);
    const auto q = clampLanes (compensated, hn::Set (d, 0.5f), hn::Set (d, 10.0f));
    const auto limited = clampLanes (fc, minHz, hn::Set (d, s.maxHz));

    hn::StoreU (fc, d, out.cutoffHz + i);
    hn::StoreU (q, d, out.q + i);
    hn::StoreU (limited, d, out.limitedHz + i);
    if constexpr (! bounds)
        return;

    auto moves = hn::Gt (hn::Abs (hn::Sub (q, hn::Set (d, s.testedQ))), hn::Set (d, SilentRunKernels::resonanceChangeQ));
    if constexpr (tail)
        moves = hn::And (moves, hn::FirstN (d, static_cast<size_t> (count - i)));
    state.moves = hn::Or (state.moves, moves);
    const auto low = hn::BitCast (du, hn::Sub (limited, hn::Set (d, SilentChangeRun::changeHz)));
    const auto high = hn::BitCast (du, hn::Add (limited, hn::Set (d, SilentChangeRun::changeHz)));
    hn::StoreU (low, du, out.lows + i);
    hn::StoreU (hn::Sub (high, low), du, out.spans + i);
}

// Mirrors KDV7Core::mapControls and exp2Cubic, operation for operation, then the
// resonance test's comparison and SilentChangeRun::makeBounds on the results.
SilentRunKernels::MappingVerdict mapRun (const float* HWY_RESTRICT m, int count, const SilentRunKernels::MappingSettings& s,
                                         const SilentRunKernels::MappedRun& out)
{
    const hn::ScalableTag<float> d;
    const int width = static_cast<int> (hn::Lanes (d));
    MapState<hn::ScalableTag<float>> state { hn::Not (hn::FirstN (d, 0)), hn::FirstN (d, 0) };
    const auto run = [&] (auto bounds) {
        int i = 0;
        for (; i + width <= count; i += width)
            mapVector<false, bounds.value> (d, m, i, count, s, out, state);
        if (i < count)
            mapVector<true, bounds.value> (d, m, i, count, s, out, state);
    };
    if (out.lows != nullptr)
        run (std::true_type {});
    else
        run (std::false_type {});
    // With a finite range, depth and m, the clamps keep every limited cutoff in
    // [20, 5000] Hz, where the bounds are exact.
    const bool exact = std::isfinite (s.rangeHz) && std::isfinite (s.depthOctaves);
    static_assert (SilentChangeRun::minHz <= 20.0f && 5000.0f <= SilentChangeRun::maxHz);
    return { hn::AllTrue (d, state.finite), ! hn::AllFalse (d, state.moves), exact };
}

// The oscillator's 128-bit sine run, with fused steps after the quadrant: a double sine
// accurate to far below a float's rounding step gives the float the library's rounds
// to, unless it lies within that accuracy of a rounding boundary; those samples, and
// phases outside [0, 1), take the library sine itself. Checked over every float phase
// in [0, 1), in both instruction sets: no difference.
void sineRun (const float* HWY_RESTRICT phases, float* HWY_RESTRICT values, int count)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype (dd)> df;
    constexpr double p1 = 1.57079632673412561417e+00, p2 = 6.07710050630396597660e-11, p3 = 2.02226624871116645580e-21,
                     p3t = 8.47842766036889956997e-32;
    constexpr double roundingShift = 6755399441055744.0;
    constexpr double margin = 9.094947017729282e-13; // 2^-40
    const auto c = [dd] (double v) { return hn::Set (dd, v); };
    const int width = static_cast<int> (hn::Lanes (dd));

    for (int i = 0; i < count; i += width)
    {
        const auto given = hn::LoadU (df, phases + i);
        const auto p = hn::PromoteTo (dd, given);
        const auto x = hn::Mul (c (2.0 * 3.141592653589793), p);
        const auto shifted = hn::Add (hn::Mul (x, c (0.6366197723675814)), c (roundingShift));
        const auto n = hn::Sub (shifted, c (roundingShift));
        // From here on only the value's distance from the float it rounds to matters (the
        // margin below covers it), so fused steps do: fewer of them, and no less accurate.
        const auto r = hn::NegMulAdd (n, c (p3t), hn::NegMulAdd (n, c (p3), hn::NegMulAdd (n, c (p2), hn::NegMulAdd (n, c (p1), x))));
        const auto z = hn::Mul (r, r);
        const auto sinePart = [&] {
            auto poly = hn::MulAdd (z, c (1.58969099521155010221e-10), c (-2.50507602534068634195e-08));
            poly = hn::MulAdd (z, poly, c (2.75573137070700676789e-06));
            poly = hn::MulAdd (z, poly, c (-1.98412698298579493134e-04));
            poly = hn::MulAdd (z, poly, c (8.33333333332248946124e-03));
            poly = hn::MulAdd (z, poly, c (-1.66666666666666324348e-01));
            return hn::MulAdd (hn::Mul (r, z), poly, r);
        };
        const auto cosinePart = [&] {
            auto poly = hn::MulAdd (z, c (-1.13596475577881948265e-11), c (2.08757232129817482790e-09));
            poly = hn::MulAdd (z, poly, c (-2.75573143513906633035e-07));
            poly = hn::MulAdd (z, poly, c (2.48015872894767294178e-05));
            poly = hn::MulAdd (z, poly, c (-1.38888888888741095749e-03));
            poly = hn::MulAdd (z, poly, c (4.16666666666666019037e-02));
            return hn::MulAdd (hn::Mul (z, z), poly, hn::NegMulAdd (c (0.5), z, c (1.0)));
        };

        const auto odd = hn::Or (hn::Eq (n, c (1.0)), hn::Eq (n, c (3.0)));
        const auto lower = hn::Or (hn::Eq (n, c (2.0)), hn::Eq (n, c (3.0)));
        // A slow oscillator's vector nearly always lies in one quadrant: one polynomial
        // then does, and each lane's value is the one the select would have taken.
        auto v = hn::AllFalse (dd, odd) ? sinePart() : hn::AllTrue (dd, odd) ? cosinePart() : hn::IfThenElse (odd, cosinePart(), sinePart());
        v = hn::IfThenElse (lower, hn::Neg (v), v);
        const auto m = hn::Mul (hn::Abs (v), c (margin));

        const auto f = hn::DemoteTo (df, v);
        const auto below = hn::DemoteTo (df, hn::Sub (v, m));
        const auto above = hn::DemoteTo (df, hn::Add (v, m));
        const auto decided = hn::And (hn::And (hn::Eq (below, f), hn::Eq (above, f)),
                                      hn::And (hn::Ge (given, hn::Zero (df)), hn::Lt (given, hn::Set (df, 1.0f))));
        hn::StoreU (f, df, values + i);
        if (! hn::AllTrue (df, decided))
        {
            const hn::RebindToSigned<decltype (df)> di;
            alignas (64) std::int32_t settled[hn::MaxLanes (df)];
            hn::Store (hn::BitCast (di, hn::VecFromMask (df, decided)), di, settled);
            for (int lane = 0; lane < width && i + lane < count; ++lane)
                if (settled[lane] == 0)
                    values[i + lane] = static_cast<float> (std::sin (2.0 * 3.141592653589793 * static_cast<double> (phases[i + lane])));
        }
    }
}
// ExactZeros' onlyPositiveZeros in wide lanes: a block's bits ORed together, several
// vectors per test, stopping within the first block that is not all +0.0.
bool zeroScan (const float* HWY_RESTRICT data, int count)
{
    const hn::ScalableTag<std::uint32_t> d;
    const int width = static_cast<int> (hn::Lanes (d));
    const auto* bits = reinterpret_cast<const std::uint32_t*> (data);
    int i = 0;
    for (; i + 4 * width <= count; i += 4 * width)
    {
        const auto any = hn::Or (hn::Or (hn::LoadU (d, bits + i), hn::LoadU (d, bits + i + width)),
                                 hn::Or (hn::LoadU (d, bits + i + 2 * width), hn::LoadU (d, bits + i + 3 * width)));
        if (! hn::AllTrue (d, hn::Eq (any, hn::Zero (d))))
            return false;
    }
    std::uint32_t rest = 0;
    for (; i < count; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, data + i, sizeof b);
        rest |= b;
    }
    return rest == 0;
}
} // namespace HWY_NAMESPACE
} // namespace ostrel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// The builds above are chosen among once, by what the processor has.
namespace ostrel
{
namespace
{
struct Chosen
{
    SilentRunKernels::MapFunction mapping = nullptr;
    SilentRunKernels::SineFunction sine = nullptr;
    SilentRunKernels::ZeroScanFunction zeroScan = nullptr;
};

Chosen choose() noexcept
{
#if HWY_ARCH_X86 && defined(__GNUC__)
    __builtin_cpu_init();
    // Everything each build may use; the checks include the OS saving the registers.
    const bool avx2 = __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("bmi")
                      && __builtin_cpu_supports ("bmi2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("sse4.2")
                      && __builtin_cpu_supports ("pclmul") && __builtin_cpu_supports ("aes");
 #if HWY_TARGETS & HWY_AVX3
    if (avx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") && __builtin_cpu_supports ("avx512dq")
        && __builtin_cpu_supports ("avx512bw"))
        return { N_AVX3::mapRun, N_AVX3::sineRun, N_AVX3::zeroScan };
 #endif
 #if HWY_TARGETS & HWY_AVX2
    if (avx2)
        return { N_AVX2::mapRun, N_AVX2::sineRun, N_AVX2::zeroScan };
 #endif
#endif
    return {};
}

// Chosen when the library loads, so the audio thread never waits on a first-use guard.
const Chosen chosen = choose();
} // namespace

SilentRunKernels::MapFunction SilentRunKernels::mapping() noexcept { return chosen.mapping; }
SilentRunKernels::SineFunction SilentRunKernels::sine() noexcept { return chosen.sine; }
SilentRunKernels::ZeroScanFunction SilentRunKernels::zeroScan() noexcept { return chosen.zeroScan; }
} // namespace ostrel

#endif // HWY_ONCE

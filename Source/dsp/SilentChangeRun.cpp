/*
 * Builds the integer bounds that the branchless change test compares bits with, one pair per
 * cutoff: four cutoffs at a time in SIMD lanes when enabled, the rest one by one. It reports
 * whether every cutoff lies in range.
 */
#include "SilentChangeRun.h"

#include "EngineLanes.h"

namespace ostrel
{
bool SilentChangeRun::makeBounds (const float* limitedHz, int count, std::uint32_t* lows, std::uint32_t* spans) noexcept
{
    int i = 0;
    bool inRange = true;
#if OSTREL_STEREO_LANES
    using Lanes = lanes::StereoLanes;
    using Ints = xsimd::batch<std::uint32_t, xsimd::sse2>;
    // Starts as an all-true mask, then each chunk ANDs in its cutoffs' range tests.
    auto within = Lanes (minHz) <= Lanes (maxHz);
    for (; i + 4 <= count; i += 4)
    {
        const auto c = Lanes::load_unaligned (limitedHz + i);
        within = within & (c >= Lanes (minHz)) & (c <= Lanes (maxHz));
        const auto low = xsimd::bitwise_cast<Ints> (c - Lanes (changeHz));
        const auto high = xsimd::bitwise_cast<Ints> (c + Lanes (changeHz));
        low.store_unaligned (lows + i);
        // Unsigned subtraction of the bit patterns, valid because positive floats order as their
        // bits do.
        Ints (high - low).store_unaligned (spans + i);
    }
    inRange = xsimd::all (within);
#endif
    for (; i < count; ++i)
    {
        const float c = limitedHz[i];
        // A NaN fails both comparisons and clears inRange.
        inRange = inRange && c >= minHz && c <= maxHz;
        const float low = c - changeHz, high = c + changeHz;
        std::uint32_t lowBits, highBits;
        std::memcpy (&lowBits, &low, sizeof lowBits);
        std::memcpy (&highBits, &high, sizeof highBits);
        lows[i] = lowBits;
        spans[i] = highBits - lowBits;
    }
    return inRange;
}
} // namespace ostrel

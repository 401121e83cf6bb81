#pragma once

#include <cstdint>
#include <cstring>

namespace ostrel
{
// Exact silence is +0.0 in every bit. A -0.0 counts as signal: it can reach the
// output as -0.0, which silence processed in full would not give.
inline bool isPositiveZero (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits == 0;
}

// Stops within the first run of samples that is not all +0.0: signal usually shows
// at once. A run's bits are ORed together without a branch per sample, so the scan
// of a silent block goes several samples per instruction.
inline bool onlyPositiveZeros (const float* data, int count) noexcept
{
    constexpr int run = 32;
    int i = 0;
    for (; i + run <= count; i += run)
    {
        std::uint32_t any[run];
        std::memcpy (any, data + i, sizeof any);
        std::uint32_t bits = 0;
        for (const auto b : any)
            bits |= b;
        if (bits != 0)
            return false;
    }
    for (; i < count; ++i)
        if (! isPositiveZero (data[i]))
            return false;
    return true;
}

// How many samples at the end of data are +0.0.
inline int trailingPositiveZeros (const float* data, int count) noexcept
{
    int n = 0;
    while (n < count && isPositiveZero (data[count - 1 - n]))
        ++n;
    return n;
}
} // namespace ostrel

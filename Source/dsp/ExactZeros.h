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

// Stops at the first sample that is not +0.0: signal usually shows at once.
inline bool onlyPositiveZeros (const float* data, int count) noexcept
{
    for (int i = 0; i < count; ++i)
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

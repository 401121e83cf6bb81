#pragma once

#include <array>
#include <cmath>

namespace ostrel
{

struct EqualPowerWeights
{
    float cosWeight; // old / dry signal
    float sinWeight; // new / wet signal
};

namespace detail
{
    struct EqualPowerTable
    {
        static constexpr int size = 1024;
        std::array<float, size> cosines {};
        std::array<float, size> sines {};

        EqualPowerTable() noexcept
        {
            constexpr double quarterTurn = 1.5707963267948966;
            for (int i = 0; i < size; ++i)
            {
                const double theta = ((double) i / (double) (size - 1)) * quarterTurn;
                cosines[(size_t) i] = (float) std::cos (theta);
                sines[(size_t) i]   = (float) std::sin (theta);
            }
        }
    };

    // A function-local static in an inline function: one table for the whole
    // program, built once under the language's thread-safe initialisation.
    inline const EqualPowerTable& equalPowerTable() noexcept
    {
        static const EqualPowerTable table;
        return table;
    }
} // namespace detail

// Equal-power weights for a crossfade position t in [0, 1]: cos/sin of t·π/2,
// read from the table so the per-sample loops never call trigonometry.
inline EqualPowerWeights equalPowerLerp (float t) noexcept
{
    const auto& table = detail::equalPowerTable();
    constexpr int last = detail::EqualPowerTable::size - 1;

    // Written so that NaN lands on 0 rather than on an undefined index.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;

    const float x = (float) last * t;
    const int i = (int) x;
    const int j = i + 1 < last ? i + 1 : last;
    const float f = x - (float) i;

    const float c0 = table.cosines[(size_t) i], c1 = table.cosines[(size_t) j];
    const float s0 = table.sines[(size_t) i],   s1 = table.sines[(size_t) j];
    return { c0 + f * (c1 - c0), s0 + f * (s1 - s0) };
}

} // namespace ostrel

#pragma once

#include <cstdint>
#include <cstring>

namespace ostrel
{
// The cutoff change test over a silent run, one sample per step and without a branch:
// a step costs the same whether the cutoff moves or not, so the steps can sit in the
// oscillator's smoothing loop, whose serial chain leaves the processor mostly idle,
// instead of mispredicting on every change after it. Valid for a run in which the
// resonance test cannot fire (the caller checks): then the cutoff test alone moves
// anything.
//
// The test |c - last| > 1 becomes "last outside [c - 1, c + 1]", compared on the
// floats' bits, so a step's chain is an integer subtract, compare and move. For a
// cutoff c in [minHz, maxHz] and a last value that is not a NaN this is exact: c - 1
// and c + 1 are floats, c - last is exact where it is near +-1 (Sterbenz), and far from
// it its rounding cannot cross 1; a negative last lies above every bound as bits, as
// it lies beyond c + 1 in value.
class SilentChangeRun
{
public:
    static constexpr float changeHz = 1.0f;
    static constexpr float minHz = 20.0f;
    static constexpr float maxHz = 1.0e6f;

    // Each cutoff's bounds: lows[i] the bits of c - 1, spans[i] those of c + 1 less
    // lows[i]. False when a cutoff lies outside [minHz, maxHz] (or is a NaN).
    static bool makeBounds (const float* limitedHz, int count, std::uint32_t* lows, std::uint32_t* spans) noexcept;

    SilentChangeRun() = default;
    // last: the cutoff the tests compare with, not a NaN.
    SilentChangeRun (const float* limitedHz, const std::uint32_t* lowBounds, const std::uint32_t* spanBounds, int count,
                     float last) noexcept
        : limited (limitedHz), lows (lowBounds), spans (spanBounds), steps (count > 0 ? count : 0)
    {
        std::memcpy (&lastBits, &last, sizeof lastBits);
    }

    int size() const noexcept { return steps; }

    inline void step (int i) noexcept
    {
        std::uint32_t candidate;
        std::memcpy (&candidate, limited + i, sizeof candidate);
        // Below the low bound the difference wraps past every span.
        const bool fires = lastBits - lows[i] > spans[i];
        lastBits = fires ? candidate : lastBits;
        changed = changed | fires;
    }

    void stepAll() noexcept
    {
        for (int i = 0; i < steps; ++i)
            step (i);
    }

    // After every step: whether any fired, and the cutoff the last one set.
    bool anyChange() const noexcept { return changed; }
    float lastCutoffHz() const noexcept
    {
        float v;
        std::memcpy (&v, &lastBits, sizeof v);
        return v;
    }

private:
    const float* limited = nullptr;
    const std::uint32_t* lows = nullptr;
    const std::uint32_t* spans = nullptr;
    int steps = 0;
    std::uint32_t lastBits = 0;
    bool changed = false;
};
} // namespace ostrel

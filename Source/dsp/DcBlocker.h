#pragma once

#include <cmath>

#include "ExactZeros.h"

namespace ostrel
{
// One-pole DC blocker; its corner sits near 10 Hz at the engine rate.
class DcBlocker
{
public:
    // Pole for a rate, limited to [0.99, 0.9999].
    static float poleForRate (double sampleRate) noexcept;

    void setPole (float pole) noexcept { R = pole; }
    void reset() noexcept { x1 = 0.0f; y1 = 0.0f; }
    void copyStateFrom (const DcBlocker& other) noexcept { x1 = other.x1; y1 = other.y1; }
    // For a caller that runs the step elsewhere (in lanes) and hands the history back.
    void setState (float lastInput, float lastOutput) noexcept
    {
        x1 = lastInput;
        y1 = lastOutput;
    }

    float getPole() const noexcept { return R; }
    float getLastInput() const noexcept { return x1; }
    // The stored (flushed) output the next step feeds back.
    float getLastOutput() const noexcept { return y1; }
    bool holdsOnlyZeros() const noexcept { return isPositiveZero (x1) && isPositiveZero (y1); }

    // Returns the unflushed output; only the stored history is flushed.
    float step (float x) noexcept
    {
        const float y = R * y1 + (x - x1);
        x1 = x;
        y1 = std::abs (y) < 1.0e-15f ? 0.0f : y;
        return y;
    }

private:
    float R = 0.995f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};
} // namespace ostrel

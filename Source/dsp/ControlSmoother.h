#pragma once

#include <cmath>

namespace ostrel
{
// One-pole glide of a control value over about 5 ms.
class ControlSmoother
{
public:
    // Sets the rate and the coefficient, and rests both ends at defaultValue.
    void prepare (double rate, float defaultValue) noexcept;

    void setTarget (float v) noexcept { target = v; }
    void snapToTarget() noexcept { current = target; }

    float step() noexcept
    {
        if (std::abs (current - target) < 1.0e-8f)
            current = target;
        else
            current = current + (target - current) * coefficient;
        return current;
    }

    double sampleRate = 44100.0;
    float timeMs = 5.0f;
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;
};
} // namespace ostrel

#pragma once

#include <cmath>

#include "EngineLanes.h"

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
    // Continues a glide from v, as when another engine's state is taken over.
    void setCurrent (float v) noexcept { current = v; }
    // Rests both ends at v: no glide at all.
    void setCurrentAndTarget (float v) noexcept { current = target = v; }

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    float getCoefficient() const noexcept { return coefficient; }

    float step() noexcept
    {
        current = step (current, target, coefficient);
        return current;
    }

    // One step of the glide per lane; lands on the target once within settleDistance.
    template <typename V>
    OSTREL_LANE_INLINE static V step (V from, V to, V stepCoefficient) noexcept
    {
        return lanes::select (lanes::absolute (from - to) < lanes::constant<V> (settleDistance),
                              to, from + (to - from) * stepCoefficient);
    }

    static constexpr float settleDistance = 1.0e-8f;

private:
    double sampleRate = 44100.0;
    float timeMs = 5.0f;
    float coefficient = 0.0f;
    float current = 0.0f;
    float target = 0.0f;
};
} // namespace ostrel

/*
 * Prepares the glide: a rate-derived coefficient, with both ends resting at the default.
 */
#include "ControlSmoother.h"

namespace ostrel
{
void ControlSmoother::prepare (double rate, float defaultValue) noexcept
{
    sampleRate = rate;
    timeMs = 5.0f;
    // A rate of zero or below gives 1, so each step lands on the target at once.
    coefficient = rate > 0.0 ? static_cast<float> (1.0 - std::exp (-2.2 / (0.005 * rate))) : 1.0f;
    current = defaultValue;
    target = defaultValue;
}
} // namespace ostrel

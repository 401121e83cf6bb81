/*
 * A linear ramp toward a target over a fixed number of samples. setRampLength fixes the step
 * count, setTarget starts a ramp from wherever current stands, and each next() call moves one
 * step, so calls must follow that order for the ramp to take effect.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace ostrel
{

// A linear ramp that lands exactly on its target after a fixed number of
// samples; used for the bypass, cabinet blend and output gain.
class LinearSmoother
{
public:
    void setRampLength (double seconds, double sampleRate) noexcept
    {
        // The floor truncates: 0.01 s at 44100 Hz gives 441 steps. Changing the length snaps
        // current to target and drops any ramp in progress.
        rampSteps = (int) std::floor (seconds * sampleRate);
        current = target;
        stepsLeft = 0;
    }

    void setCurrentAndTarget (float v) noexcept
    {
        current = target = v;
        stepsLeft = 0;
    }

    void setTarget (float v) noexcept
    {
        // A repeated target leaves a running ramp untouched instead of restarting it.
        if (approximatelyEqual (v, target))
            return;

        if (rampSteps <= 0)
        {
            setCurrentAndTarget (v);
            return;
        }

        target = v;
        stepsLeft = rampSteps;
        // The step is measured from current, so retargeting mid-ramp continues from the present
        // value: current 0, target 1, 4 steps gives 0.25 per step.
        step = (target - current) / (float) rampSteps;
    }

    float next() noexcept
    {
        if (stepsLeft <= 0)
            return target;

        --stepsLeft;
        // The final step assigns target exactly, so rounding in the summed steps cannot leave the
        // ramp short of it.
        if (stepsLeft == 0)
            current = target;
        else
            current += step;
        return current;
    }

    bool isMoving() const noexcept   { return stepsLeft > 0; }
    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept  { return target; }
    int getRampSteps() const noexcept { return rampSteps; }

private:
    static bool approximatelyEqual (float a, float b) noexcept
    {
        // Non-finite values match only when equal: NaN never does, so a NaN target always starts a
        // ramp.
        if (! (std::isfinite (a) && std::isfinite (b)))
            return std::equal_to<float>() (a, b);

        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    float current = 0.0f;
    float target = 0.0f;
    int stepsLeft = 0;
    float step = 0.0f;
    int rampSteps = 0;
};

} // namespace ostrel

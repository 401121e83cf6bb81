/*
 * Turns the follower's settings into one-pole glide coefficients. prepare fixes the detector rate
 * and recomputes both coefficients, and the setters recompute one only when its value's bits
 * change. Setters called before prepare use the default 44100 Hz rate; prepare then recomputes
 * from the stored times.
 */
#include "EnvelopeFollower.h"

namespace ostrel
{
namespace
{
    float coefficientFor (float detectorRate, float ms) noexcept
    {
        // Per-sample decay over rate·ms/1000 samples. For example, at 44100 Hz and 1.5 ms the span
        // is 66.15 samples, giving exp(-0.01512) ≈ 0.985.
        return std::exp (-1.0f / (detectorRate * ms * 0.001f));
    }
} // namespace

void EnvelopeFollower::prepare (double rate) noexcept
{
    const auto r = static_cast<float> (rate);
    // Rates below 8000 Hz, and NaN (the comparison fails), use 8000 Hz.
    detectorRate = r > 8000.0f ? r : 8000.0f;
    attackMs = attackMs > 0.1f ? attackMs : 0.1f;
    releaseMs = releaseMs > 0.1f ? releaseMs : 0.1f;
    attackCoefficient = coefficientFor (detectorRate, attackMs);
    releaseCoefficient = coefficientFor (detectorRate, releaseMs);
    // Clears any setAttackCoefficient override: both coefficients again match the stored times.
    attackSet = releaseSet = true;
    envelope = 0.0f;
}

void EnvelopeFollower::setSensitivity (float gain) noexcept
{
    if (std::isfinite (gain))
        sensitivity = clampf (gain, 1.0f, 12.0f);
}

void EnvelopeFollower::setAttackMs (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    ms = clampf (ms, 0.5f, 50.0f);
    ms = ms > 0.1f ? ms : 0.1f;
    // After setAttackCoefficient, attackSet is false, so the same time recomputes rather than
    // keeping the override.
    if (attackSet && sameBits (ms, attackMs))
        return;
    attackMs = ms;
    attackCoefficient = coefficientFor (detectorRate, attackMs);
    attackSet = true;
}

void EnvelopeFollower::setReleaseMs (float ms) noexcept
{
    if (! std::isfinite (ms))
        return;
    ms = ms > 0.1f ? ms : 0.1f;
    if (releaseSet && sameBits (ms, releaseMs))
        return;
    releaseMs = ms;
    releaseCoefficient = coefficientFor (detectorRate, releaseMs);
    releaseSet = true;
}

float EnvelopeFollower::releaseMsForRate (float rateHz) noexcept
{
    // Equals 250 / rateHz. For example, 1 Hz gives 250 ms, 100 Hz gives 2.5 and is raised to 5,
    // and 0.25 Hz gives 1000 and is capped at 500. Zero or NaN also ends at 500.
    const float x = 1000.0f / (4.0f * rateHz);
    if (x < 5.0f)
        return 5.0f;
    return x < 500.0f ? x : 500.0f;
}
} // namespace ostrel

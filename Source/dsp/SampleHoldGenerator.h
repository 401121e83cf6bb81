#pragma once

#include <cstdint>

#include "Approximations.h"
#include "SampleHoldConstants.h"

namespace ostrel
{
// Random steps clocked by the oscillator's rising edges; one per channel.
class SampleHoldGenerator
{
public:
    // Seeds from this instance's address.
    SampleHoldGenerator() noexcept;
    // Deterministic seed for tests; 0 is replaced by 1.
    explicit SampleHoldGenerator (std::uint32_t seed) noexcept;

    void prepare (double rate) noexcept;
    void resetLevels() noexcept { smoothed = 0.0f; held = 0.0f; glided = 0.0f; }
    void seedRandom (std::uint32_t seed) noexcept { randomState = seed != 0 ? seed : 1u; }
    // The running levels of another generator; its random sequence and settings stay its own.
    void copyLevelsFrom (const SampleHoldGenerator& other) noexcept
    {
        smoothed = other.smoothed;
        held = other.held;
        glided = other.glided;
    }
    // Scales the random targets (1: the designed spread).
    void setAmount (float a) noexcept { amount = a; }
    // Sets the held step, as a trigger would.
    void setHeld (float v) noexcept { held = v; }

    std::uint32_t getRandomState() const noexcept { return randomState; }
    bool hasSpareValue() const noexcept { return hasSpare; }
    float getSmoothed() const noexcept { return smoothed; }
    float getHeld() const noexcept { return held; }
    float getGlided() const noexcept { return glided; }
    float getStepCoefficient() const noexcept { return stepCoefficient; }
    float getGlideCoefficient() const noexcept { return glideCoefficient; }
    float getDecayPerSample() const noexcept { return decayPerSample; }

    // Next Gaussian-ish value: the spare of the last pair, a new polar pair, or
    // the four-uniform fallback when eight polar attempts fail.
    float nextGaussian() noexcept
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const std::uint32_t r1 = xorshift32 (randomState);
            const std::uint32_t r2 = xorshift32 (r1);
            randomState = r2;
            const float u1 = uniformFromBits (r1);
            const float u2 = uniformFromBits (r2);
            const float sum = u1 * u1 + u2 * u2;
            if (sum < 1.0f && sum > 0.0f) // sum is never negative
            {
                const float w = -2.0f * bitLog (sum) / sum;
                const float factor = w > 0.0f ? fastSqrt (w) : 0.0f;
                spare = u2 * factor;
                hasSpare = true;
                return u1 * factor;
            }
        }

        float total = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            randomState = xorshift32 (randomState);
            total += uniformFromBits (randomState);
        }
        return total * 0.5f;
    }

    // One sample in Sample/Hold mode; returns the modulation value.
    float step (bool trigger) noexcept
    {
        if (trigger)
        {
            const float target = nextGaussian() * 0.33333299f * amount;
            smoothed = smoothed + (target - smoothed) * stepCoefficient + 1.0e-18f;
            held = clampf (smoothed, SampleHoldConstants::kMinOutputValue, SampleHoldConstants::kMaxOutputValue);
        }

        if (decayEnabled && decayPerSample > 0.0f)
            held = (1.0f - decayPerSample) * held;

        glided = glided + (held - glided) * glideCoefficient + 1.0e-18f;
        return glided;
    }

private:
    double sampleRate = 44100.0;
    double inverseRate = 1.0 / 44100.0;
    std::uint32_t randomState = 1u;
    float spare = 0.0f;
    bool hasSpare = false;
    float amount = 1.0f;
    float smoothed = 0.0f;
    float stepCoefficient = 0.0f;
    float held = 0.0f;
    float glided = 0.0f;
    bool decayEnabled = true;
    float decayRate = 0.01f;
    float decayPerSample = 0.0f;
    float glideMs = 1.0f;
    float glideCoefficient = 1.0f;
};
} // namespace ostrel

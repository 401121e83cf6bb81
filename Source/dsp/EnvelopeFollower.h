#pragma once

#include "Approximations.h"

namespace ostrel
{
// Peak follower of one channel's conditioned input.
class EnvelopeFollower
{
public:
    void prepare (double rate) noexcept;

    // Clamped to [1, 12].
    void setSensitivity (float gain) noexcept;
    // Clamped to [0.5, 50] ms, then at least 0.1.
    void setAttackMs (float ms) noexcept;
    // At least 0.1 ms; the block function derives it with releaseMsForRate.
    void setReleaseMs (float ms) noexcept;

    // Release that follows the modulation speed: 250 ms at 1 Hz, within [5, 500].
    static float releaseMsForRate (float rateHz) noexcept;

    // The modulation value of an envelope level, also used for the display.
    static float modulationOf (float level) noexcept
    {
        const float e = level < 1.0f ? level : 1.0f;
        return e > 0.0f ? fastSqrt (e) : 0.0f;
    }

    float step (float x) noexcept
    {
        float a = std::abs (x) * sensitivity;
        if (a > 4.0f)
            a = 4.0f;
        const float a2 = a * a;
        const float level = a * (a2 + 27.0f) / (9.0f * a2 + 27.0f);
        const float c = level > envelope ? attackCoefficient : releaseCoefficient;
        envelope = c * envelope + (1.0f - c) * level;
        return modulationOf (envelope);
    }

    // Clears the level only; the settings stay.
    void resetLevel() noexcept { envelope = 0.0f; }
    void copyStateFrom (const EnvelopeFollower& other) noexcept { envelope = other.envelope; }
    // Overrides the attack glide (0: follow the detector at once), as when probing the detector.
    void setAttackCoefficient (float c) noexcept
    {
        attackCoefficient = c;
        attackSet = false;
    }

    float getEnvelope() const noexcept { return envelope; }
    float getDetectorRate() const noexcept { return detectorRate; }
    float getAttackMs() const noexcept { return attackMs; }
    float getReleaseMs() const noexcept { return releaseMs; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    float getSensitivity() const noexcept { return sensitivity; }

private:
    float detectorRate = 44100.0f;
    float attackMs = 1.5f;
    float releaseMs = 90.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float envelope = 0.0f;
    float sensitivity = 6.0f;
    // The coefficients are the ones computed from attackMs and releaseMs at this
    // detector rate: the same setting again (every block sets them) needs no exp.
    bool attackSet = false;
    bool releaseSet = false;
};
} // namespace ostrel

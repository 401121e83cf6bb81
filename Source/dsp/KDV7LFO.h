#pragma once

#include <cstdint>

#include "Approximations.h"

namespace ostrel
{
class SilentChangeRun;

// The modulation oscillator: one per engine, shared by both channels.
class KDV7LFO
{
public:
    enum Waveform : std::int32_t { triangle = 0, sine = 1, square = 2, sawtooth = 3, random = 4 };

    // Seeds the Random waveform from the clock and this instance's address.
    KDV7LFO() noexcept;
    // Deterministic seed for tests; 0 is replaced by 1.
    explicit KDV7LFO (std::uint32_t seed) noexcept;

    void prepare (double rate) noexcept;
    void reset() noexcept;

    // Clamped to the control range; non-finite rates are ignored.
    void setRateHz (float hz) noexcept;
    // Indices outside 1..4 select the triangle.
    void setWaveform (int index) noexcept;
    void seedRandom (std::uint32_t seed) noexcept { randomState = seed != 0 ? seed : 1u; }

    // Advances one sample; returns the smoothed output before its denormal flush.
    float tick() noexcept
    {
        float r = smoothedRateHz;
        if (! std::isfinite (r))
            r = rateHz;
        smoothedRateHz = r + (rateHz - r) * rateCoefficient;
        return advance (static_cast<float> (inverseRate) * smoothedRateHz);
    }

    // count ticks, storing each one's output (as getOutput) and rising edge (unless
    // risingEdges is null): the same as count calls of tick(), cheaper once the rate
    // glide has settled.
    void tick (float* outputs, bool* risingEdges, int count) noexcept;
    // The same, running side.step (i) for every i below side.size() as well: work that
    // reads none of these outputs, placed where the smoothing's serial chain leaves the
    // processor idle.
    void tick (float* outputs, bool* risingEdges, int count, SilentChangeRun& side) noexcept;

    float waveformValue (float p) const noexcept
    {
        switch (waveform)
        {
            case sine:     return static_cast<float> (std::sin (2.0 * 3.141592653589793 * static_cast<double> (p)));
            case square:   return p < 0.5f ? -1.0f : 1.0f;
            case sawtooth: return 2.0f * p - 1.0f;
            case random:   return heldRandom;
            default:       return 4.0f * std::abs (p - 0.5f) - 1.0f;
        }
    }

    // Running state only; settings and coefficients stay.
    void copyStateFrom (const KDV7LFO& other) noexcept;

    // Moves the oscillator to a phase (a cycle is [0, 1)); the next tick continues from it.
    void setPhase (float p) noexcept { phase = p; }
    // Moves the rate glide to hz; the next tick continues from it.
    void setSmoothedRateHz (float hz) noexcept { smoothedRateHz = hz; }
    // The rate glide's time; takes effect at the next prepare.
    void setRateSmoothingSeconds (float seconds) noexcept { rateSmoothingSeconds = seconds; }
    // The value the Random waveform holds until its next draw.
    void setHeldRandom (float v) noexcept { heldRandom = v; }

    float getPhase() const noexcept { return phase; }
    float getRateHz() const noexcept { return rateHz; }
    float getSmoothedRateHz() const noexcept { return smoothedRateHz; }
    float getRateCoefficient() const noexcept { return rateCoefficient; }
    float getOutputCoefficient() const noexcept { return outputCoefficient; }
    double getInverseRate() const noexcept { return inverseRate; }
    int getWaveform() const noexcept { return waveform; }
    // The last tick's waveform value before smoothing.
    float getValue() const noexcept { return value; }
    // The smoothed output of the last tick, as flushed.
    float getOutput() const noexcept { return smoothedOutput; }
    bool isRisingEdge() const noexcept { return risingEdge; }
    float getHeldRandom() const noexcept { return heldRandom; }
    std::uint32_t getRandomState() const noexcept { return randomState; }

private:
    // The phase moved on by increment, the waveform and the output smoothing.
    float advance (float increment) noexcept
    {
        previousValue = value;
        phase = phase + increment;
        if (! std::isfinite (phase))
            phase = 0.0f;

        // floor (phase) >= 1 exactly when phase >= 1; the floor is needed only then.
        const bool wrapped = phase >= 1.0f;
        if (wrapped)
            phase -= std::floor (phase);

        if (wrapped && waveform == random)
        {
            randomState = xorshift32 (randomState);
            heldRandom = uniformFromBits (randomState);
            value = heldRandom;
        }
        else
        {
            value = waveformValue (phase);
        }

        risingEdge = value >= 0.0f && previousValue < 0.0f;

        const float s = smoothedOutput + (value - smoothedOutput) * outputCoefficient;
        smoothedOutput = std::abs (s) < 1.0e-30f ? 0.0f : s;
        return s;
    }

    // The settled tick's steps, a run of at most runLength at a time.
    static constexpr int runLength = 64;
    // The Sine's group within a run (a whole number of the wide kernels' lane blocks).
    static constexpr int sineGroup = 16;
    bool rateSettled() const noexcept;
    template <class Side>
    void tickSettled (float increment, float* outputs, bool* risingEdges, int count, Side& side) noexcept;
    template <int shape, class Side>
    float smoothRampRun (float& p, float increment, float* values, float* outputs, int count, Side& side) noexcept;
    float smoothHeldValues (const float* values, float* outputs, int count) noexcept;
    template <class Side>
    float smoothSineRun (float& p, float increment, float* phases, float* values, float* outputs, int count, Side& side) noexcept;

    double sampleRate = 44100.0;
    double inverseRate = 1.0 / 44100.0;
    float phase = 0.0f;
    float rateHz = 1.0f;
    float smoothedRateHz = 1.0f;
    float rateSmoothingSeconds = 0.5f;
    float rateCoefficient = 0.0f;
    std::int32_t waveform = 0;
    float value = 0.0f;
    float previousValue = 0.0f;
    bool risingEdge = false;
    float smoothedOutput = 0.0f;
    float outputCoefficient = 1.0f;
    float heldRandom = 0.0f;
    std::uint32_t randomState = 1u;
};
} // namespace ostrel

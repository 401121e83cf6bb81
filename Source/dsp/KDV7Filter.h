#pragma once

#include <array>
#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

#include "DcBlocker.h"
#include "KDV7Core.h"
#include "KDV7LFO.h"

namespace ostrel
{
// The effect's engine: the oscillator, two channel cores, DC blockers and the
// equal-power wet/dry mix. Processes up to two channels in place.
class KDV7Filter
{
public:
    KDV7Filter() = default;
    // Deterministic random states for tests: the oscillator gets seed, the two
    // S/H generators seed + 1 and seed + 2 (each 0 replaced by 1).
    explicit KDV7Filter (std::uint32_t seed) noexcept;

    void prepare (double newSampleRate, int blockSize) noexcept;
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    // The same on raw channel pointers (numChannels may be 0, only the first two are used).
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Takes over the running state of another engine; settings and coefficients stay.
    void copyStateFrom (const KDV7Filter& other) noexcept;

    // Settings written before each process call. Mode and filter type take effect
    // at the start of the next process call.
    void setMode (int newMode) noexcept;
    void setFilterType (int newType) noexcept;
    void setMix (float wetFraction) noexcept;
    void setLfoRate (float hz) noexcept;
    void setLfoWaveform (int waveform) noexcept;
    void setRange (float hz) noexcept;
    void setResonance (float q) noexcept;
    void setDepth (float octaves) noexcept;
    void setEnvelopeSensitivity (float gain) noexcept;
    void setEnvelopeAttack (float ms) noexcept;
    void setEnvelopeRelease (float ms) noexcept;
    void setOtaModel (int model) noexcept;

    void seedRandomStates (std::uint32_t seed) noexcept;

    // Raw follower level of a channel (0 or 1).
    float getEnvelope (int channel) const noexcept { return cores[static_cast<size_t> (channel & 1)].envelopeFollower.envelope; }
    // Clamped cutoff of the last sample of core 0.
    float getModulatedCutoffHz() const noexcept { return cores[0].modulatedCutoffHz; }
    // The resonance last handed to the engine.
    float getResonanceTarget() const noexcept { return cores[0].resonanceSmoother.target; }

    double sampleRate = 44100.0;
    KDV7LFO lfo;
    std::array<KDV7Core, 2> cores;
    std::array<DcBlocker, 2> inputDcBlockers;
    std::array<DcBlocker, 2> outputDcBlockers;
    bool dcBlockEnabled = true;
    std::int32_t mode = 0;
    float mix = 1.0f;
    // The mix heard at the end of the last block; negative: none yet (no glide).
    float appliedMix = -1.0f;
    std::int32_t filterType = 0;
    std::int32_t pendingMode = 0;
    bool modePending = false;
    std::int32_t pendingFilterType = 0;
    bool filterTypePending = false;
};
} // namespace ostrel

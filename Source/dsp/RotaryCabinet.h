#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "Approximations.h"

namespace ostrel
{
// Rotating-loudspeaker colouring at the host rate: presence EQ, doppler delay
// (Full voicing), amplitude modulation and a rotor-following lowpass, picked up
// by one or two microphones.
class RotaryCabinet
{
public:
    static constexpr int reservedRingSize = 1924; // enough for 384 kHz

    RotaryCabinet();

    void prepare (double newSampleRate, int blockSize);
    void reset() noexcept;
    void copyStateFrom (const RotaryCabinet& other) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    // The same on raw channel pointers; only the first two channels are used.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // Per-block settings, each mapped from its control's plain value.
    // cabinet choice: 1 Subtle, 2 (or more) Full, 0 ("Direct", fading out) runs Subtle.
    void setMode (int cabinetChoice) noexcept { mode = cabinetChoice >= 2 ? 2 : 1; }
    void setWetTarget (float v) noexcept { wetTarget = v; }
    void setTwoMic (bool on) noexcept { twoMicTarget = on ? 1.0f : 0.0f; }
    void setRotorRate (float hz) noexcept;
    void setMicSpacing (float degrees) noexcept;
    void setMicAngle (float degrees) noexcept;
    // The microphone controls jump to their targets instead of gliding there:
    // for a start with nothing before it, which has no change to smooth.
    void settleMicrophones() noexcept;

    // True when the filters and both delay rings hold exact +0.0, so that a block
    // of +0.0 input would leave them so and give +0.0 out.
    bool holdsOnlyZeros() const noexcept;
    // Stands in for process() over a block of +0.0 input while holdsOnlyZeros():
    // the channels keep their +0.0; the rotor, the glides and the rotor-following
    // lowpass move on exactly as process() moves them.
    void advanceSilence (int numChannels, int numSamples) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    // The voicing last run (-1 before the first block); set ones take effect per block.
    int getMode() const noexcept { return mode; }
    int getActiveMode() const noexcept { return activeMode; }
    // The rotor's position in turns, [0, 1).
    float getRotorPhase() const noexcept { return rotorPhase; }
    float getPhaseIncrement() const noexcept { return phaseIncrement; }
    float getWetTarget() const noexcept { return wetTarget; }
    // The microphone controls where their glides stand: blend, spacing and angle in turns.
    float getTwoMic() const noexcept { return twoMic; }
    float getTwoMicTarget() const noexcept { return twoMicTarget; }
    float getSpacing() const noexcept { return spacing; }
    float getSpacingTarget() const noexcept { return spacingTarget; }
    float getAngle() const noexcept { return angle; }
    float getAngleTarget() const noexcept { return angleTarget; }
    int getRingSize() const noexcept { return ringSize; }
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    double sampleRate = 44100.0;
    std::int32_t mode = 0;
    std::int32_t activeMode = -1;
    bool isFull = false;
    float rotorPhase = 0.0f;
    float phaseIncrement = 0.0f;
    float controlCoefficient = 0.0f;
    float sweepCoefficient = 0.0f;
    float dopplerCoefficient = 0.0f;
    float micCoefficient = 0.0f;
    float wet = 0.0f, wetTarget = 0.0f;
    float twoMic = 0.0f, twoMicTarget = 0.0f;
    float spacing = 0.5f, spacingTarget = 0.5f;
    float angle = 0.0f, angleTarget = 0.0f;
    std::array<float, 5> eqTarget {};
    std::array<float, 5> eq { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    std::array<float, 4> eqStateL {};
    std::array<float, 4> eqStateR {};
    float depthTarget = 0.0f, depth = 0.0f;
    float lowpassTarget = 0.0f, lowpass = 0.0f;
    float brightTarget = 0.0f, bright = 1.0f;
    float fullTarget = 0.0f, full = 0.0f;
    float sweepL = 0.0f, sweepR = 0.0f;
    float stage1L = 0.0f, stage1R = 0.0f, stage2L = 0.0f, stage2R = 0.0f;
    std::int32_t ringSize = 0;
    std::int32_t writeIndex = 0;
    float baseDelaySamples = 0.0f;
    float dopplerDepthSamples = 0.0f;
    float doppler = 0.0f, dopplerTarget = 0.0f;
    // ringSize samples, then the same again (see writeRings).
    std::vector<float> ringL;
    std::vector<float> ringR;

    struct MicPositions
    {
        float p0, p1; // each microphone's view of the rotor, in turns
    };

    // Which glide groups a step would still move; a resting group keeps its value for
    // the whole block, since its target only changes between blocks.
    struct Motion
    {
        bool wet, voicing, microphones, doppler;
        bool any() const noexcept { return wet || voicing || microphones || doppler; }
    };

    void stepWet() noexcept;
    void stepVoicingGlides() noexcept;
    float nextRotorPhase (float phase) const noexcept;
    float nextAngle() const noexcept;
    MicPositions micPositions (float phase) const noexcept;
    void stepMicrophones() noexcept;
    Motion motion() const noexcept;
    // True when a step of every glide leaves it exactly where it is.
    bool glidesAtRest() const noexcept { return ! motion().any(); }
    void stepDoppler() noexcept;

    void updateVoicing() noexcept;

    // The block loop, once over the lane type: float for one channel, both channels
    // side by side in lanes otherwise. Moving glides are stepped per sample, resting
    // ones read once; silent runs the controls only (the signal path holds +0.0).
    template <typename V, bool moving, bool silent>
    void run (float* const* channels, int numSamples, Motion glides) noexcept;
    template <typename V>
    void runBlock (float* const* channels, int numSamples, bool silent) noexcept;
    // run<StereoLanes, false, false> in chunks, for the pair with every glide at rest:
    // false when the ring is too short for a chunk and run() must do it.
    bool runSettledPair (float* const* channels, int numSamples) noexcept;
    // run<StereoLanes, false, true> in fewer steps: the silent pair with every glide at rest.
    void restSilently (int numSamples) noexcept;
    // The voicing set, then the block over one channel or the pair (channels unread when silent).
    void runChannels (float* const* channels, int numChannels, int numSamples, bool silent) noexcept;
};
} // namespace ostrel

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

    // A signal the envelope followers hear instead of the input, at the engine's
    // rate: channel c keys core c, a single channel keys both. Read only. Key {}
    // is none (plain members, so it can be a default argument here).
    struct Key
    {
        const float* const* channels;
        int numChannels;

        bool present() const noexcept { return channels != nullptr && numChannels > 0; }
    };

    void prepare (double newSampleRate, int blockSize) noexcept;
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, Key key = {}) noexcept;
    // The same on raw channel pointers (numChannels may be 0, only the first two are used).
    void process (float* const* channels, int numChannels, int numSamples, Key key = {}) noexcept;

    // True when every filter, DC blocker and drive history holds exact +0.0, so that
    // a block of +0.0 input would leave them so and give +0.0 out.
    bool holdsOnlyZeros() const noexcept;
    // Stands in for process() over a block of +0.0 input while holdsOnlyZeros():
    // the channels keep their +0.0, and everything whose later value depends on time
    // passing (oscillator, S/H steps and draws, envelope followers, smoothers, cutoff
    // change tests and their coefficients, mix) moves on exactly as process() moves it.
    void advanceSilence (int numChannels, int numSamples) noexcept;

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
    // The Q the filter accepts; the plug-in's parameter range is checked against it at compile time.
    static constexpr float minResonance = 0.5f, maxResonance = 10.0f;
    void setResonance (float q) noexcept;
    void setDepth (float octaves) noexcept;
    void setEnvelopeSensitivity (float gain) noexcept;
    void setEnvelopeAttack (float ms) noexcept;
    void setEnvelopeRelease (float ms) noexcept;
    void setOtaModel (int model) noexcept;

    void seedRandomStates (std::uint32_t seed) noexcept;

    // Counts the Authentic solver's Newton steps into tally (nullptr: none), for measurements.
    void setNewtonTally (KDV7Core::NewtonTally* tally) noexcept { newtonTally = tally; }

    // Engine-rate samples advanced with the controls at rest (the cheaper silent path), for measurements.
    std::uint64_t getSilentSamplesAtRest() const noexcept { return silentSamplesAtRest; }

    // Raw follower level of a channel (0 or 1).
    float getEnvelope (int channel) const noexcept { return cores[static_cast<size_t> (channel & 1)].getEnvelopeFollower().getEnvelope(); }
    // Clamped cutoff of the last sample of core 0.
    float getModulatedCutoffHz() const noexcept { return cores[0].getModulatedCutoffHz(); }
    // The resonance last handed to the engine.
    float getResonanceTarget() const noexcept { return cores[0].getResonanceSmoother().getTarget(); }

    double getSampleRate() const noexcept { return sampleRate; }
    // Mode and filter type in effect (set ones wait for the next process call).
    int getMode() const noexcept { return mode; }
    int getFilterType() const noexcept { return filterType; }
    bool isModePending() const noexcept { return modePending; }
    // The filter type last set, in effect or waiting for the next process call.
    int getPendingFilterType() const noexcept { return pendingFilterType; }
    float getMix() const noexcept { return mix; }
    const KDV7LFO& getLfo() const noexcept { return lfo; }
    const std::array<KDV7Core, 2>& getCores() const noexcept { return cores; }
    // A channel's core (0 or 1), to rest its controls; its running state stays the engine's.
    KDV7Core& core (int channel) noexcept { return cores[static_cast<size_t> (channel & 1)]; }
    const DcBlocker& getInputDcBlocker (int channel) const noexcept { return inputDcBlockers[static_cast<size_t> (channel & 1)]; }
    const DcBlocker& getOutputDcBlocker (int channel) const noexcept { return outputDcBlockers[static_cast<size_t> (channel & 1)]; }
    const DcBlocker& getKeyDcBlocker (int channel) const noexcept { return keyDcBlockers[static_cast<size_t> (channel & 1)]; }

private:
    double sampleRate = 44100.0;
    KDV7LFO lfo;
    std::array<KDV7Core, 2> cores;
    std::array<DcBlocker, 2> inputDcBlockers;
    std::array<DcBlocker, 2> outputDcBlockers;
    // The key is conditioned as the input is, on blockers of its own; they rest
    // at zero while no key comes, so a key starts from rest.
    std::array<DcBlocker, 2> keyDcBlockers;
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

    // The block runs in chunks of this many samples. Each sample's controls and
    // coefficients never read the filter state, so they are computed a chunk ahead,
    // beside the serial solvers of the chunk before, whose dependency chain leaves
    // most of the processor idle.
    static constexpr int frameCount = 64;

    // One sample's solver inputs and output, channel c in lane c; lanes 2 and 3 stay
    // inert (no input, no gain, unit damping), so a lane-pair solve leaves them at zero.
    struct alignas (16) Frame
    {
        float x[4] { 0.0f, 0.0f, 0.0f, 0.0f };
        float g1[4] { 0.0f, 0.0f, 0.0f, 0.0f };
        float g2[4] { 0.0f, 0.0f, 0.0f, 0.0f };
        float k[4] { 1.0f, 1.0f, 1.0f, 1.0f };
        float a1[4] { 1.0f, 1.0f, 1.0f, 1.0f };
        float stateLimit[4] { 1.0f, 1.0f, 1.0f, 1.0f };
        float response[4] { 0.0f, 0.0f, 0.0f, 0.0f };
    };
    using Chunk = std::array<Frame, frameCount>;

    // What the control step of one sample needs besides its frame.
    struct ControlJob
    {
        float* const* channels;
        int used;
        bool pairedControls;
        bool smooth;
        Key key;
        // Both channels and the key conditioned in one lane pass (see ConditionLanes).
        bool conditionInLanes;
        // The key channel each core hears; without a key, the input's (heard by no one).
        const float* keyLeft;
        const float* keyRight;
    };

    // The block's wet and dry weights: constant, or gliding from the last block's.
    struct MixRamp
    {
        bool gliding;
        float fromWet, wetChange, fromDry, dryChange;
        float wetGain, dryGain;
        int numSamples;
    };

    struct SideWork;

#if OSTREL_STEREO_LANES
    // Both cores' smoothed controls in lanes 0 and 1, carried across a block.
    struct StereoControls
    {
        lanes::StereoLanes range, resonance, depth;
        lanes::StereoLanes rangeTarget, resonanceTarget, depthTarget;
        lanes::StereoLanes rangeStep, resonanceStep, depthStep;
        lanes::StereoLanes modulatedCutoff;
    };

    StereoControls loadStereoControls() const noexcept;
    void storeStereoControls (const StereoControls& c) noexcept;
    // follow: what each core's envelope follower hears this sample.
    void updateStereoControls (const float* follow, float lfoOutput, bool lfoEdge) noexcept;
    void runStereoSolvers (Chunk& chunk, int count, const SideWork& sideWork) noexcept;

    StereoControls stereoControls {};

    // The guard, clamp and DC blocker of both input channels (lanes 0 and 1) and both
    // key channels (lanes 2 and 3) at once, carried across a block: the same operations
    // per lane as condition(), so each blocker ends exactly as it would alone, and the
    // key adds next to nothing to the input's conditioning.
    struct ConditionLanes
    {
        lanes::StereoLanes pole, lastInput, lastOutput;
    };

    ConditionLanes loadConditionLanes() const noexcept;
    // The key's lanes are kept only when a key came; without one they ran on the input.
    void storeConditionLanes (const ConditionLanes& c, bool keyed) noexcept;
    // Writes the input's conditioned samples to out[0..1] and the key's to out[2..3].
    void conditionInLanes (const ControlJob& job, int index, float* out) noexcept;

    ConditionLanes conditionLanes {};
#endif

    // The guard, clamp and DC blocker every sample passes before the engine reads it.
    float condition (float x, DcBlocker& blocker) const noexcept;

    // Mode and filter type set since the last block take effect.
    void applyPendingSettings() noexcept;

    // Pairing the controls needs both cores at one cutoff limit, not below 20 Hz.
    bool canPairControls() const noexcept;
    bool canPairSolvers() const noexcept;
    // Both are inlined into the solver loops they run beside: a call there would spill the solvers' state.
    void controlStep (Frame& frame, const ControlJob& job, int index) noexcept;
    void outputStep (const Frame& frame, const ControlJob& job, const MixRamp& ramp, int index) noexcept;
    void runSolver (size_t channel, Chunk& chunk, int count, const SideWork& sideWork) noexcept;

    void advanceControlsAtRest (int used, int numSamples) noexcept;

    std::array<Chunk, 3> chunks {};
    std::uint64_t silentSamplesAtRest = 0;
    KDV7Core::NewtonTally* newtonTally = nullptr;
};
} // namespace ostrel

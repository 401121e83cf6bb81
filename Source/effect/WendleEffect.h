#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "WendleSettings.h"
#include "dsp/BlockDelay.h"
#include "dsp/CrossfadeWindow.h"
#include "dsp/LinearSmoother.h"
#include "dsp/OversamplingPath.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{

// Everything between the host's buffer and the host's buffer: the four
// oversampling paths and the switch between them, the settings crossfade and
// voicing morph, the cabinet blend, the output gain and the bypass with its
// latency-aligned dry signal. It knows nothing of parameters or presets: each
// block comes with its settings as a plain struct.
class WendleEffect
{
public:
    struct ChannelLayout
    {
        int inputs = 2, outputs = 2;
    };

    // The latency is known from here on, before any preparation: it does not
    // depend on the rate.
    WendleEffect();

    // Message thread, never beside process. Starts from the settings last set.
    void prepare (double sampleRate, int maxBlockSize, ChannelLayout layout);
    // Back to silence everywhere; the next block starts as after prepare.
    void reset() noexcept;
    // What an unprepared effect routes by; prepare sets it too.
    void setChannelLayout (ChannelLayout layout) noexcept { channelLayout = layout; }

    // The settings for the blocks that follow; read by process and prepare.
    void setSettings (const WendleSettings& s) noexcept { settings = s; }
    const WendleSettings& getSettings() const noexcept { return settings; }

    // One block in place, any length. The host's bypass takes the same fade and
    // the same latency as the own one. Unprepared, the input passes untouched.
    // The buffer is the main bus alone. A key (host rate, one or two channels,
    // at least as long as the buffer) drives the envelope followers when the
    // settings ask for it; without one they hear the input.
    void process (juce::AudioBuffer<float>& buffer, bool bypassedByHost = false,
                  const juce::AudioBuffer<float>* key = nullptr) noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }
    // How long a resonance at the last block's settings rings on; any thread.
    double getTailLengthSeconds() const noexcept;

    // The same random sequences (oscillator, S/H) in every engine of every
    // path, for runs that must repeat exactly; call before playback.
    void seedRandomStates (std::uint32_t seed) noexcept;

    // Silence that has died away everywhere skips the engine's heavy work (see
    // runEngineStage). Off processes every block in full, for comparing the
    // two; call before playback or from the audio thread.
    void setSleepInSilence (bool allowed) noexcept { sleepInSilence = allowed; }
    // Blocks whose engine work silence let the effect skip since preparation.
    long long getSleptBlockCount() const noexcept { return sleptBlocks; }
    // Blocks in which the rotary cabinet slept with the engine.
    long long getCabinetSleptBlockCount() const noexcept { return cabinetSleptBlocks; }

    // For the editor, from any thread.
    float getEffectiveLfoHz() const noexcept { return effectiveLfoHz.load (std::memory_order_relaxed); }
    float getEnvelopeLevel() const noexcept  { return envelopeLevel.load (std::memory_order_relaxed); }

    // Read-only views for tests and tools.
    bool isPrepared() const noexcept { return preparedBlockSize > 0; }
    const OversamplingPath& getPath (int index) const noexcept { return paths[(size_t) juce::jlimit (0, 3, index)]; }
    int getCurrentPathIndex() const noexcept  { return currentPathIndex; }
    int getTargetPathIndex() const noexcept   { return targetPathIndex; }
    int getMorphLength() const noexcept       { return morphLength; }
    int getMorphPosition() const noexcept     { return morphPosition; }
    bool isBypassSettled() const noexcept     { return bypassSettled; }
    const LinearSmoother& getBypassGain() const noexcept   { return bypassGain; }
    const LinearSmoother& getCabinetBlend() const noexcept { return cabinetBlend; }
    const LinearSmoother& getOutputGain() const noexcept   { return outputGainSmoothed; }

private:
    using EngineSettings = WendleSettings::Engine;

    int preparePaths (double sampleRate, int maxBlock);
    int qualityIndex() const noexcept { return juce::jlimit (0, 3, settings.quality); }

    // One block, in the order processChunk runs its steps.
    void processChunk (juce::AudioBuffer<float>& buffer, KDV7Filter::Key key) noexcept;
    void routeInputChannels (juce::AudioBuffer<float>& buffer) const noexcept;
    bool enterBypassStage (juce::AudioBuffer<float>& buffer) noexcept; // false: bypass has settled
    void startQualitySwitch (int numSamples) noexcept;
    CrossfadeWindow beginSettingsCrossfade (const EngineSettings& s, const OversamplingPath& startPath, int numSamples) noexcept;
    void applySettingsToRunningPaths (const EngineSettings& s) noexcept;
    void runEngineStage (juce::AudioBuffer<float>& buffer, CrossfadeWindow window, KDV7Filter::Key key) noexcept;
    bool canSleep (const OversamplingPath& path, const juce::AudioBuffer<float>& buffer, CrossfadeWindow window,
                   KDV7Filter::Key key) const noexcept;
    void refreshPreviousEngines (const EngineSettings& s, OversamplingPath& startPath, int numSamples) noexcept;
    void advanceMorph (const EngineSettings& s, int numSamples) noexcept;
    void publishEnvelopeLevel (const OversamplingPath& path) noexcept;
    void runCabinetStage (juce::AudioBuffer<float>& buffer, OversamplingPath& path) noexcept;
    void setCabinetMicrophones (RotaryCabinet& cabinet) const noexcept;
    void handOverCabinet (const OversamplingPath& startPath) noexcept;
    void runOutputGainStage (juce::AudioBuffer<float>& buffer) noexcept;
    void runBypassStage (juce::AudioBuffer<float>& buffer) noexcept;

    static void applySettings (KDV7Filter& engine, const EngineSettings& s) noexcept;
    void runQualitySwitch (juce::AudioBuffer<float>& buffer, CrossfadeWindow window, KDV7Filter::Key key) noexcept;
    void publishTailInputs() noexcept;
    static void copyIntoSideBuffer (juce::AudioBuffer<float>& side, const juce::AudioBuffer<float>& source) noexcept;
    void delayDryInput (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* into) noexcept;

    std::array<OversamplingPath, 4> paths;
    WendleSettings settings;
    ChannelLayout channelLayout;
    int latencySamples = 0;

    int currentPathIndex = 2, targetPathIndex = 2;
    int pathSwitchLength = 0, pathSwitchPosition = 0, pathSwitchDelay = 0;
    juce::AudioBuffer<float> switchBufferOld, switchBufferNew;
    juce::AudioBuffer<float> oversampledScratch;
    int lastMode = -1, lastFilterType = -1, lastWaveform = -1, lastOtaModel = -1;
    int morphPosition = 0, morphLength = 0;
    LinearSmoother bypassGain;
    juce::AudioBuffer<float> dryBuffer;
    // The input as it was the reported latency ago: both bypasses hand out this
    // dry signal, so a host that compensates the latency keeps them in time.
    BlockDelay dryDelay;
    bool bypassSettled = false;
    bool hostBypassed = false;
    LinearSmoother cabinetBlend;
    juce::AudioBuffer<float> cabinetDryBuffer;
    int lastCabinet = 0;
    LinearSmoother outputGainSmoothed;
    bool sleepInSilence = true;
    long long sleptBlocks = 0;
    long long cabinetSleptBlocks = 0;
    // This block's engine stage slept and left the buffer +0.0.
    bool engineSlept = false;

    double hostSampleRate = 44100.0;
    int preparedBlockSize = 0;

    // What the tail report needs, published by the audio thread once per block
    // so the host may ask from any thread without touching the engine.
    std::atomic<float> tailResonance { 1.0f };
    std::atomic<float> tailCutoffHz { 500.0f };

    std::atomic<float> effectiveLfoHz { 1.0f };
    std::atomic<float> envelopeLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (WendleEffect)
};

} // namespace ostrel

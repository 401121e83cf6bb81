#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterCache.h"
#include "ParameterIds.h"
#include "SettingsHistory.h"
#include "SettingsSlots.h"
#include "dsp/BlockDelay.h"
#include "dsp/CrossfadeWindow.h"
#include "dsp/LinearSmoother.h"
#include "dsp/OversamplingPath.h"
#include "presets/PresetManager.h"

#include <array>

class OstrelKDV7Processor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener
{
public:
    using OversamplingPath = ostrel::OversamplingPath;
    using CrossfadeWindow = ostrel::CrossfadeWindow;
    using LinearSmoother = ostrel::LinearSmoother;

    OstrelKDV7Processor();
    ~OstrelKDV7Processor() override;

    const juce::String getName() const override { return "Ostrel Wendle"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass: the same fade and the same latency as the own one.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override  { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override                              { return 1; }
    int getCurrentProgram() override                           { return 0; }
    void setCurrentProgram (int) override                      {}
    const juce::String getProgramName (int) override           { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    const ParameterCache& getParameterCache() const noexcept { return cache; }
    ostrel::PresetManager& getPresetManager() noexcept { return presetManager; }
    const ostrel::PresetManager& getPresetManager() const noexcept { return presetManager; }
    ostrel::SettingsHistory& getSettingsHistory() noexcept { return settingsHistory; }
    ostrel::SettingsSlots& getSettingsSlots() noexcept { return settingsSlots; }

    // The panel's modified mark: the values no longer sign as the current preset.
    bool isPresetModified() const { return presetManager.isCurrentPresetModified(); }
    // Back to the current preset's values, as one undo step.
    bool revertToPreset();

    // The editor's window size in percent of the panel's own: part of the
    // state; a new instance starts at the size the user last chose.
    int getEditorSizePercent() const noexcept { return editorSizePercent.load (std::memory_order_relaxed); }
    void setEditorSizePercent (int percent) noexcept;

    float getEffectiveLfoHz() const noexcept  { return effectiveLfoHz.load (std::memory_order_relaxed); }
    float getEnvelopeLevel() const noexcept   { return envelopeLevel.load (std::memory_order_relaxed); }

    // Read-only views for tests, tools and the editor.
    const OversamplingPath& getPath (int index) const noexcept { return paths[(size_t) juce::jlimit (0, 3, index)]; }
    int getCurrentPathIndex() const noexcept  { return currentPathIndex; }
    int getTargetPathIndex() const noexcept   { return targetPathIndex; }
    int getMorphLength() const noexcept       { return morphLength; }
    int getMorphPosition() const noexcept     { return morphPosition; }
    bool isBypassSettled() const noexcept     { return bypassSettled; }
    const LinearSmoother& getBypassGain() const noexcept    { return bypassGain; }
    const LinearSmoother& getCabinetBlend() const noexcept  { return cabinetBlend; }
    const LinearSmoother& getOutputGain() const noexcept    { return outputGainSmoothed; }

    // Silence that has died away everywhere skips the engine's heavy work (see
    // runEngineStage). Off processes every block in full, for comparing the two;
    // call before playback or from the audio thread.
    void setSleepInSilence (bool allowed) noexcept { sleepInSilence = allowed; }
    // Blocks whose engine work silence let the processor skip since preparation.
    long long getSleptBlockCount() const noexcept { return sleptBlocks; }
    // Blocks in which the rotary cabinet slept with the engine.
    long long getCabinetSleptBlockCount() const noexcept { return cabinetSleptBlocks; }
    // The same random sequences (oscillator, S/H) in every engine of every path,
    // for runs that must repeat exactly; call before playback.
    void seedRandomStates (std::uint32_t seed) noexcept;

private:
    void primeParameterCache();
    void settleRestoredValues (const juce::ValueTree& restored);
    int preparePaths (double sampleRate, int maxBlock);
    void processBlockAs (juce::AudioBuffer<float>& buffer, bool bypassedByHost);

    struct EngineSettings
    {
        int mode, filterType, waveform, otaModel;
        float mix, rateHz, rangeHz, resonance, depth, sensitivity, attackMs, releaseMs;
    };

    // One block, in the order processChunk runs its steps.
    void processChunk (juce::AudioBuffer<float>& buffer);
    void routeInputChannels (juce::AudioBuffer<float>& buffer) noexcept;
    bool enterBypassStage (juce::AudioBuffer<float>& buffer) noexcept; // false: bypass has settled
    void startQualitySwitch (int numSamples) noexcept;
    EngineSettings readEngineSettings();
    CrossfadeWindow beginSettingsCrossfade (const EngineSettings& s, const OversamplingPath& startPath, int numSamples) noexcept;
    void applySettingsToRunningPaths (const EngineSettings& s) noexcept;
    void runEngineStage (juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept;
    bool canSleep (const OversamplingPath& path, const juce::AudioBuffer<float>& buffer, CrossfadeWindow window) const noexcept;
    void refreshPreviousEngines (const EngineSettings& s, OversamplingPath& startPath, int numSamples) noexcept;
    void advanceMorph (const EngineSettings& s, int numSamples) noexcept;
    void publishEnvelopeLevel (const OversamplingPath& path) noexcept;
    void runCabinetStage (juce::AudioBuffer<float>& buffer, OversamplingPath& path) noexcept;
    void setCabinetMicrophones (ostrel::RotaryCabinet& cabinet) const noexcept;
    void handOverCabinet (const OversamplingPath& startPath) noexcept;
    void runOutputGainStage (juce::AudioBuffer<float>& buffer) noexcept;
    void runBypassStage (juce::AudioBuffer<float>& buffer) noexcept;

    void processWithPath (OversamplingPath& path, juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept;
    float computeEffectiveRate (int mode, int tempoSync, float speed);
    static void applySettings (ostrel::KDV7Filter& engine, const EngineSettings& s) noexcept;
    void runQualitySwitch (juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept;
    void publishTailInputs() noexcept;
    static void copyIntoSideBuffer (juce::AudioBuffer<float>& side, const juce::AudioBuffer<float>& source) noexcept;
    void delayDryInput (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* into) noexcept;

    juce::AudioProcessorValueTreeState apvts;
    ParameterCache cache;

    std::array<OversamplingPath, 4> paths;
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
    ostrel::BlockDelay dryDelay;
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

    std::atomic<int> editorSizePercent { 100 };

    std::atomic<float> effectiveLfoHz { 1.0f };
    std::atomic<float> envelopeLevel { 0.0f };

    ostrel::PresetManager presetManager { apvts };
    ostrel::SettingsHistory settingsHistory { *this, apvts };
    ostrel::SettingsSlots settingsSlots { settingsHistory };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelKDV7Processor)
};

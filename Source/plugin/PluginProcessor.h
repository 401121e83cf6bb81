#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterCache.h"
#include "ParameterIds.h"
#include "SettingsHistory.h"
#include "SettingsSlots.h"
#include "effect/WendleEffect.h"
#include "presets/PresetManager.h"

#include <optional>

class OstrelKDV7Processor : public juce::AudioProcessor,
                            public juce::AudioProcessorValueTreeState::Listener
{
public:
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

    double getTailLengthSeconds() const override { return effect.getTailLengthSeconds(); }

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

    // Channels of the key the host routes to the sidechain bus; 0 when the bus
    // is off or absent (the standalone app). With none, a follower set to the
    // sidechain hears the input.
    int getKeyChannels() const noexcept;

    float getEffectiveLfoHz() const noexcept { return effect.getEffectiveLfoHz(); }
    float getEnvelopeLevel() const noexcept  { return effect.getEnvelopeLevel(); }

    // The effect the blocks run through, for tests and tools.
    ostrel::WendleEffect& getEffect() noexcept { return effect; }
    const ostrel::WendleEffect& getEffect() const noexcept { return effect; }
    // The same random sequences in every engine, for runs that must repeat exactly.
    void seedRandomStates (std::uint32_t seed) noexcept { effect.seedRandomStates (seed); }

private:
    static BusesProperties busesFor (WrapperType wrapper);
    void primeParameterCache();
    void settleRestoredValues (const juce::ValueTree& restored);
    void numChannelsChanged() override;
    void processBlockAs (juce::AudioBuffer<float>& buffer, bool bypassedByHost);
    std::optional<double> hostTempo() const;
    ostrel::WendleEffect::ChannelLayout channelLayout() const noexcept;

    juce::AudioProcessorValueTreeState apvts;
    ParameterCache cache;
    ostrel::WendleEffect effect;
    juce::AudioBuffer<float> keyBuffer;

    std::atomic<int> editorSizePercent { 100 };

    ostrel::PresetManager presetManager { apvts };
    ostrel::SettingsHistory settingsHistory { *this, apvts };
    ostrel::SettingsSlots settingsSlots { settingsHistory };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelKDV7Processor)
};

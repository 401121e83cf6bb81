#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "ParameterCache.h"
#include "ParameterIds.h"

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

    float getEffectiveLfoHz() const noexcept  { return effectiveLfoHz.load (std::memory_order_relaxed); }
    float getEnvelopeLevel() const noexcept   { return envelopeLevel.load (std::memory_order_relaxed); }

private:
    void primeParameterCache();

    juce::AudioProcessorValueTreeState apvts;
    ParameterCache cache;

    std::atomic<float> effectiveLfoHz { 1.0f };
    std::atomic<float> envelopeLevel { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelKDV7Processor)
};

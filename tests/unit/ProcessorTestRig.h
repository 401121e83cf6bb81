#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

#include "plugin/PluginProcessor.h"
#include "unit/BlockTestRig.h"

namespace ostrel::test
{

// A play head whose tempo the test sets; reports no position at all when asked to.
struct TestPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
};

// One processor, prepared and driven block by block as a host would.
struct ProcessorRig : BlockTestRig
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The host's tempo, none unless set; outlives the processor that reads it.
    TestPlayHead head;
    std::optional<double>& bpm = head.bpm;
    std::unique_ptr<OstrelKDV7Processor> processor = std::make_unique<OstrelKDV7Processor>();

    // key: the sidechain bus's set, off unless given; its channels follow the
    // main input's in the blocks the rig hands over, as a host's do.
    ProcessorRig (double rate = 48000.0, int block = 512, bool monoInput = false,
                  juce::AudioChannelSet key = juce::AudioChannelSet::disabled())
        : BlockTestRig (rate, block)
    {
        processor->setPlayHead (&head);
        const auto main = monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (main);
        layout.inputBuses.add (key);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! processor->setBusesLayout (layout))
            ADD_FAILURE() << "layout refused: " << main.getDescription() << " + " << key.getDescription();
        numChannels = juce::jmax (2, main.size() + key.size());
    }

    void set (const char* id, float plainValue)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void prepare()
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        samplesDone = 0;
    }

    void processBuffer (juce::AudioBuffer<float>& b) override
    {
        juce::MidiBuffer midi;
        processor->processBlock (b, midi);
    }
};

} // namespace ostrel::test

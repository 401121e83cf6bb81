#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "plugin/PluginProcessor.h"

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
struct ProcessorRig
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<OstrelKDV7Processor> processor = std::make_unique<OstrelKDV7Processor>();
    double sampleRate;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    long long samplesDone = 0;

    ProcessorRig (double rate = 48000.0, int block = 512, bool monoInput = false)
        : sampleRate (rate), blockSize (block), buffer (2, block)
    {
        if (monoInput)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            processor->setBusesLayout (layout);
        }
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

    // Processes one block of n samples, both channels from the generator (channel, index).
    template <typename Generator>
    const juce::AudioBuffer<float>& block (Generator&& gen, int n = -1)
    {
        n = n < 0 ? blockSize : n;
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, gen (ch, samplesDone + i));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        samplesDone += n;
        return buffer;
    }

    const juce::AudioBuffer<float>& silentBlock (int n = -1)
    {
        return block ([] (int, long long) { return 0.0f; }, n);
    }

    // Runs blocks and returns channel 0 (and optionally channel 1) concatenated.
    template <typename Generator>
    std::vector<float> run (int numBlocks, Generator&& gen, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto& buf = block (gen);
            for (int i = 0; i < buf.getNumSamples(); ++i)
            {
                out.push_back (buf.getSample (0, i));
                if (right != nullptr)
                    right->push_back (buf.getSample (1, i));
            }
        }
        return out;
    }
};

inline auto sine (double hz, double sampleRate, float amplitude = 0.5f)
{
    return [=] (int, long long i) { return amplitude * (float) std::sin (2.0 * 3.141592653589793 * hz * (double) i / sampleRate); };
}

// Distinct signals per channel, so channel handling shows.
inline auto stereoSines (double sampleRate)
{
    return [=] (int ch, long long i)
    {
        const double hz = ch == 0 ? 330.0 : 523.0;
        return 0.4f * (float) std::sin (2.0 * 3.141592653589793 * hz * (double) i / sampleRate);
    };
}

} // namespace ostrel::test

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace ostrel::test
{

// Feeds a processing stage block by block from a signal generator; the derived
// rig says what processes the buffer.
struct BlockTestRig
{
    double sampleRate;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    long long samplesDone = 0;
    // The host buffer's channels: the main bus's and any key's after them.
    int numChannels = 2;

    BlockTestRig (double rate, int block) : sampleRate (rate), blockSize (block), buffer (2, block) {}
    virtual ~BlockTestRig() = default;

    virtual void processBuffer (juce::AudioBuffer<float>& b) = 0;

    // Processes one block of n samples, every channel from the generator (channel, index).
    template <typename Generator>
    const juce::AudioBuffer<float>& block (Generator&& gen, int n = -1)
    {
        n = n < 0 ? blockSize : n;
        buffer.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, gen (ch, samplesDone + i));
        processBuffer (buffer);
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

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace ostrel::bench
{
// Stereo input for timed blocks: a few blocks of steady noise cycled so the
// input is not one repeated block, or the same number of zeros (amplitude 0),
// written through the buffer's write pointers as a host's audio would be, so
// a silent buffer is never flagged as cleared.
class NoiseInput
{
public:
    NoiseInput (int blockSize, float amplitude) : block (blockSize)
    {
        juce::Random random (20240611);
        for (auto& channel : samples)
        {
            channel.resize ((size_t) (block * numBlocks));
            for (auto& s : channel)
            {
                // Zero times a negative draw is -0.0, which the engine rightly hears as signal.
                const float draw = random.nextFloat() * 2.0f - 1.0f;
                s = amplitude > 0.0f ? amplitude * draw : 0.0f;
            }
        }
    }

    void copyInto (juce::AudioBuffer<float>& buffer) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), samples[ch].data() + next * block, block);
        next = (next + 1) % numBlocks;
    }

private:
    static constexpr int numBlocks = 8;
    std::vector<float> samples[2];
    int block, next = 0;
};
} // namespace ostrel::bench

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace ostrel
{

// A whole-sample delay run block by block: what comes out of a channel is what
// went into it `length` samples earlier. It keeps only the last `length`
// samples, so keeping it current costs one short copy per block even when no
// output is wanted.
class BlockDelay
{
public:
    // Allocates; message thread.
    void prepare (int numChannels, int delaySamples)
    {
        length = juce::jmax (0, delaySamples);
        history.setSize (juce::jmax (1, numChannels), juce::jmax (1, length));
        scratch.setSize (1, juce::jmax (1, length));
        reset();
    }

    void reset() noexcept { history.clear(); }

    int getLength() const noexcept { return length; }
    int getNumChannels() const noexcept { return history.getNumChannels(); }

    // n samples of one channel, delayed, into dest; dest may be source itself.
    // A null source reads as silence.
    void process (int channel, const float* source, float* dest, int n) noexcept
    {
        if (n <= 0)
            return;
        float* kept = history.getWritePointer (channel);
        float* held = scratch.getWritePointer (0);

        if (n >= length)
        {
            copyOrClear (held, source == nullptr ? nullptr : source + n - length, length);
            if (source == nullptr)
                juce::FloatVectorOperations::clear (dest + length, n - length);
            else
                std::memmove (dest + length, source, sizeof (float) * (size_t) (n - length));
            std::memcpy (dest, kept, sizeof (float) * (size_t) length);
            std::memcpy (kept, held, sizeof (float) * (size_t) length);
        }
        else
        {
            copyOrClear (held, source, n);
            std::memcpy (dest, kept, sizeof (float) * (size_t) n);
            std::memmove (kept, kept + n, sizeof (float) * (size_t) (length - n));
            std::memcpy (kept + length - n, held, sizeof (float) * (size_t) n);
        }
    }

    // Takes n samples into the history without producing any.
    void push (int channel, const float* source, int n) noexcept
    {
        if (n <= 0 || length == 0)
            return;
        float* kept = history.getWritePointer (channel);
        if (n >= length)
        {
            copyOrClear (kept, source == nullptr ? nullptr : source + n - length, length);
        }
        else
        {
            std::memmove (kept, kept + n, sizeof (float) * (size_t) (length - n));
            copyOrClear (kept + length - n, source, n);
        }
    }

private:
    static void copyOrClear (float* dest, const float* source, int n) noexcept
    {
        if (source == nullptr)
            juce::FloatVectorOperations::clear (dest, n);
        else
            std::memcpy (dest, source, sizeof (float) * (size_t) n);
    }

    int length = 0;
    juce::AudioBuffer<float> history, scratch;
};

} // namespace ostrel

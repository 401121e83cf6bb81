#pragma once

// A test signal through hosted instances and the values a state chunk holds,
// for the tests that compare instances block for block.

#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ostrel::hosttest
{
constexpr double rate = 48000.0;
constexpr int block = 512;

inline float tolerance (float value) { return 1.0e-4f * std::max (1.0f, std::abs (value)); }

inline float signal (int ch, long long i)
{
    const double t = (double) i / rate;
    // A chord with a swell, so the envelope mode has something to follow.
    const double swell = 0.5 + 0.5 * std::sin (2.0 * 3.141592653589793 * 1.5 * t);
    return (float) (swell * (0.3 * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 110.0 : 165.0) * t)
                             + 0.15 * std::sin (2.0 * 3.141592653589793 * 1320.0 * t + ch)));
}

// Blocks of the signal through an instance; the output, one channel after the other.
inline std::vector<float> render (juce::AudioPluginInstance& inst, long long& t, int blocks)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b, t += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, signal (ch, t + i));
        inst.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
    }
    return out;
}

// The twenty values a state chunk holds, by table order.
inline std::vector<float> valuesIn (const juce::MemoryBlock& chunk)
{
    std::vector<float> values (numParameters, std::nanf (""));
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        for (int i = 0; i < numParameters; ++i)
            if (const auto* param = xml->getChildByAttribute ("id", parameterTable[i].id))
                values[(size_t) i] = (float) param->getDoubleAttribute ("value");
    return values;
}
} // namespace ostrel::hosttest

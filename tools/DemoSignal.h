#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A deterministic stereo demo: a sawtooth chord with a rhythmic envelope over a
// bass line, long enough to hear several sweeps.
class DemoSignal
{
public:
    static constexpr double lengthSeconds = 8.0;
    static void render (juce::AudioBuffer<float>& out, double sampleRate);
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// A picture of a render: the input's and the output's spectrograms one above
// the other on the same time axis, log frequency and the same dB scale, so
// the filter's sweep reads as the bright band moving in the lower panel.
class SonogramImage
{
public:
    static constexpr int width = 1280;
    static constexpr int height = 900;
    static constexpr int marginLeft = 84, marginRight = 96, marginTop = 46, marginBottom = 58, panelGap = 44;
    static constexpr int plotWidth = width - marginLeft - marginRight;
    static constexpr int panelHeight = (height - marginTop - marginBottom - panelGap) / 2;

    // Where a panel's spectrogram lies: 0 the input, 1 the output.
    static juce::Rectangle<int> plotArea (int panel)
    {
        return { marginLeft, marginTop + panel * (panelHeight + panelGap), plotWidth, panelHeight };
    }

    struct Marker
    {
        double seconds;
        juce::String label;
    };

    static juce::Image draw (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                             double sampleRate, const juce::String& title, const std::vector<Marker>& markers);

    // Writes through a temporary file so a failed write leaves no half picture.
    static bool writePng (const juce::Image& image, const juce::File& file, juce::String& error);
};

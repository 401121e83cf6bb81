#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The transport an offline render reports: always playing, always at the
// current block's position, and a tempo (4/4) only when one was asked for, so
// a render without one behaves like a host that reports no tempo.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double sampleRate, std::optional<double> bpm);

    // Called before each block with the position of its first sample.
    void setBlockStart (juce::int64 samplePosition) noexcept { blockStart = samplePosition; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double rate;
    std::optional<double> tempo;
    juce::int64 blockStart = 0;
};

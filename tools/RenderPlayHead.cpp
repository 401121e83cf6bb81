/*
 * Builds the transport position for the hosted plug-in from nothing but the block start given to
 * setBlockStart. Musical fields are added only when a tempo was given.
 */
#include "RenderPlayHead.h"

RenderPlayHead::RenderPlayHead (double sampleRate, std::optional<double> bpm)
    : rate (sampleRate), tempo (bpm)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    PositionInfo info;
    const double seconds = (double) blockStart / rate;
    info.setTimeInSamples (blockStart);
    info.setTimeInSeconds (seconds);
    info.setIsPlaying (true);

    if (tempo.has_value())
    {
        const double ppq = seconds * *tempo / 60.0;
        info.setBpm (*tempo);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        // At 120 bpm and 5 s, ppq is 10, the last bar started at ppq 8, and the bar count is 2.
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
    }
    return info;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Reads the render tool's input WAV. Every size a header states is checked
// against the file before anything is allocated from it: a file whose data
// chunk claims more than it holds (streaming recorders leave 0xFFFFFFFF there,
// truncated copies keep the original size) is read for what it holds, with a
// note saying so.
class WavInput
{
public:
    struct Result
    {
        bool ok = false;
        juce::String error;   // one line, when not ok
        juce::String note;    // one line, when the file was read but not as its header says
        double sampleRate = 0.0;
    };

    static Result read (const juce::File& file, juce::AudioBuffer<float>& audio);

    // A WAV file's chunk walk: its format and where its audio data lies, with
    // how many of the bytes the header claims the file really holds.
    struct Layout
    {
        int channels = 0, bitsPerSample = 0;
        juce::uint32 sampleRate = 0;
        bool hasFormat = false;
        juce::int64 dataStart = 0, claimedBytes = 0, presentBytes = 0;
    };
    // Fails with a one-line reason when the file is no WAV, lacks a format or
    // data chunk, or has any other chunk that runs past its end.
    static bool scan (juce::InputStream& in, Layout& out, juce::String& error);
};

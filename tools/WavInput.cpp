/*
 * Walks a WAV or RF64 file's chunks by hand, then decodes it with the framework's WAV reader
 * within the limits that walk found. read first runs scan on its own short-lived stream to get the
 * format fields and the data chunk's claimed and present sizes. It rejects unsupported channel
 * counts, rates and sample codings. The reader then decodes no more frames than the file's bytes
 * hold. Failures come back as one-line reasons with the file name in front. A note is added when
 * the data chunk was cut short.
 */
#include "WavInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>

namespace
{
struct ChunkHeader
{
    juce::String tag;
    juce::uint32 size = 0;
};

// Reads an 8-byte chunk header: a 4-character tag and a little-endian 32-bit size. It fails only
// when fewer than 8 bytes remain.
bool readHeader (juce::InputStream& in, ChunkHeader& h)
{
    unsigned char b[8];
    if (in.read (b, 8) != 8)
        return false;
    h.tag = juce::String::createStringFromData (b, 4);
    h.size = juce::ByteOrder::littleEndianInt (b + 4);
    return true;
}

juce::uint64 readLE64 (juce::InputStream& in)
{
    unsigned char b[8] {};
    in.read (b, 8);
    return juce::ByteOrder::littleEndianInt64 (b);
}
} // namespace

bool WavInput::scan (juce::InputStream& in, Layout& out, juce::String& error)
{
    const juce::int64 fileSize = in.getTotalLength();
    ChunkHeader riff;
    unsigned char wave[4] {};
    if (! readHeader (in, riff) || in.read (wave, 4) != 4)
    {
        error = "too short to be a WAV file";
        return false;
    }
    // RF64 uses the same layout but can move its real sizes into a ds64 chunk.
    const bool rf64 = riff.tag == "RF64";
    if ((! rf64 && riff.tag != "RIFF") || juce::String::createStringFromData (wave, 4) != "WAVE")
    {
        error = "not a WAV file";
        return false;
    }

    juce::int64 rf64DataBytes = -1;
    bool haveData = false;
    ChunkHeader h;
    while (readHeader (in, h))
    {
        // Both values are taken after the header, so available counts the bytes from the chunk
        // body to the end of the file.
        const juce::int64 headerAt = in.getPosition() - 8;
        const juce::int64 available = fileSize - in.getPosition();

        if (h.tag == "data" && ! haveData)
        {
            haveData = true;
            out.dataStart = in.getPosition();
            // In RF64 a size of 0xFFFFFFFF defers to the ds64 data size when a ds64 chunk came
            // earlier; otherwise the 32-bit size is taken as it stands.
            out.claimedBytes = (rf64 && h.size == 0xffffffffu && rf64DataBytes >= 0) ? rf64DataBytes : (juce::int64) h.size;
            // A cut-short file gives presentBytes below claimedBytes: 1,000,000 claimed with
            // 400,000 left gives 400,000.
            out.presentBytes = juce::jmin (out.claimedBytes, available);
            if (out.claimedBytes >= available)
                break; // nothing after it to walk
        }
        // Only the data chunk may claim more than the file holds: the framework's
        // reader allocates some chunks by their stated size.
        else if ((juce::int64) h.size > available)
        {
            error = "its '" + h.tag.trimEnd() + "' chunk at byte " + juce::String (headerAt) + " claims "
                  + juce::String ((juce::int64) h.size) + " bytes, past the end of the file";
            return false;
        }
        else if (h.tag == "ds64" && h.size >= 16)
        {
            readLE64 (in); // the RIFF size
            // The ds64 body starts with the RIFF size, then the data size. The data size is capped
            // so it fits a signed 64-bit count.
            rf64DataBytes = (juce::int64) juce::jmin (readLE64 (in), (juce::uint64) std::numeric_limits<juce::int64>::max());
        }
        else if (h.tag == "fmt " && h.size >= 16)
        {
            unsigned char f[16];
            // Standard format fields: channel count at offset 2, sample rate at 4, bits per sample
            // at 14. A later fmt chunk overwrites an earlier one.
            in.read (f, 16);
            out.hasFormat = true;
            out.channels = juce::ByteOrder::littleEndianShort (f + 2);
            out.sampleRate = juce::ByteOrder::littleEndianInt (f + 4);
            out.bitsPerSample = juce::ByteOrder::littleEndianShort (f + 14);
        }
        // Seeks from the chunk's start, so any unread body bytes are skipped. Odd sizes carry a
        // pad byte: a 7-byte chunk at 36 puts the next header at 36 + 8 + 7 + 1 = 52.
        in.setPosition (headerAt + 8 + (juce::int64) h.size + (h.size & 1));
    }

    if (! out.hasFormat)
        error = "no format ('fmt ') chunk";
    else if (! haveData)
        error = "no audio data (no 'data' chunk)";
    // Success is judged from error alone, so the caller must pass it empty.
    return error.isEmpty();
}

WavInput::Result WavInput::read (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    Result r;
    // Each failure returns r with ok still false and the file name in front of the reason.
    auto fail = [&] (const juce::String& why)
    {
        r.error = "cannot read '" + file.getFileName() + "': " + why;
        return r;
    };

    if (! file.existsAsFile())
        return fail ("no such file");

    Layout layout;
    {
        // The probe closes at the end of this block, before the reader opens the file again.
        juce::FileInputStream probe (file);
        if (! probe.openedOk())
            return fail ("cannot open it");
        juce::String why;
        if (! scan (probe, layout, why))
            return fail (why);
    }
    if (layout.channels < 1 || layout.channels > 2)
        return fail ("it has " + juce::String (layout.channels) + " channels; only mono or stereo is supported");
    if (layout.sampleRate < 8000 || layout.sampleRate > 384000)
        return fail ("its sample rate " + juce::String ((juce::int64) layout.sampleRate) + " Hz is outside 8000 .. 384000 Hz");

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    // Only 32-bit float and 16/24-bit integer samples pass, judged by the reader's own view of the
    // file.
    const bool formatOk = reader != nullptr
                       && ((reader->usesFloatingPointData && reader->bitsPerSample == 32)
                           || (! reader->usesFloatingPointData && (reader->bitsPerSample == 16 || reader->bitsPerSample == 24)));
    if (! formatOk)
        return fail ("its samples are " + juce::String (layout.bitsPerSample)
                     + "-bit in a coding this tool does not read; only 16/24-bit PCM or 32-bit float WAV is supported");

    // Bytes per frame, e.g. 6 for stereo 24-bit.
    const juce::int64 frameBytes = (juce::int64) layout.channels * layout.bitsPerSample / 8;
    // The framework's count comes from the header alone; the file's own bytes bound it.
    const juce::int64 frames = juce::jmin (layout.presentBytes / frameBytes, reader->lengthInSamples);
    // Stereo 16-bit with 1,000,006 bytes present gives 250,001 frames, whatever the header claims.
    // Less than one whole frame gives 0.
    if (frames <= 0)
        return fail ("it holds no audio samples");
    // The cap of 1,382,400,000 frames keeps the count below the int range that setSize and read
    // take.
    if (frames > (juce::int64) 384000 * 3600)
        return fail ("longer than an hour at 384 kHz");
    if (layout.presentBytes < layout.claimedBytes)
        r.note = "'" + file.getFileName() + "' claims " + juce::String (layout.claimedBytes) + " bytes of audio but holds "
               + juce::String (layout.presentBytes) + "; reading the " + juce::String (frames) + " samples it holds";

    audio.setSize (layout.channels, (int) frames);
    // The two true flags take the reader's left and right channels into the buffer's channels.
    if (! reader->read (&audio, 0, (int) frames, 0, true, true))
        return fail ("the audio data is damaged");

    // A NaN or infinity would stay in the filter's state and silence the rest of the render.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return fail ("sample " + juce::String (i) + " of channel " + juce::String (ch + 1) + " is not a finite number");

    r.sampleRate = (double) layout.sampleRate;
    r.ok = true;
    return r;
}

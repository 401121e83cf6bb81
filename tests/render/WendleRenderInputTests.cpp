// The render tool given damaged and odd WAV files: each is refused with a
// one-line reason or read for exactly the samples it holds, and the memory it
// takes follows the file's size, never a size its header claims.

#include <gtest/gtest.h>

#include "RenderToolRig.h"

#include <cmath>
#include <limits>

using namespace ostrel::rendertest;

namespace
{
constexpr int frames = 24000; // half a second, stereo 32-bit float: 192000 bytes of audio

struct Chunk
{
    const char* tag;
    juce::MemoryBlock body;
    std::optional<juce::uint32> claimedSize; // the size field, when it lies
};

juce::MemoryBlock fmtBody (int formatTag, int channels, juce::uint32 sampleRate, int bits)
{
    juce::MemoryOutputStream s;
    const int frameBytes = channels * bits / 8;
    s.writeShort ((short) formatTag);
    s.writeShort ((short) channels);
    s.writeInt ((int) sampleRate);
    s.writeInt ((int) (sampleRate * (juce::uint32) frameBytes));
    s.writeShort ((short) frameBytes);
    s.writeShort ((short) bits);
    return s.getMemoryBlock();
}

// Interleaved stereo float samples of a fixed noise, with optional poison at one place.
juce::MemoryBlock floatData (int numFrames, int channels = 2, float poison = 0.0f, int poisonAt = -1)
{
    juce::MemoryOutputStream s;
    juce::Random random (11);
    for (int i = 0; i < numFrames * channels; ++i)
        s.writeFloat (i == poisonAt ? poison : 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    return s.getMemoryBlock();
}

juce::MemoryBlock riff (const std::vector<Chunk>& chunks, const char* magic = "RIFF")
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    for (const auto& c : chunks)
    {
        body.write (c.tag, 4);
        body.writeInt ((int) c.claimedSize.value_or ((juce::uint32) c.body.getSize()));
        body.write (c.body.getData(), c.body.getSize());
        if (c.body.getSize() % 2 != 0)
            body.writeByte (0);
    }
    juce::MemoryOutputStream file;
    file.write (magic, 4);
    file.writeInt ((int) body.getDataSize());
    file.write (body.getData(), body.getDataSize());
    return file.getMemoryBlock();
}

juce::MemoryBlock truncated (juce::MemoryBlock m, size_t size)
{
    m.setSize (size);
    return m;
}

std::vector<Chunk> stereoFloat (int numFrames, std::optional<juce::uint32> claimed = {})
{
    return { { "fmt ", fmtBody (3, 2, 48000, 32), {} }, { "data", floatData (numFrames), claimed } };
}
} // namespace

TEST_F (RenderTool, DamagedOrOddWavFilesAreReadForWhatTheyHoldOrRefusedWithTheirFault)
{
    // The reference: the same samples in a well-formed file, rendered as usual.
    const auto intact = riff (stereoFloat (frames));
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        int exitCode;
        const char* says;   // in stderr
        int heldFrames;     // for a file that is read: the frames it holds
    };
    const int halfBytes = 44 + frames * 4 + 3; // cut inside a frame
    const Case cases[] = {
        { "the intact file", intact, 0, "", frames },
        { "cut inside its data", truncated (intact, (size_t) halfBytes), 0,
          "claims 192000 bytes of audio but holds 96003; reading the 12000 samples it holds", frames / 2 },
        { "a data size past the end", riff (stereoFloat (frames, 0xfa000000u)), 0,
          "claims 4194304000 bytes of audio but holds 192000; reading the 24000 samples it holds", frames },
        { "a streaming recorder's 0xFFFFFFFF", riff (stereoFloat (frames, 0xffffffffu)), 0,
          "claims 4294967295 bytes of audio but holds 192000", frames },
        { "an odd-sized chunk before the data",
          riff ({ { "fmt ", fmtBody (3, 2, 48000, 32), {} }, { "note", juce::MemoryBlock ("abc", 3), {} },
                  { "data", floatData (frames), {} } }), 0, "", frames },
        { "cut inside its format chunk", truncated (intact, 30), 2, "'fmt' chunk at byte 12 claims 16 bytes, past the end", 0 },
        { "cut before any chunk", truncated (intact, 10), 2, "too short to be a WAV file", 0 },
        { "a text file", juce::MemoryBlock ("hello, this is not audio at all", 31), 2, "not a WAV file", 0 },
        { "a chunk before the data past the end",
          riff ({ { "fmt ", fmtBody (3, 2, 48000, 32), {} }, { "LIST", juce::MemoryBlock (8, true), 0xfffffff0u },
                  { "data", floatData (frames), {} } }), 2, "'LIST' chunk at byte 36 claims 4294967280 bytes, past the end", 0 },
        { "no data chunk", riff ({ { "fmt ", fmtBody (3, 2, 48000, 32), {} } }), 2, "no audio data", 0 },
        { "no format chunk", riff ({ { "data", floatData (frames), {} } }), 2, "no format ('fmt ') chunk", 0 },
        { "an empty data chunk", riff (stereoFloat (0)), 2, "it holds no audio samples", 0 },
        { "zero channels", riff ({ { "fmt ", fmtBody (3, 0, 48000, 32), {} }, { "data", floatData (frames), {} } }), 2,
          "it has 0 channels; only mono or stereo is supported", 0 },
        { "64 channels", riff ({ { "fmt ", fmtBody (3, 64, 48000, 32), {} }, { "data", floatData (1000, 64), {} } }), 2,
          "it has 64 channels; only mono or stereo is supported", 0 },
        { "a zero sample rate", riff ({ { "fmt ", fmtBody (3, 2, 0, 32), {} }, { "data", floatData (frames), {} } }), 2,
          "its sample rate 0 Hz is outside 8000 .. 384000 Hz", 0 },
        { "8-bit samples", riff ({ { "fmt ", fmtBody (1, 2, 48000, 8), {} }, { "data", floatData (frames), {} } }), 2,
          "only 16/24-bit PCM or 32-bit float WAV is supported", 0 },
        { "a NaN sample", riff ({ { "fmt ", fmtBody (3, 2, 48000, 32), {} },
                                { "data", floatData (frames, 2, std::numeric_limits<float>::quiet_NaN(), 201), {} } }), 2,
          "sample 100 of channel 2 is not a finite number", 0 },
        { "an infinite sample", riff ({ { "fmt ", fmtBody (3, 2, 48000, 32), {} },
                                       { "data", floatData (frames, 2, -std::numeric_limits<float>::infinity(), 4000), {} } }), 2,
          "sample 2000 of channel 1 is not a finite number", 0 },
    };

    juce::AudioBuffer<float> reference;
    long referencePeakKb = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto in = file ("in.wav");
        const auto out = file ("out.wav");
        out.deleteFile();
        ASSERT_TRUE (in.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto r = run ({ "--in", in.getFullPathName(), "--out", out.getFullPathName() });
        EXPECT_FALSE (r.crashed);
        ASSERT_EQ (r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_LE (juce::StringArray::fromLines (r.err.trimEnd()).size(), 1) << r.err;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (r.err.startsWith ("wendle-render: cannot read 'in.wav': ")) << r.err;
            EXPECT_FALSE (out.exists());
            continue;
        }
        const auto rendered = readWav (out);
        ASSERT_EQ (rendered.getNumSamples(), c.heldFrames);
        if (reference.getNumSamples() == 0)
        {
            reference = rendered;
            referencePeakKb = r.peakRssKb;
            continue;
        }
        // Whatever the header said, only the file's own bytes were read and kept.
        EXPECT_LT (r.peakRssKb, referencePeakKb + 32 * 1024);
        // Read from the right place: the same samples render the same, bit for bit,
        // up to where a cut file's missing tail starts to show through the latency.
        const int compared = c.heldFrames == frames ? frames : c.heldFrames - 4096;
        bool same = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < compared; ++i)
                same = same && rendered.getSample (ch, i) == reference.getSample (ch, i);
        EXPECT_TRUE (same);
    }
}

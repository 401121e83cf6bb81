// The render tool as a separate process, the way make demo and a user run it:
// parameter changes at given times, the tempo it reports, the picture it
// draws, and how it refuses bad arguments.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "RenderToolRig.h"
#include "SonogramImage.h"

#include <complex>

using namespace ostrel::rendertest;

namespace
{
// First sample index at which two renders differ on either channel, or the length.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return i;
    return n;
}

double rms (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>* minus, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double d = a.getSample (0, i) - (minus != nullptr ? minus->getSample (0, i) : 0.0f);
        sum += d * d;
    }
    return std::sqrt (sum / std::max (1, to - from));
}

const juce::StringArray lowpassSettings { "--set", "mode=Filter", "--set", "mix=100", "--set", "range=300",
                                          "--set", "depth=0.5", "--set", "resonance=1", "--set", "speed=0.5" };

juce::StringArray withArgs (juce::StringArray base, const juce::StringArray& more)
{
    base.addArray (more);
    return base;
}
} // namespace

TEST_F (RenderTool, AtChangesTheOutputFromTheFirstBlockStartingAtOrAfterItsTime)
{
    const auto input = writeNoise ("in.wav", 1.5).getFullPathName();
    struct Case { int block; const char* seconds; int firstChangedBlockStart; };
    // 480-sample blocks start on exact hundredths of a second at 48 kHz.
    const Case cases[] = { { 480, "1", 48000 }, { 480, "1.001", 48480 }, { 512, "1", 48128 }, { 512, "0", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("block ") + juce::String (c.block) + ", --at " + c.seconds);
        const juce::StringArray common = withArgs ({ "--in", input, "--block", juce::String (c.block) }, lowpassSettings);
        const int latency = render (withArgs (common, { "--out", file ("plain.wav").getFullPathName() }));
        render (withArgs (common, { "--out", file ("changed.wav").getFullPathName(), "--at", c.seconds, "filterType=Highpass" }));
        const auto plain = readWav (file ("plain.wav"));
        const auto changed = readWav (file ("changed.wav"));
        ASSERT_EQ (plain.getNumSamples(), changed.getNumSamples());

        // The output is shifted back by the latency, so the change shows that much earlier;
        // the settings crossfade starts at weight zero and the resampling filters' first
        // taps are tiny, so the first differing sample comes a few samples later still.
        // A change one block early or late would be a whole block off.
        const int expected = std::max (0, c.firstChangedBlockStart - latency);
        const int first = firstDifference (plain, changed);
        EXPECT_GE (first, expected);
        EXPECT_LT (first, expected + 32);
        const int settled = expected + 4800;
        EXPECT_GT (rms (changed, &plain, settled, plain.getNumSamples()), 0.3 * rms (plain, nullptr, settled, plain.getNumSamples()));
    }
}

TEST_F (RenderTool, AtAppliesChangesInTimeOrderAndSameTimeChangesInTheOrderGiven)
{
    const auto input = writeNoise ("in.wav", 1.5).getFullPathName();
    const juce::StringArray common = withArgs ({ "--in", input }, lowpassSettings);
    auto out = [this] (const char* name) { return file (name).getFullPathName(); };

    render (withArgs (common, { "--out", out ("plain.wav") }));
    // Highpass then back to Lowpass before the same block: the last one given wins, nothing changes.
    render (withArgs (common, { "--out", out ("same-time.wav"), "--at", "0.5", "filterType=Highpass",
                                "--at", "0.5", "filterType=Lowpass" }));
    // Given out of order: Highpass from 0.5 s until Lowpass again at 1.2 s.
    render (withArgs (common, { "--out", out ("unsorted.wav"), "--at", "1.2", "filterType=Lowpass",
                                "--at", "0.5", "filterType=Highpass" }));
    render (withArgs (common, { "--out", out ("highpass.wav"), "--at", "0.5", "filterType=Highpass" }));

    const auto plain = readWav (file ("plain.wav"));
    const auto sameTime = readWav (file ("same-time.wav"));
    const auto unsorted = readWav (file ("unsorted.wav"));
    const auto highpass = readWav (file ("highpass.wav"));
    EXPECT_EQ (firstDifference (plain, sameTime), plain.getNumSamples());

    const int highpassFrom = firstDifference (plain, unsorted);
    EXPECT_LT (highpassFrom, (int) (0.52 * rate));
    EXPECT_GE (highpassFrom, (int) (0.49 * rate));
    const int lowpassFrom = firstDifference (highpass, unsorted);
    EXPECT_GE (lowpassFrom, (int) (1.19 * rate));
    EXPECT_LT (lowpassFrom, (int) (1.22 * rate));
}

TEST_F (RenderTool, BpmDrivesTheTempoSyncedSweepAndWithoutItSpeedStays)
{
    const auto input = writeNoise ("in.wav", 8.0).getFullPathName();
    const juce::StringArray synced { "--in", input, "--set", "mode=Filter", "--set", "tempoSync=1/4", "--set", "speed=0.5",
                                     "--set", "range=400", "--set", "depth=2", "--set", "resonance=1",
                                     "--set", "mix=100", "--set", "lfoWaveform=Sine" };
    struct Case { const char* bpm; double expectedHz; };
    const Case cases[] = { { nullptr, 0.5 }, { "60", 1.0 }, { "120", 2.0 }, { "210", 3.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm != nullptr ? c.bpm : "no tempo");
        auto args = withArgs (synced, { "--out", file ("swept.wav").getFullPathName() });
        if (c.bpm != nullptr)
            args.addArray ({ "--bpm", c.bpm });
        render (args);
        const auto out = readWav (file ("swept.wav"));
        ASSERT_EQ (out.getNumSamples(), (int) (8.0 * rate));

        // The level of lowpassed noise follows the cutoff: find the strongest
        // periodicity of its 10 ms envelope, after the rate has glided in.
        const int frame = (int) (rate / 100.0);
        std::vector<double> envelope;
        for (int start = (int) (2.0 * rate); start + frame <= out.getNumSamples(); start += frame)
            envelope.push_back (rms (out, nullptr, start, start + frame));
        double mean = 0.0;
        for (double e : envelope)
            mean += e / (double) envelope.size();

        double bestHz = 0.0, bestMagnitude = -1.0;
        for (double hz = 0.2; hz <= 6.0; hz += 0.01)
        {
            std::complex<double> sum;
            for (size_t k = 0; k < envelope.size(); ++k)
                sum += (envelope[k] - mean) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (double) k / 100.0);
            if (std::abs (sum) > bestMagnitude)
            {
                bestMagnitude = std::abs (sum);
                bestHz = hz;
            }
        }
        EXPECT_NEAR (bestHz, c.expectedHz, 0.08);
    }
}

TEST_F (RenderTool, PngShowsInputAboveOutputOnALogFrequencyAxis)
{
    const auto input = writeNoise ("in.wav", 2.0).getFullPathName();
    const auto png = file ("pic.png");
    // A low, still lowpass: the output keeps the bottom of the spectrum and loses the top.
    render ({ "--in", input, "--out", file ("out.wav").getFullPathName(), "--png", png.getFullPathName(),
              "--set", "mode=Filter", "--set", "mix=100", "--set", "range=150", "--set", "depth=0.5",
              "--set", "speed=0.05", "--set", "resonance=0.7" });

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), SonogramImage::width);
    EXPECT_EQ (image.getHeight(), SonogramImage::height);

    // Mean brightness of a band of a panel, given as fractions of its height from the top.
    auto brightness = [&image] (int panel, float fromTop, float toTop)
    {
        const auto area = SonogramImage::plotArea (panel);
        double sum = 0.0;
        int count = 0;
        for (int y = area.getY() + (int) (fromTop * area.getHeight()); y < area.getY() + (int) (toTop * area.getHeight()); ++y)
            for (int x = area.getX() + 40; x < area.getRight() - 40; x += 3)
            {
                sum += image.getPixelAt (x, y).getBrightness();
                ++count;
            }
        return sum / std::max (1, count);
    };
    // Top fifth: above about 5 kHz. Bottom tenth: below about 40 Hz.
    const double inputTop = brightness (0, 0.05f, 0.2f), outputTop = brightness (1, 0.05f, 0.2f);
    const double inputBottom = brightness (0, 0.9f, 0.98f), outputBottom = brightness (1, 0.9f, 0.98f);
    EXPECT_GT (inputTop, 0.4);
    EXPECT_LT (outputTop, 0.5 * inputTop);
    EXPECT_GT (outputBottom, 0.4);
    EXPECT_NEAR (outputBottom, inputBottom, 0.15);
}

TEST_F (RenderTool, BadArgumentsExitWithCodeTwoAndAOneLineErrorBeforeWritingAnything)
{
    const auto out = file ("out.wav");
    const auto png = file ("out.png");
    struct Case { juce::StringArray args; const char* says; };
    const Case cases[] = {
        { { "--at" }, "--at needs SECONDS and id=value" },
        { { "--at", "1" }, "--at needs SECONDS and id=value" },
        { { "--at", "soon", "mix=0" }, "--at takes a time in seconds, not 'soon'" },
        { { "--at", "-1", "mix=0" }, "--at takes a time in seconds, not '-1'" },
        { { "--at", "1e3", "mix=0" }, "--at takes a time in seconds, not '1e3'" },
        { { "--at", "1..2", "mix=0" }, "--at takes a time in seconds, not '1..2'" },
        { { "--at", "1", "mix" }, "--at takes id=value, not 'mix'" },
        { { "--at", "1", "nope=3" }, "unknown parameter 'nope'" },
        { { "--at", "1", "mix=loud" }, "bad value 'loud' for mix" },
        { { "--at", "8", "mix=0" }, "is not before the end of the input" }, // the demo lasts 8 s
        { { "--bpm" }, "--bpm needs a value" },
        { { "--bpm", "0" }, "--bpm takes a tempo from 1 to 999, not '0'" },
        { { "--bpm", "1000" }, "--bpm takes a tempo from 1 to 999, not '1000'" },
        { { "--bpm", "-120" }, "--bpm takes a tempo from 1 to 999" },
        { { "--bpm", "fast" }, "--bpm takes a tempo from 1 to 999" },
        { { "--bpm", "nan" }, "--bpm takes a tempo from 1 to 999" },
        { { "--set", "mode=7" }, "mode=7 is out of range: mode takes one of 0=Filter, 1=Sample/Hold, 2=Envelope" },
        { { "--set", "filterType=1.5" }, "filterType takes one of 0=Lowpass, 1=Bandpass, 2=Highpass, 3=Notch, 4=Peak" },
        { { "--set", "range=1e30" }, "range=1e30 is out of range: range takes 80 .. 3000" },
        { { "--set", "resonance=0.2" }, "resonance takes 0.5 .. 10" },
        { { "--set", "bypass=2" }, "bypass takes off/on (or 0/1)" },
        { { "--at", "1", "mix=-0.5" }, "mix takes 0 .. 100" },
        { { "--png" }, "--png needs a value" },
        { { "--png", file ("missing").getChildFile ("x.png").getFullPathName() }, "its folder does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // The output options first, so a flag missing its value is the last word.
        juce::StringArray args { "--out", out.getFullPathName() };
        if (! c.args.contains ("--png"))
            args.addArray ({ "--png", png.getFullPathName() });
        args.addArray (c.args);
        const auto r = run (args);
        EXPECT_FALSE (r.crashed);
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_TRUE (r.err.startsWith ("wendle-render: ")) << r.err;
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_EQ (juce::StringArray::fromLines (r.err.trimEnd()).size(), 1) << r.err;
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (png.exists());
    }
}

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/HalfBandOversampler.h"

using namespace ostrel;
using Kernel = HalfBandOversampler::Kernel;

namespace
{
constexpr int maxBlock = 4096;

std::vector<Kernel> availableKernels()
{
    std::vector<Kernel> kernels;
    for (auto k : { Kernel::portable, Kernel::vector128, Kernel::vector256 })
        if (HalfBandOversampler::isAvailable (k))
            kernels.push_back (k);
    return kernels;
}

const char* kernelName (Kernel k)
{
    switch (k)
    {
        case Kernel::portable: return "portable";
        case Kernel::vector128: return "128-bit";
        case Kernel::vector256: return "256-bit";
    }
    return "?";
}

std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Bit for bit, so that -0.0 against +0.0 and one-ulp slips both count.
::testing::AssertionResult sameBits (const float* expected, const float* actual, int n, const std::string& what)
{
    for (int i = 0; i < n; ++i)
        if (bitsOf (expected[i]) != bitsOf (actual[i]))
            return ::testing::AssertionFailure() << what << ": sample " << i << " of " << n << " is " << actual[i]
                                                 << ", the framework gives " << expected[i];
    return ::testing::AssertionSuccess();
}

// The framework's oversampler in the paths' configuration next to ours, fed
// the same blocks; between up and down both high-rate buffers get the same
// stand-in for the engine, so the way down sees other content than the way up
// produced, full band.
struct Pair
{
    juce::dsp::Oversampling<float> reference;
    HalfBandOversampler ours;
    int channels, factor;
    juce::Random engineNoise { 99 };

    Pair (int numChannels, int stages, Kernel kernel, int blockSize = maxBlock)
        : reference ((size_t) numChannels, (size_t) stages,
                     juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false),
          channels (numChannels), factor (1 << stages)
    {
        reference.initProcessing ((size_t) blockSize);
        ours.prepare (numChannels, stages, blockSize, kernel);
    }

    // Runs one block through both; input holds channels × n samples, channel-major.
    ::testing::AssertionResult block (const float* input, int n)
    {
        juce::AudioBuffer<float> a (channels, n), b (channels, n);
        for (int ch = 0; ch < channels; ++ch)
        {
            a.copyFrom (ch, 0, input + ch * n, n);
            b.copyFrom (ch, 0, input + ch * n, n);
        }

        juce::dsp::AudioBlock<float> blockA (a);
        auto high = reference.processSamplesUp (blockA);
        ours.processUp (b.getArrayOfReadPointers(), channels, n);

        for (int ch = 0; ch < channels; ++ch)
        {
            float* x = high.getChannelPointer ((size_t) ch);
            float* y = ours.getHighRateChannel (ch);
            auto same = sameBits (x, y, n * factor, "up, channel " + std::to_string (ch));
            if (! same)
                return same;
            for (int i = 0; i < n * factor; ++i)
            {
                const float e = 0.25f * (engineNoise.nextFloat() - 0.5f);
                x[i] = 0.75f * x[i] + e;
                y[i] = 0.75f * y[i] + e;
            }
        }

        reference.processSamplesDown (blockA);
        ours.processDown (b.getArrayOfWritePointers(), channels, n);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto same = sameBits (a.getReadPointer (ch), b.getReadPointer (ch), n, "down, channel " + std::to_string (ch));
            if (! same)
                return same;
        }
        return ::testing::AssertionSuccess();
    }
};

// Every size up to 40 (every remainder of the 4-, 8- and 32-output steps at
// the first stage), then sizes around powers of two and the largest.
std::vector<int> blockSchedule()
{
    std::vector<int> sizes;
    for (int n = 1; n <= 40; ++n)
        sizes.push_back (n);
    for (int n : { 63, 64, 65, 127, 129, 500, 511, 512, 513, 1000, 4095, 4096 })
        sizes.push_back (n);
    return sizes;
}

using Signal = std::function<float (int channel, long t)>;

struct NamedSignal
{
    const char* name;
    Signal at;
};

std::vector<NamedSignal> testSignals()
{
    auto noise = std::make_shared<std::vector<float>> ((size_t) 2 * 20000);
    juce::Random r (20240611);
    for (auto& v : *noise)
        v = r.nextFloat() * 2.0f - 1.0f;

    return {
        { "full-scale noise", [noise] (int ch, long t) { return (*noise)[(size_t) (ch * 20000 + t % 20000)]; } },
        // Full-scale clicks of both signs, some on block boundaries, on silence.
        { "impulses", [] (int ch, long t) {
              const long period = ch == 0 ? 397 : 64;
              return t % period == 0 ? ((t / period) % 2 == 0 ? 1.0f : -1.0f) : 0.0f; } },
        { "full-scale sines", [] (int ch, long t) {
              const double f = ch == 0 ? 997.0 / 48000.0 : 20000.0 / 48000.0;
              return (float) std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) t); } },
    };
}
} // namespace

TEST (HalfBandOversampler, MatchesTheFrameworkBitForBitInEveryKernelStageCountAndBlockSize)
{
    const auto kernels = availableKernels();
    ASSERT_FALSE (kernels.empty());
    EXPECT_EQ (kernels.front(), Kernel::portable);
#if defined(__x86_64__) || defined(_M_X64)
    // The machines this runs on all have SSSE3; the 128-bit path must be tested
    // here even where the 256-bit one would be chosen.
    EXPECT_TRUE (HalfBandOversampler::isAvailable (Kernel::vector128));
#endif

    const auto schedule = blockSchedule();
    for (auto kernel : kernels)
        for (int stages = 1; stages <= 3; ++stages)
            for (int channels : { 1, 2 })
                for (const auto& signal : testSignals())
                {
                    SCOPED_TRACE (std::string (kernelName (kernel)) + ", " + std::to_string (stages) + " stage(s), "
                                  + std::to_string (channels) + " channel(s), " + signal.name);
                    Pair pair (channels, stages, kernel);
                    ASSERT_EQ (pair.ours.getKernel(), kernel);
                    ASSERT_EQ (pair.ours.getFactor(), (int) pair.reference.getOversamplingFactor());

                    long t = 0;
                    for (int n : schedule)
                    {
                        std::vector<float> input ((size_t) (channels * n));
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                input[(size_t) (ch * n + i)] = signal.at (ch, t + i);
                        t += n;
                        ASSERT_TRUE (pair.block (input.data(), n)) << "block of " << n;
                    }
                }
}

TEST (HalfBandOversampler, ReportsTheFrameworksLatencyAndFactor)
{
    const float expected[] = { 49.0f, 59.5f, 64.25f };
    for (int stages = 1; stages <= 3; ++stages)
    {
        Pair pair (2, stages, HalfBandOversampler::fastestKernel(), 512);
        EXPECT_EQ (pair.ours.getLatencyInSamples(), pair.reference.getLatencyInSamples()) << stages;
        EXPECT_EQ (pair.ours.getLatencyInSamples(), expected[stages - 1]) << stages;
        EXPECT_EQ (pair.ours.getFactor(), 1 << stages);
        EXPECT_EQ (pair.ours.getNumStages(), stages);
    }
}

TEST (HalfBandOversampler, ResetAndPrepareAgainStartFromSilence)
{
    const auto signals = testSignals();
    const auto& noise = signals[0].at;
    const auto& sine = signals[2].at;
    auto fill = [] (const Signal& s, int channels, int n, long start) {
        std::vector<float> v ((size_t) (channels * n));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                v[(size_t) (ch * n + i)] = s (ch, start + i);
        return v;
    };

    for (auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));

        // Both reset after noise, then take a sine: the same bits as each other.
        Pair pair (2, 3, kernel, 512);
        ASSERT_TRUE (pair.ours.holdsOnlyZeros());
        ASSERT_TRUE (pair.block (fill (noise, 2, 512, 0).data(), 512));
        EXPECT_FALSE (pair.ours.holdsOnlyZeros());
        pair.reference.reset();
        pair.ours.reset();
        EXPECT_TRUE (pair.ours.holdsOnlyZeros());
        for (int b = 0; b < 3; ++b)
            ASSERT_TRUE (pair.block (fill (sine, 2, 512, 512 * b).data(), 512)) << "after reset, block " << b;

        // Prepared again with fewer channels and stages and a smaller block:
        // like a fresh framework oversampler of that shape.
        pair.ours.prepare (1, 2, 64, kernel);
        EXPECT_TRUE (pair.ours.holdsOnlyZeros());
        EXPECT_EQ (pair.ours.getNumChannels(), 1);
        EXPECT_EQ (pair.ours.getLatencyInSamples(), 59.5f);
        juce::dsp::Oversampling<float> fresh (1, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        fresh.initProcessing (64);
        for (int b = 0; b < 8; ++b)
        {
            const int n = b % 2 == 0 ? 64 : 13;
            auto in = fill (noise, 1, n, 100 * b);
            auto ref = in;
            float* refPtr[] = { ref.data() };
            juce::dsp::AudioBlock<float> refBlock (refPtr, 1, (size_t) n);
            fresh.processSamplesUp (refBlock);
            fresh.processSamplesDown (refBlock);
            const float* inPtr[] = { in.data() };
            float* outPtr[] = { in.data() };
            pair.ours.processUp (inPtr, 1, n);
            pair.ours.processDown (outPtr, 1, n);
            ASSERT_TRUE (sameBits (ref.data(), in.data(), n, "prepared again, block " + std::to_string (b)));
        }
    }
}

// holdsOnlyZeros is what lets the plug-in skip silent blocks: whenever it says
// true, silence in from then on must give +0.0 out, in every stage and phase.
TEST (HalfBandOversampler, HoldsOnlyZerosExactlyWhenSilenceCanOnlyGiveSilence)
{
    for (int stages = 1; stages <= 3; ++stages)
    {
        SCOPED_TRACE (std::to_string (stages) + " stage(s)");
        const int factor = 1 << stages;

        // Signal in the second channel only, then silence one sample at a
        // time, the high-rate samples passed through untouched: once it says
        // true, every later output of both channels is +0.
        HalfBandOversampler os;
        os.prepare (2, stages, 64);
        std::vector<float> left (64, 0.0f), right (64), outLeft (64), outRight (64);
        juce::Random r (5);
        for (auto& v : right)
            v = r.nextFloat() - 0.5f;
        const float* inPtr[] = { left.data(), right.data() };
        float* outPtr[] = { outLeft.data(), outRight.data() };
        os.processUp (inPtr, 2, 64);
        os.processDown (outPtr, 2, 64);
        ASSERT_FALSE (os.holdsOnlyZeros());

        std::fill (right.begin(), right.end(), 0.0f);
        int quietFrom = -1;
        bool tailHeard = false;
        for (int t = 0; t < 400; ++t)
        {
            os.processUp (inPtr, 2, 1);
            os.processDown (outPtr, 2, 1);
            if (quietFrom >= 0)
                ASSERT_TRUE (bitsOf (outLeft[0]) == 0u && bitsOf (outRight[0]) == 0u)
                    << "sample " << t << " after it reported zeros at " << quietFrom;
            else
                tailHeard = tailHeard || outRight[0] != 0.0f;
            if (quietFrom < 0 && os.holdsOnlyZeros())
                quietFrom = t;
        }
        // It does turn true, soon after the signal's tail has come out.
        ASSERT_GE (quietFrom, 0);
        EXPECT_TRUE (tailHeard);
        EXPECT_LE (quietFrom, 200);

        // One value left by the engine in an even or an odd high-rate slot of a
        // silent block sits in one history only; that alone must count.
        for (int slot : { 0, 1, factor - 1 })
        {
            HalfBandOversampler quiet;
            quiet.prepare (1, stages, 8);
            std::vector<float> silent (8, 0.0f);
            const float* qIn[] = { silent.data() };
            float* qOut[] = { silent.data() };
            quiet.processUp (qIn, 1, 1);
            quiet.getHighRateChannel (0)[slot] = 1.0f;
            quiet.processDown (qOut, 1, 1);
            EXPECT_FALSE (quiet.holdsOnlyZeros()) << "slot " << slot;

            bool heard = false;
            for (int t = 0; t < 200 && ! heard; ++t)
            {
                std::fill (silent.begin(), silent.end(), 0.0f);
                quiet.processUp (qIn, 1, 1);
                quiet.processDown (qOut, 1, 1);
                heard = bitsOf (silent[0]) != 0u;
            }
            EXPECT_TRUE (heard) << "slot " << slot << ": the held value never reached the output";
        }
    }

    // A -0.0 input is not +0.0 silence: it comes out of the odd phase as -0.0.
    HalfBandOversampler os;
    os.prepare (1, 1, 128);
    std::vector<float> negZero (128, -0.0f);
    const float* p[] = { negZero.data() };
    os.processUp (p, 1, 128);
    EXPECT_FALSE (os.holdsOnlyZeros());
    bool negativeZeroOut = false;
    for (int i = 0; i < 256; ++i)
        negativeZeroOut = negativeZeroOut || bitsOf (os.getHighRateChannel (0)[i]) == 0x80000000u;
    EXPECT_TRUE (negativeZeroOut);
}

TEST (HalfBandOversampler, UnavailableKernelFallsBackAndFastestIsAvailable)
{
    EXPECT_TRUE (HalfBandOversampler::isAvailable (Kernel::portable));
    EXPECT_TRUE (HalfBandOversampler::isAvailable (HalfBandOversampler::fastestKernel()));
    for (auto k : { Kernel::portable, Kernel::vector128, Kernel::vector256 })
    {
        HalfBandOversampler os;
        os.prepare (2, 2, 32, k);
        EXPECT_EQ (os.getKernel(), HalfBandOversampler::isAvailable (k) ? k : HalfBandOversampler::fastestKernel());
    }
}

// The effect's sound through the built VST3: the latency it reports against
// the delay it really has, the bypass, and quality changes while playing.

#include "HostRig.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace ostrel::hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Played
{
    std::vector<float> left, right;
    bool finite = true;
};

// Plays blocks of a generator (channel, index) through the instance.
template <typename Generator>
void play (juce::AudioPluginInstance& inst, Played& into, long long& t, int blocks, Generator&& gen,
           std::vector<float>* inputLeft = nullptr, std::vector<float>* inputRight = nullptr)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, gen (ch, t + i));
        if (inputLeft != nullptr)
            for (int i = 0; i < block; ++i)
            {
                inputLeft->push_back (buffer.getSample (0, i));
                inputRight->push_back (buffer.getSample (1, i));
            }
        t += block;
        inst.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            into.left.push_back (buffer.getSample (0, i));
            into.right.push_back (buffer.getSample (1, i));
            into.finite = into.finite && std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i));
        }
    }
}

float music (int ch, long long i)
{
    const double t = (double) i / rate;
    return (float) (0.3 * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 220.0 : 330.0) * t)
                    + 0.1 * std::sin (2.0 * 3.141592653589793 * 1870.0 * t + ch));
}
} // namespace

TEST (HostAudio, ReportedLatencyIsTheRealDelayOfEveryQualityAndNeverChanges)
{
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    // Dry only: what comes out is the input, delayed by the effect's latency.
    ASSERT_TRUE (plugin->setPlain ("mix", 0.0f));
    ASSERT_TRUE (plugin->setPlain ("quality", 3.0f));
    inst.prepareToPlay (rate, block);
    const int latency = inst.getLatencySamples();
    ASSERT_GT (latency, 0);

    long long t = 0;
    for (const int q : { 3, 2, 1, 0, 3 })
    {
        SCOPED_TRACE (testing::Message() << "quality " << q);
        ASSERT_TRUE (plugin->setPlain ("quality", (float) q));
        Played settle, impulse;
        play (inst, settle, t, 20, [] (int, long long) { return 0.0f; });
        const long long at = t + 100;
        play (inst, impulse, t, 2, [at] (int, long long i) { return i == at ? 0.8f : 0.0f; });
        EXPECT_EQ (inst.getLatencySamples(), latency);

        for (const auto* ch : { &impulse.left, &impulse.right })
        {
            const auto peak = std::max_element (ch->begin(), ch->end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            // The oversamplers' delays have fractional parts (a quarter or a half
            // sample), which the reported whole number leaves out: the impulse comes
            // out spread over the two samples around it.
            const auto delay = (int) (peak - ch->begin()) - 100;
            EXPECT_GE (delay, latency);
            EXPECT_LE (delay, latency + 1);
            EXPECT_GT (std::abs (*peak), 0.4f);
        }
    }
    inst.releaseResources();
}

TEST (HostAudio, BypassFadesToTheDelayedInputThenMatchesItBitForBit)
{
    struct Case { const char* name; bool monoIn; };
    for (const auto& c : { Case { "stereo", false }, Case { "mono in, stereo out", true } })
    {
        SCOPED_TRACE (c.name);
        auto plugin = loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        auto& inst = plugin->instance();
        if (c.monoIn)
        {
            // Every bus is named, the sidechain left off.
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.inputBuses.add (juce::AudioChannelSet::disabled());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (inst.setBusesLayout (layout));
        }
        // Effect settings that change the sound a lot, and an output that must not touch the bypassed signal.
        for (const auto& [id, v] : std::initializer_list<std::pair<const char*, float>> {
                 { "resonance", 8.0f }, { "cabinet", 2.0f }, { "cabinet2mic", 1.0f }, { "output", 10.0f } })
            ASSERT_TRUE (plugin->setPlain (id, v));
        inst.prepareToPlay (rate, block);

        long long t = 0;
        Played warm, fade, bypassed;
        play (inst, warm, t, 10, music);
        ASSERT_TRUE (plugin->setPlain ("bypass", 1.0f));
        // 25 ms is 1200 samples: three blocks hold the whole fade.
        play (inst, fade, t, 3, music);
        std::vector<float> inLeft, inRight;
        play (inst, bypassed, t, 20, music, &inLeft, &inRight);

        EXPECT_TRUE (fade.finite && bypassed.finite);
        // The input as it was the reported latency ago.
        const size_t latency = (size_t) inst.getLatencySamples();
        ASSERT_GT (latency, 0u);
        for (size_t i = latency; i < inLeft.size(); ++i)
        {
            ASSERT_EQ (bypassed.left[i], inLeft[i - latency]) << i;
            ASSERT_EQ (bypassed.right[i], c.monoIn ? inLeft[i - latency] : inRight[i - latency]) << i;
        }
        // And the effect had been heard before: the comparison is not trivially true.
        double difference = 0.0;
        for (int i = 0; i < block; ++i)
            difference += std::abs (warm.left[(size_t) (9 * block + i)] - music (0, 9 * block + i));
        EXPECT_GT (difference / block, 0.01);
        inst.releaseResources();
    }
}

TEST (HostAudio, EveryBypassStateKeepsTheReportedLatencyWithMonoOnBothChannels)
{
    // A host that compensates the reported latency shifts the track by it in
    // every state: active, the own bypass, the host's bypass, and every fade
    // between them. The effect is set to pass its input (mix 0, no cabinet), so
    // an impulse must come out at the latency whatever mixes it, and nothing
    // before it.
    enum class Call { active, hostBypass };
    struct Phase { const char* name; float bypassParameter; Call call; bool settled; };
    const Phase phases[] = {
        { "active", 0, Call::active, true },
        { "own bypass, fading in", 1, Call::active, false },
        { "own bypass", 1, Call::active, true },
        { "own bypass, fading out", 0, Call::active, false },
        { "active again", 0, Call::active, true },
        { "host bypass, fading in", 0, Call::hostBypass, false },
        { "host bypass", 0, Call::hostBypass, true },
        { "host bypass, fading out", 0, Call::active, false },
        { "active after the host bypass", 0, Call::active, true },
    };

    for (const bool monoIn : { false, true })
    {
        SCOPED_TRACE (monoIn ? "mono in" : "stereo in");
        auto plugin = loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        auto& inst = plugin->instance();
        if (monoIn)
        {
            // Every bus is named, the sidechain left off.
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.inputBuses.add (juce::AudioChannelSet::disabled());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (inst.setBusesLayout (layout));
        }
        ASSERT_TRUE (plugin->setPlain ("mix", 0.0f));
        ASSERT_TRUE (plugin->setPlain ("quality", 3.0f));
        inst.prepareToPlay (rate, block);
        const int latency = inst.getLatencySamples();
        ASSERT_GT (latency, 0);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (const auto& phase : phases)
        {
            SCOPED_TRACE (phase.name);
            ASSERT_TRUE (plugin->setPlain ("bypass", phase.bypassParameter));
            // A settled phase starts once the 25 ms fade (1200 samples) is over;
            // a fading one has the impulse 300 samples into the fade.
            const int quietBlocks = phase.settled ? 4 : 0;
            const int at = 300;
            std::vector<float> left, right;
            for (int b = 0; b < quietBlocks + 2; ++b)
            {
                buffer.clear();
                if (b == quietBlocks)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, at, 0.8f);
                if (phase.call == Call::hostBypass)
                    inst.processBlockBypassed (buffer, midi);
                else
                    inst.processBlock (buffer, midi);
                if (b >= quietBlocks)
                    for (int i = 0; i < block; ++i)
                    {
                        left.push_back (buffer.getSample (0, i));
                        right.push_back (buffer.getSample (1, i));
                    }
            }

            for (const auto* ch : { &left, &right })
            {
                // An undelayed dry signal shows at the impulse itself. The
                // oversamplers' linear-phase filters ring ahead of their peak,
                // but only in the last samples before it.
                float early = 0.0f;
                for (int k = 0; k < latency / 2; ++k)
                    early = std::max (early, std::abs ((*ch)[(size_t) (at + k)]));
                EXPECT_LT (early, 0.01f) << "the impulse came out early";
                const auto peak = std::max_element (ch->begin() + at, ch->end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
                const int delay = (int) (peak - ch->begin()) - at;
                EXPECT_GE (delay, latency);
                EXPECT_LE (delay, latency + 1);
                EXPECT_GT (std::abs (*peak), 0.4f);
            }
            size_t channelsDiffer = 0;
            for (size_t i = 0; i < left.size(); ++i)
                channelsDiffer += juce::exactlyEqual (right[i], left[i]) ? 0 : 1;
            EXPECT_EQ (channelsDiffer, 0u) << "samples where the two channels differ";
        }
        inst.releaseResources();
    }
}

TEST (HostAudio, QualityChangesWhilePlayingStayFiniteAndClickFree)
{
    // The same measure as the processor's own click test: the largest step of
    // the output around a change, against the largest step of the steady sound.
    auto largestStep = [] (const std::vector<float>& x, size_t from, size_t to) {
        double m = 0.0;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
            m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
        return m;
    };
    const auto sine = [] (int ch, long long i) {
        return 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (double) i / rate + (ch == 0 ? 0.0 : 1.5707963));
    };

    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    ASSERT_TRUE (plugin->setPlain ("cabinet", 1.0f));
    inst.prepareToPlay (rate, block);

    long long t = 0;
    Played out;
    play (inst, out, t, 100, sine);
    const int secondBlocks = 94; // about one second
    std::vector<size_t> changes;
    for (const int q : { 0, 3, 1, 2, 3, 0 })
    {
        play (inst, out, t, secondBlocks, sine);
        ASSERT_TRUE (plugin->setPlain ("quality", (float) q));
        changes.push_back (out.left.size());
    }
    play (inst, out, t, secondBlocks, sine);
    EXPECT_TRUE (out.finite);

    const size_t second = (size_t) secondBlocks * block, transition = 10 * (size_t) block;
    for (size_t k = 0; k < changes.size(); ++k)
        for (const auto* ch : { &out.left, &out.right })
        {
            const size_t c = changes[k];
            const double steady = std::max (largestStep (*ch, c - second, c), largestStep (*ch, c + transition, c + second));
            const double around = largestStep (*ch, c, c + transition);
            EXPECT_LE (around, 1.5 * steady) << "change " << k << ": steady " << steady << ", around the change " << around;
        }
    inst.releaseResources();
}

// The envelope keyed from the sidechain, through the built VST3 and LV2: a
// steady pad on the main input and a kick pattern on the key.

#include "HostRig.h"
#include "HostedState.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace ostrel::hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int numBlocks = 400;
constexpr long long kickPeriod = 12000; // four a second

// One level all along: whatever the envelope does, the pad does not make it.
float pad (int ch, long long i)
{
    const double t = (double) i / rate;
    return (float) (0.2 * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 110.0 : 165.0) * t)
                    + 0.1 * std::sin (2.0 * 3.141592653589793 * 880.0 * t + ch)
                    + 0.05 * std::sin (2.0 * 3.141592653589793 * 2640.0 * t));
}

float kick (int, long long i)
{
    const double t = (double) (i % kickPeriod) / rate;
    return (float) (0.9 * std::exp (-t * 25.0) * std::sin (2.0 * 3.141592653589793 * 55.0 * t));
}

enum class KeySignal { silence, kicks, theInput };

struct Setup
{
    juce::AudioChannelSet key;
    float keySetting; // 0 Input, 1 Sidechain
    KeySignal signal;
    // A host that connects the main ports only hands over the main channels.
    bool keyPortsConnected = true;
};

struct Output
{
    std::vector<float> left, right;
    bool finite = true;
};

// The pad through an instance in Envelope mode, the key's channels after the
// main input's in each block as a host hands them over.
Output play (HostedPlugin& plugin, const Setup& s)
{
    auto& inst = plugin.instance();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (s.key);
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (inst.setBusesLayout (layout)) << s.key.getDescription();
    // An LV2 takes values set before its first block through its state.
    juce::String error;
    EXPECT_TRUE (HostedState::setBeforePlaying (plugin, { { "mode", 2.0f }, { "filterType", 1.0f }, { "range", 300.0f },
                                                          { "resonance", 5.0f }, { "depth", 4.0f }, { "sensitivity", 8.0f },
                                                          { "speed", 5.0f }, { "mix", 100.0f }, { "envelopeKey", s.keySetting } },
                                                error)) << error;
    inst.prepareToPlay (rate, block);

    Output out;
    const int channels = s.keyPortsConnected ? juce::jmax (2, inst.getTotalNumInputChannels()) : 2;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (long long t = 0; t < numBlocks * block; t += block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const int keyChannel = juce::jmin (ch - 2, 1);
                const float key = s.signal == KeySignal::kicks ? kick (keyChannel, t + i)
                                  : s.signal == KeySignal::theInput ? pad (keyChannel, t + i) : 0.0f;
                buffer.setSample (ch, i, ch < 2 ? pad (ch, t + i) : key);
            }
        inst.processBlock (buffer, midi);
        for (int i = 0; i < block; ++i)
        {
            out.left.push_back (buffer.getSample (0, i));
            out.right.push_back (buffer.getSample (1, i));
            out.finite = out.finite && std::isfinite (out.left.back()) && std::isfinite (out.right.back());
        }
    }
    inst.releaseResources();
    return out;
}

bool sameBits (const Output& a, const Output& b)
{
    const auto same = [] (const std::vector<float>& x, const std::vector<float>& y)
    { return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0; };
    return same (a.left, b.left) && same (a.right, b.right);
}

// How bright 512 samples from start are: the RMS of their first difference over
// their own RMS, which rises with the spectral centroid.
double brightness (const std::vector<float>& x, long long start)
{
    double level = 0.0, slope = 0.0;
    for (long long i = start + 1; i < start + block; ++i)
    {
        level += (double) x[(size_t) i] * x[(size_t) i];
        const double d = (double) x[(size_t) i] - x[(size_t) i - 1];
        slope += d * d;
    }
    return level > 0.0 ? std::sqrt (slope / level) : 0.0;
}

// Per kick after the first second: how much brighter the output is just after
// the kick than just before the next one. Above 1 when the sweep follows the kicks.
std::vector<double> brighteningPerKick (const Output& out)
{
    std::vector<double> ratios;
    for (long long onset = kickPeriod * 2; onset + kickPeriod <= (long long) out.left.size(); onset += kickPeriod)
        ratios.push_back (brightness (out.left, onset + 1024) / brightness (out.left, onset + kickPeriod - 1536));
    return ratios;
}

// unrouted: the key bus's set with nothing on it; monoKey: whether the format takes a mono key.
void checkKeying (const std::function<std::unique_ptr<HostedPlugin>()>& load, const juce::AudioChannelSet& unrouted,
                  bool monoKey)
{
    using Set = juce::AudioChannelSet;
    const auto run = [&] (const Setup& s)
    {
        auto plugin = load();
        return plugin != nullptr ? play (*plugin, s) : Output {};
    };

    const auto unkeyed = run ({ unrouted, 0.0f, KeySignal::silence });
    ASSERT_FALSE (unkeyed.left.empty());
    const auto keyed = run ({ Set::stereo(), 1.0f, KeySignal::kicks });
    ASSERT_TRUE (unkeyed.finite && keyed.finite);

    // With the key the output brightens on every kick; the steady pad alone holds still.
    for (const double r : brighteningPerKick (keyed))
        EXPECT_GT (r, 1.15);
    for (const double r : brighteningPerKick (unkeyed))
        EXPECT_NEAR (r, 1.0, 0.03);

    struct Case
    {
        const char* name;
        Setup setup;
    };
    const Case sameAsUnkeyed[] = {
        { "input chosen, kicks on the key", { Set::stereo(), 0.0f, KeySignal::kicks } },
        { "sidechain chosen, the input itself on the key", { Set::stereo(), 1.0f, KeySignal::theInput } },
    };
    for (const auto& c : sameAsUnkeyed)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (sameBits (run (c.setup), unkeyed));
    }
    // A mono key drives both sides as the stereo one did, since its channels were alike.
    if (monoKey)
        EXPECT_TRUE (sameBits (run ({ Set::mono(), 1.0f, KeySignal::kicks }), keyed));
}
} // namespace

TEST (HostKey, Vst3EnvelopeFollowsTheKeyAndOnlyTheKey)
{
    checkKeying ([] { return loadPlugin (rate, block); }, juce::AudioChannelSet::disabled(), true);
}

TEST (HostKey, Vst3WithTheSidechainOffKeysFromTheInput)
{
    auto off = loadPlugin (rate, block);
    auto input = loadPlugin (rate, block);
    ASSERT_NE (off, nullptr);
    ASSERT_NE (input, nullptr);
    const auto a = play (*off, { juce::AudioChannelSet::disabled(), 1.0f, KeySignal::kicks });
    const auto b = play (*input, { juce::AudioChannelSet::disabled(), 0.0f, KeySignal::silence });
    EXPECT_TRUE (a.finite);
    EXPECT_TRUE (sameBits (a, b));
    EXPECT_EQ (off->instance().getChannelCountOfBus (true, 1), 0);
}

TEST (HostKey, Lv2EnvelopeFollowsTheKeyAndOnlyTheKey)
{
    // The LV2's key ports are always there, as a stereo pair: unrouted, they carry silence.
    checkKeying ([] { return loadLv2Plugin (rate, block); }, juce::AudioChannelSet::stereo(), false);
}

TEST (HostKey, Lv2KeyPortsLeftUnconnectedAreSilence)
{
    auto unconnected = loadLv2Plugin (rate, block);
    auto silent = loadLv2Plugin (rate, block);
    ASSERT_NE (unconnected, nullptr);
    ASSERT_NE (silent, nullptr);
    const auto a = play (*unconnected, { juce::AudioChannelSet::stereo(), 1.0f, KeySignal::kicks, false });
    const auto b = play (*silent, { juce::AudioChannelSet::stereo(), 1.0f, KeySignal::silence });
    EXPECT_TRUE (a.finite);
    EXPECT_TRUE (sameBits (a, b));
}

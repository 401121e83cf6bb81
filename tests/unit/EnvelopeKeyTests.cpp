#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "dsp/KDV7Filter.h"
#include "dsp/OversamplingPath.h"

using namespace ostrel;

namespace
{
constexpr double fs = 48000.0;
constexpr int maxBlock = 300;

using Signal = std::array<std::vector<float>, 2>;

void configure (KDV7Filter& f, int ota, float range)
{
    f.setMode (KDV7Core::envelopeMode);
    f.setFilterType (KDV7Core::bandpass);
    f.setOtaModel (ota);
    f.setLfoRate (2.0f);
    f.setRange (range);
    f.setResonance (4.0f);
    f.setDepth (3.0f);
    f.setMix (1.0f);
    f.setEnvelopeSensitivity (6.0f);
    f.setEnvelopeAttack (2.0f);
    f.setEnvelopeRelease (60.0f);
}

// Noise in bursts of changing level, different on each channel, with a DC offset
// so the conditioning's blockers have work to do.
Signal bursts (size_t n, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signal s { std::vector<float> (n), std::vector<float> (n) };
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < n; ++i)
        {
            const float level = ((i / 2000 + ch) % 3 == 0) ? 0.02f : 0.6f;
            s[ch][i] = level * dist (gen) + 0.05f;
        }
    return s;
}

// A steady tone with its octave: one level all along, no beating.
Signal pad (size_t n)
{
    Signal s { std::vector<float> (n), std::vector<float> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / fs;
        const float v = (float) (0.15 * std::sin (2.0 * 3.141592653589793 * 220.0 * t)
                                 + 0.05 * std::sin (2.0 * 3.141592653589793 * 440.0 * t));
        s[0][i] = s[1][i] = v;
    }
    return s;
}

// Decaying 60 Hz thumps every quarter of a second, starting at zero.
Signal kicks (size_t n)
{
    Signal s { std::vector<float> (n), std::vector<float> (n) };
    const size_t period = (size_t) (fs / 4.0);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) (i % period) / fs;
        const float v = (float) (0.9 * std::exp (-t * 40.0) * std::sin (2.0 * 3.141592653589793 * 60.0 * t));
        s[0][i] = s[1][i] = v;
    }
    return s;
}

// One quality level's path, run block by block with varying block sizes; a
// settings crossfade covers the fourth block, so the previous-settings engine runs too.
struct KeyedPath
{
    OversamplingPath path;
    juce::AudioBuffer<float> scratch { 2, 8 * maxBlock };

    KeyedPath (int index, int ota)
    {
        path.prepare (index, 2, fs, maxBlock);
        path.setUpLatencyCompensation (64, fs, maxBlock);
        configure (path.filter, ota, 600.0f);
        configure (path.previousFilter, ota, 1500.0f);
        path.resetEngines();
    }

    // Output and core 0's envelope per sample; key: nullptr for none, or its channels.
    Signal run (const Signal& main, int mainChannels, const Signal* key, int keyChannels, std::vector<float>* envelope = nullptr)
    {
        const size_t n = main[0].size();
        Signal out { main[0], main[1] };
        int blockIndex = 0;
        for (size_t start = 0; start < n; ++blockIndex)
        {
            const int count = (int) std::min<size_t> ((size_t) (97 + (blockIndex * 61) % (maxBlock - 97)), n - start);
            float* channels[2] = { out[0].data() + start, out[1].data() + start };
            juce::AudioBuffer<float> view (channels, mainChannels, count);
            const float* keyChannelsData[2] = { nullptr, nullptr };
            KDV7Filter::Key k {};
            if (key != nullptr)
            {
                keyChannelsData[0] = (*key)[0].data() + start;
                keyChannelsData[1] = (*key)[1].data() + start;
                k = { keyChannelsData, keyChannels };
            }
            const CrossfadeWindow window = blockIndex == 3 ? CrossfadeWindow { true, 0.0f, 1.0f } : CrossfadeWindow {};
            path.process (view, window, scratch, k);
            if (envelope != nullptr)
                envelope->insert (envelope->end(), (size_t) count, path.filter.getEnvelope (0));
            start += (size_t) count;
        }
        return out;
    }
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : std::min (a.size(), b.size());
}
} // namespace

// The key takes the input's whole way to the followers (up-sampling, guard, clamp,
// DC blocker), so an identical key is indistinguishable from no key at all.
TEST (EnvelopeKey, IdenticalKeyGivesTheUnkeyedOutputBitForBit)
{
    const Signal input = bursts (12000, 5u);
    for (int index = 0; index < 4; ++index)
        for (int ota : { (int) KDV7Core::authentic, (int) KDV7Core::smooth })
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE (testing::Message() << "factor " << (1 << index) << ", ota " << ota << ", channels " << channels);
                KeyedPath plain (index, ota), keyed (index, ota);
                std::vector<float> plainEnvelope, keyedEnvelope;
                const Signal a = plain.run (input, channels, nullptr, 0, &plainEnvelope);
                const Signal b = keyed.run (input, channels, &input, channels, &keyedEnvelope);
                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_EQ (firstDifference (a[(size_t) ch], b[(size_t) ch]), input[0].size()) << "channel " << ch;
                EXPECT_TRUE (sameBits (plainEnvelope, keyedEnvelope));
                EXPECT_GT (*std::max_element (keyedEnvelope.begin(), keyedEnvelope.end()), 0.1f);
            }
}

// A mono key is heard by both cores as a stereo key with that signal on both sides;
// a stereo key keys each core from its own side.
TEST (EnvelopeKey, MonoKeyDrivesBothCoresAndStereoKeysEachSide)
{
    const Signal input = bursts (8000, 9u);
    const Signal key = bursts (8000, 21u);
    const Signal keyBothLeft { key[0], key[0] };
    for (int index : { 0, 2 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << (1 << index));
        KeyedPath mono (index, KDV7Core::authentic), doubled (index, KDV7Core::authentic);
        const Signal a = mono.run (input, 2, &key, 1);
        const Signal b = doubled.run (input, 2, &keyBothLeft, 2);
        EXPECT_TRUE (sameBits (a[0], b[0]));
        EXPECT_TRUE (sameBits (a[1], b[1]));

        Signal leftOnly { key[0], std::vector<float> (key[0].size(), 0.0f) };
        KeyedPath sided (index, KDV7Core::authentic);
        sided.run (input, 2, &leftOnly, 2);
        EXPECT_GT (sided.path.filter.getEnvelope (0), 0.0f);
        EXPECT_EQ (sided.path.filter.getEnvelope (1), 0.0f);
    }
}

// A pad on the input and kicks on the key: the envelope rises with each kick and
// falls between them, where the input alone holds it level. The key is never heard.
TEST (EnvelopeKey, KeyDrivesTheEnvelopeAndNeverReachesTheOutput)
{
    const size_t n = (size_t) fs; // four kicks
    const Signal main = pad (n);
    const Signal key = kicks (n);
    const size_t period = n / 4;
    for (int index : { 0, 1, 3 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << (1 << index));
        KeyedPath unkeyed (index, KDV7Core::authentic), keyed (index, KDV7Core::authentic);
        std::vector<float> own, fromKey;
        const Signal plainOut = unkeyed.run (main, 2, nullptr, 0, &own);
        const Signal out = keyed.run (main, 2, &key, 2, &fromKey);

        for (size_t kick = 1; kick < 4; ++kick)
        {
            const size_t afterKick = kick * period + period / 10;
            const size_t beforeNext = kick * period + period - 300;
            EXPECT_GT (fromKey[afterKick], 4.0f * fromKey[beforeNext]) << "kick " << kick;
            EXPECT_LT (std::abs (own[afterKick] - own[beforeNext]), 0.25f * own[beforeNext]) << "kick " << kick;
        }
        EXPECT_FALSE (sameBits (out[0], plainOut[0]));

        // Silence in, kicks on the key: the cutoff moves, the output stays +0.0.
        const Signal silence { std::vector<float> (n, 0.0f), std::vector<float> (n, 0.0f) };
        KeyedPath quiet (index, KDV7Core::authentic);
        std::vector<float> envelope;
        const Signal silentOut = quiet.run (silence, 2, &key, 2, &envelope);
        EXPECT_GT (*std::max_element (envelope.begin(), envelope.end()), 0.1f);
        EXPECT_TRUE (sameBits (silentOut[0], silence[0]));
        EXPECT_TRUE (sameBits (silentOut[1], silence[1]));
    }
}

// The key's state is the input's kind of state: copied with the engine, cleared by
// its resets, counted by the silence test, and dropped when the key stops coming.
TEST (EnvelopeKey, KeyStateFollowsCopiesResetsAndSilence)
{
    const Signal key = kicks (4000);
    const Signal silence { std::vector<float> (4000, 0.0f), std::vector<float> (4000, 0.0f) };
    const Signal input = bursts (4000, 3u);

    // The previous-settings engine continues from a copy: the key blockers come along.
    KDV7Filter source (7u), copy (7u);
    for (auto* f : { &source, &copy })
    {
        f->prepare (fs, 4000);
        configure (*f, KDV7Core::authentic, 600.0f);
        f->reset();
    }
    Signal out { input[0], input[1] };
    float* channels[2] = { out[0].data(), out[1].data() };
    const float* keyChannels[2] = { key[0].data(), key[1].data() };
    source.process (channels, 2, 4000, { keyChannels, 2 });
    copy.copyStateFrom (source);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& a = source.getKeyDcBlocker (ch);
        const auto& b = copy.getKeyDcBlocker (ch);
        EXPECT_FALSE (a.holdsOnlyZeros());
        EXPECT_EQ (a.getLastInput(), b.getLastInput()) << "channel " << ch;
        EXPECT_EQ (a.getLastOutput(), b.getLastOutput()) << "channel " << ch;
    }
    copy.reset();
    EXPECT_TRUE (copy.getKeyDcBlocker (0).holdsOnlyZeros() && copy.getKeyDcBlocker (1).holdsOnlyZeros());

    // A silent input with a key that has just sounded is not silence yet; once the
    // key stops coming, its up-sampler and blockers rest and the path may sleep.
    for (int index : { 0, 2 })
    {
        SCOPED_TRACE (testing::Message() << "factor " << (1 << index));
        KeyedPath p (index, KDV7Core::authentic);
        p.run (silence, 2, nullptr, 0);
        EXPECT_TRUE (p.path.isSilent (2));
        p.run (silence, 2, &key, 2);
        EXPECT_FALSE (p.path.isSilent (2));
        p.run (silence, 2, nullptr, 0);
        EXPECT_TRUE (p.path.isSilent (2));
    }
}

// Input and key are conditioned together (guard, clamp, DC blocker): each blocker
// must end every block exactly as one stepped alone on the guarded sample would,
// with non-finite, out-of-range, signed-zero and flushing-small samples among them.
TEST (EnvelopeKey, InputAndKeyConditioningEqualsTheOneChannelStep)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f, -1.0e30f, 10.0f, -10.5f,
                               -0.0f, 0.0f, 5.0e-16f, -3.0e-16f, 2.0e-15f, 0.3f, -0.7f };
    const size_t n = 1500;
    Signal input = bursts (n, 31u), key = bursts (n, 47u);
    // First a run of tiny steps from rest, whose outputs the blockers flush from their history.
    for (size_t i = 0; i < 100; ++i)
        for (auto* s : { &input, &key })
            (*s)[0][i] = (*s)[1][i] = (i % 2 ? 4.0e-16f : -2.0e-16f);
    for (size_t i = 100; i < n; i += 7)
    {
        input[i % 2][i] = specials[(i / 7) % std::size (specials)];
        key[(i / 7) % 2][i] = specials[(i / 3) % std::size (specials)];
    }

    const auto guard = [] (float x) { return std::isfinite (x) ? std::clamp (x, -10.0f, 10.0f) : 0.0f; };
    const auto same = [] (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    struct Case { int mainChannels, keyChannels, block; };
    for (const Case c : { Case { 2, 2, 1 }, Case { 2, 2, 37 }, Case { 2, 1, 256 }, Case { 1, 1, 37 }, Case { 2, 0, 37 } })
    {
        SCOPED_TRACE (testing::Message() << c.mainChannels << " in, " << c.keyChannels << " key, blocks of " << c.block);
        KDV7Filter engine (3u);
        engine.prepare (fs, 256);
        configure (engine, KDV7Core::authentic, 600.0f);
        std::array<DcBlocker, 2> inputRef, keyRef;
        for (auto* b : { &inputRef[0], &inputRef[1], &keyRef[0], &keyRef[1] })
            b->setPole (DcBlocker::poleForRate (fs));

        Signal out { input[0], input[1] };
        for (size_t start = 0; start < n; start += (size_t) c.block)
        {
            const int count = (int) std::min<size_t> ((size_t) c.block, n - start);
            float* channels[2] = { out[0].data() + start, out[1].data() + start };
            const float* keyChannels[2] = { key[0].data() + start, key[1].data() + start };
            engine.process (channels, c.mainChannels, count, { c.keyChannels > 0 ? keyChannels : nullptr, c.keyChannels });
            for (size_t i = start; i < start + (size_t) count; ++i)
                for (size_t ch = 0; ch < (size_t) c.mainChannels; ++ch)
                {
                    inputRef[ch].step (guard (input[ch][i]));
                    if (c.keyChannels > 0)
                        keyRef[ch].step (guard (key[std::min (ch, (size_t) c.keyChannels - 1)][i]));
                }
            for (int ch = 0; ch < c.mainChannels; ++ch)
            {
                const auto u = (size_t) ch;
                ASSERT_TRUE (same (engine.getInputDcBlocker (ch).getLastInput(), inputRef[u].getLastInput())) << "input " << ch << " at " << start;
                ASSERT_TRUE (same (engine.getInputDcBlocker (ch).getLastOutput(), inputRef[u].getLastOutput())) << "input " << ch << " at " << start;
                ASSERT_TRUE (same (engine.getKeyDcBlocker (ch).getLastInput(), keyRef[u].getLastInput())) << "key " << ch << " at " << start;
                ASSERT_TRUE (same (engine.getKeyDcBlocker (ch).getLastOutput(), keyRef[u].getLastOutput())) << "key " << ch << " at " << start;
            }
        }
        for (size_t ch = 0; ch < (size_t) c.mainChannels; ++ch)
            for (float x : out[ch])
                ASSERT_TRUE (std::isfinite (x));
    }
}

// The effect with a key beside its main input: everything the main input goes
// through (quality switches, settings crossfades, voicing morphs, bypass,
// oversized blocks, sleep) the key goes through alike.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "unit/EffectTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A pad that swells and falls back, so the envelope has somewhere to go.
float swellingPad (int ch, long long i)
{
    const double t = (double) i / rate;
    const double level = 0.05 + 0.4 * (0.5 + 0.5 * std::sin (2.0 * 3.141592653589793 * 1.5 * t));
    return (float) (level * std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 196.0 : 247.0) * t));
}

// Short decaying thumps four times a second, the same on both channels.
float kicks (int, long long i)
{
    const long long period = (long long) (rate / 4.0);
    const double t = (double) (i % period) / rate;
    return (float) (0.9 * std::exp (-t * 30.0) * std::sin (2.0 * 3.141592653589793 * 60.0 * t));
}

// What a script does before a block, by the block's number.
using Step = std::function<void (EffectRig&, int block)>;

// A run through every change the effect crossfades or switches: a mode change,
// quality switches both ways, a voicing morph, a bypass and its release, a
// stretch of silence long enough to sleep, and blocks longer than prepared.
void script (EffectRig& rig, int b)
{
    switch (b)
    {
        case 6:  rig.set ("filterType", 2.0f); break;
        case 10: rig.set ("quality", 3.0f); break;
        case 16: rig.set ("otaModel", 1.0f); break;
        case 20: rig.set ("quality", 0.0f); break;
        case 26: rig.set ("bypass", 1.0f); break;
        case 34: rig.set ("bypass", 0.0f); break;
        case 40: rig.set ("quality", 1.0f); break;
        default: break;
    }
}

// Long enough for the tails to die and the engine to sleep.
bool silentStretch (int b) { return b >= 44 && b < 344; }

// Both channels of every block, end to end; quiet says when the script is in
// its silent stretch, for a key that falls silent with the input.
std::vector<float> play (EffectRig& rig, int numBlocks, bool& quiet)
{
    std::vector<float> out;
    for (int b = 0; b < numBlocks; ++b)
    {
        script (rig, b);
        const int n = b % 7 == 3 ? 3 * blockSize + 17 : blockSize;
        quiet = silentStretch (b);
        const auto& buf = quiet ? rig.silentBlock (n) : rig.block (swellingPad, n);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), buf.getReadPointer (ch), buf.getReadPointer (ch) + n);
    }
    return out;
}

void envelopeMode (EffectRig& rig, float keySetting)
{
    rig.set ("mode", 2.0f);
    rig.set ("filterType", 1.0f);
    rig.set ("resonance", 6.0f);
    rig.set ("envelopeKey", keySetting);
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (EffectKey, AKeyIdenticalToTheInputOrAbsentOrUnchosenGivesTheUnkeyedOutput)
{
    constexpr int numBlocks = 352;
    bool quiet = false;
    EffectRig plain (rate, blockSize);
    envelopeMode (plain, 0.0f);
    plain.prepare();
    const auto reference = play (plain, numBlocks, quiet);
    ASSERT_GT (plain.effect.getSleptBlockCount(), 0) << "the script must reach sleep";

    struct Case
    {
        const char* name;
        float keySetting;
        int keyChannels;
        std::function<float (int, long long, bool)> key;
    };
    const Case cases[] = {
        { "sidechain, the input itself as the key", 1.0f, 2, [] (int ch, long long i, bool q) { return q ? 0.0f : swellingPad (ch, i); } },
        { "sidechain chosen, no key comes", 1.0f, 0, nullptr },
        // Kicks right through the silent stretch: unheard, they must not keep the engine awake.
        { "input chosen, a key comes", 0.0f, 2, [] (int ch, long long i, bool) { return kicks (ch, i); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EffectRig rig (rate, blockSize);
        envelopeMode (rig, c.keySetting);
        rig.keyChannels = c.keyChannels;
        if (c.key)
            rig.keyGenerator = [&c, &quiet] (int ch, long long i) { return c.key (ch, i, quiet); };
        rig.prepare();
        EXPECT_TRUE (sameBits (play (rig, numBlocks, quiet), reference));
        EXPECT_EQ (rig.effect.getSleptBlockCount(), plain.effect.getSleptBlockCount());
    }
}

TEST (EffectKey, KicksOnTheKeyOpenTheFilterOverAPad)
{
    // The key's level is what the follower reports, block by block; the pad's
    // own swell must not show.
    EffectRig keyed (rate, blockSize), own (rate, blockSize);
    envelopeMode (keyed, 1.0f);
    envelopeMode (own, 1.0f);
    keyed.keyChannels = 2;
    keyed.keyGenerator = kicks;
    const auto steadyPad = [] (int ch, long long i)
    { return 0.3f * (float) std::sin (2.0 * 3.141592653589793 * (ch == 0 ? 196.0 : 247.0) * (double) i / rate); };
    keyed.prepare();
    own.prepare();

    float keyedLow = 1.0f, keyedHigh = 0.0f, ownLow = 1.0f, ownHigh = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        keyed.block (steadyPad);
        own.block (steadyPad);
        if (b < 40)
            continue; // past the first attack
        keyedLow = std::min (keyedLow, keyed.effect.getEnvelopeLevel());
        keyedHigh = std::max (keyedHigh, keyed.effect.getEnvelopeLevel());
        ownLow = std::min (ownLow, own.effect.getEnvelopeLevel());
        ownHigh = std::max (ownHigh, own.effect.getEnvelopeLevel());
    }
    // The kicks swing the envelope wide; the steady pad (no key comes) holds it still.
    EXPECT_GT (keyedHigh - keyedLow, 0.3f);
    EXPECT_LT (ownHigh - ownLow, 0.05f);
}

TEST (EffectKey, ASoundingKeyKeepsASilentInputAwakeAndASilentOneLetsItSleep)
{
    for (const float keySetting : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (keySetting > 0.5f ? "sidechain" : "input");
        EffectRig rig (rate, blockSize);
        envelopeMode (rig, keySetting);
        rig.keyChannels = 1;
        bool keySounds = true;
        rig.keyGenerator = [&keySounds] (int ch, long long i) { return keySounds ? kicks (ch, i) : 0.0f; };
        rig.prepare();

        float highest = 0.0f;
        for (int b = 0; b < 100; ++b)
        {
            rig.silentBlock();
            highest = std::max (highest, rig.effect.getEnvelopeLevel());
        }
        if (keySetting > 0.5f)
        {
            EXPECT_EQ (rig.effect.getSleptBlockCount(), 0);
            EXPECT_GT (highest, 0.3f);
        }
        else
        {
            EXPECT_GT (rig.effect.getSleptBlockCount(), 90);
            EXPECT_EQ (highest, 0.0f);
        }

        // Once the key falls silent and its blockers and up-sampler have emptied, sleep comes.
        keySounds = false;
        const long long before = rig.effect.getSleptBlockCount();
        for (int b = 0; b < 400; ++b)
            rig.silentBlock();
        EXPECT_GT (rig.effect.getSleptBlockCount(), before + 100);
    }
}

// Bad input through the whole effect, and silence through every path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "unit/EffectTestRig.h"

using namespace ostrel::test;

namespace
{
using Generator = std::function<float (int, long long)>;
using Settings = std::vector<std::pair<const char*, float>>;

// One effect setup: `settings` go in before `prepare`, and `atBadBlock` goes in right after the
// clean reference, so a settings change lands on the same block as the first bad input.
struct Config
{
    const char* name;
    Settings settings;
    Settings atBadBlock {}; // changed together with the first bad block
};

// Effect settings that reach every stage: the three modes, all three cabinet
// states, both voicings, extreme resonance and gain, and a quality switch.
const std::vector<Config>& configs()
{
    // Built once on first call and returned by reference, so every test run walks the same four
    // setups in the same order.
    static const std::vector<Config> c {
        { "Filter, lowpass", {} },
        { "Envelope, peak, resonance 10, output +12 dB, Full cabinet with two mics",
          { { "mode", 2 }, { "filterType", 4 }, { "resonance", 10 }, { "sensitivity", 12 }, { "output", 100 }, { "speed", 4 },
            { "cabinet", 2 }, { "cabinet2mic", 1 }, { "mix", 100 } } },
        { "Sample/Hold, highpass, Smooth, random waveform, Subtle cabinet",
          { { "mode", 1 }, { "filterType", 2 }, { "otaModel", 1 }, { "lfoWaveform", 4 }, { "cabinet", 1 }, { "speed", 15 } } },
        { "quality and type change as the bad input arrives",
          { { "filterType", 1 }, { "resonance", 6 } }, { { "quality", 1 }, { "filterType", 3 }, { "cabinet", 2 } } },
    };
    return c;
}

// Running RMS, summed in double so thousands of float samples don't lose precision; with nothing
// added, `rms` gives 0 rather than dividing by zero. Adding 1 and -1 gives sqrt(2 / 2) = 1.
struct Level
{
    double sumSquares = 0.0;
    long count = 0;
    void add (float v) { sumSquares += (double) v * v; ++count; }
    double rms() const { return count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0; }
};
} // namespace

// Each of the 4 configs, at each of 4 qualities, meets each of 7 bad inputs: 112 runs, each on a
// fresh rig so no state carries over.
TEST (EffectRobustness, BadInputNeverGivesANonFiniteSampleAndTheOutputRecoversWithinABlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float biggest = std::numeric_limits<float>::max();
    struct Bad { const char* name; Generator gen; };
    const Bad kinds[] = {
        { "NaN",              [=] (int, long long) { return nan; } },
        { "+Inf",             [=] (int, long long) { return inf; } },
        { "-Inf",             [=] (int, long long) { return -inf; } },
        { "NaN and Inf spikes in a sine", [=] (int ch, long long i) {
              // The NaN test comes first, so a sample that is a multiple of both 17 and 23 (0,
              // 391, …) is NaN. Channel 0 gets +Inf and channel 1 gets -Inf, so the two channels
              // are hit unequally.
              return i % 17 == 0 ? nan : i % 23 == 0 ? (ch == 0 ? inf : -inf) : 0.5f * (float) std::sin ((double) i * 0.06); } },
        { "huge sine",        [] (int, long long i) { return 1.0e30f * (float) std::sin ((double) i * 0.06); } },
        { "largest floats",   [=] (int ch, long long i) { return (i + ch) % 2 == 0 ? biggest : -biggest; } },
        { "denormals",        [] (int, long long i) { return (i % 3 == 0 ? -1.0f : 1.0f) * 3.0e-39f * (float) (i % 5); } },
    };

    const auto sane = sine (440.0, 48000.0);
    for (const auto& config : configs())
        for (int q = 0; q < 4; ++q)
            for (const auto& kind : kinds)
            {
                SCOPED_TRACE (std::string (config.name) + ", quality " + std::to_string (q) + ", " + kind.name);
                EffectRig rig;
                // Quality goes in before the config's settings and both before `prepare`, so the
                // engines start in that state instead of switching into it.
                rig.set ("quality", (float) q);
                for (const auto& [id, v] : config.settings)
                    rig.set (id, v);
                rig.prepare();

                Level before;
                // The first four clean blocks are left out of the reference, so start-up ramps
                // don't lower the level that recovery is judged against. Only channel 0 is
                // measured.
                for (int b = 0; b < 12; ++b)
                {
                    const auto& out = rig.block (sane);
                    if (b >= 4)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            before.add (out.getSample (0, i));
                }

                // These changes come after the reference blocks and before the bad ones, so the
                // quality or type switch happens while garbage is arriving.
                for (const auto& [id, v] : config.atBadBlock)
                    rig.set (id, v);
                bool finite = true;
                // With `&&`, `finite` stays false once any sample on either channel is NaN or Inf;
                // both bad blocks are checked.
                for (int b = 0; b < 2; ++b)
                {
                    const auto& out = rig.block (kind.gen);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                            finite = finite && std::isfinite (out.getSample (ch, i));
                }
                EXPECT_TRUE (finite) << "while the input was bad";

                // One block to recover: from then on the sound is there and inside what
                // the plug-in can put out (the engine's ±1.5 times +12 dB, times at
                // most 1.65 × 1.26 from the cabinet). A loud burst may still hold the
                // envelope open for its release; after 0.2 s the level is as before.
                Level recovered, settled;
                // Block 0 is allowed to carry the bad input's remains; bounds and levels apply
                // from block 1 on.
                for (int b = 0; b < 30; ++b)
                {
                    const auto& out = rig.block (sane);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < out.getNumSamples(); ++i)
                        {
                            const float v = out.getSample (ch, i);
                            // An ASSERT here ends this run at the first bad sample instead of
                            // logging thousands of failures.
                            ASSERT_TRUE (std::isfinite (v)) << "sane block " << b << " channel " << ch << " sample " << i;
                            if (b >= 1)
                                ASSERT_LE (std::abs (v), 12.5f) << "sane block " << b << " channel " << ch << " sample " << i;
                            if (b >= 1 && b < 6 && ch == 0)
                                recovered.add (v);
                            if (b >= 20 && ch == 0)
                                settled.add (v);
                        }
                }
                // Blocks 1–5 must already carry at least a quarter of the reference RMS; blocks
                // 20–29 must be within a factor of 3 of it, either way.
                EXPECT_GT (recovered.rms(), 0.25 * before.rms());
                EXPECT_GT (settled.rms(), before.rms() / 3.0);
                EXPECT_LT (settled.rms(), before.rms() * 3.0);
            }
}

TEST (EffectRobustness, SilenceGivesExactZerosInEveryPathOnceTheFadesAreOver)
{
    // `duringSilence` changes are applied once the sound has stopped, so a setting switched in
    // silence must not bring back noise.
    struct Case { const char* name; Settings settings; Settings duringSilence; };
    const Case cases[] = {
        { "Filter, lowpass, Authentic", {} },
        { "Sample/Hold, bandpass, Smooth, resonance 10, random waveform",
          { { "mode", 1 }, { "filterType", 1 }, { "otaModel", 1 }, { "resonance", 10 }, { "lfoWaveform", 4 }, { "range", 80 } } },
        { "Envelope, peak, full sensitivity, slowest release",
          { { "mode", 2 }, { "filterType", 4 }, { "sensitivity", 12 }, { "speed", 0.05f }, { "resonance", 4 } } },
        { "notch, Full cabinet with two mics, output +12 dB",
          { { "filterType", 3 }, { "cabinet", 2 }, { "cabinet2mic", 1 }, { "cabinetMicSpacing", 75 }, { "output", 100 } } },
        { "highpass, Subtle cabinet, all wet",
          { { "filterType", 2 }, { "cabinet", 1 }, { "mix", 100 }, { "cabinetRate", 0.4f } } },
        { "cabinet switched off and quality changed in the silence",
          { { "cabinet", 2 }, { "resonance", 8 } }, { { "cabinet", 0 }, { "quality", 0 } } },
    };

    for (const auto& c : cases)
        for (int q = 0; q < 4; ++q)
        {
            SCOPED_TRACE (std::string (c.name) + ", quality " + std::to_string (q));
            // At 48 kHz with 512-sample blocks, the 375 silent blocks below are 375 × 512 / 48000
            // = 4.0 s.
            EffectRig rig (48000.0, 512);
            rig.set ("quality", (float) q);
            for (const auto& [id, v] : c.settings)
                rig.set (id, v);
            rig.prepare();

            // Silence from the start is silence from the first sample.
            for (int b = 0; b < 2; ++b)
            {
                // From the first sample after `prepare`, silence must give exact zeros. `==`
                // treats -0.0f as equal to 0.0f, so a negative zero also passes.
                const auto& out = rig.silentBlock();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        ASSERT_EQ (out.getSample (ch, i), 0.0f) << "before any sound, block " << b;
            }

            // The fixed seed makes the noise the same on every run. A sine of 0.4 plus noise up to
            // ±0.5 peaks near 0.9 and fills every filter, envelope and cabinet state before the
            // silence.
            std::minstd_rand noise (11);
            std::uniform_real_distribution<float> u (-0.5f, 0.5f);
            for (int b = 0; b < 40; ++b)
                rig.block ([&] (int, long long i) { return 0.4f * (float) std::sin ((double) i * 0.05) + u (noise); });

            for (const auto& [id, v] : c.duringSilence)
                rig.set (id, v);
            // Four seconds is well past every ring-down (the longest, Q 10 at
            // 20 Hz, falls 60 dB in about a second) and the engines' state flush.
            for (int b = 0; b < 375; ++b)
                rig.silentBlock();
            // Denormal dust is read as zero too.
            for (int b = 0; b < 4; ++b)
            {
                // Even blocks are true silence. Odd blocks carry 0, 2e-39 and 4e-39 in turn, all
                // below the smallest normal float (about 1.18e-38), and the output must still be
                // exact zero.
                const auto& out = b % 2 == 0 ? rig.silentBlock()
                                             : rig.block ([] (int, long long i) { return (float) (i % 3) * 2.0e-39f; });
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        ASSERT_EQ (out.getSample (ch, i), 0.0f) << "block " << b << " channel " << ch << " sample " << i;
            }
        }
}

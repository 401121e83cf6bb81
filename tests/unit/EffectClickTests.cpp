// No parameter change clicks. The measure: the largest sample-to-sample step
// of the output in the 100 ms after a change, against the largest step of the
// same output in the second before the change and in the second after those
// 100 ms. A one-second window holds a whole cycle of the default 1 Hz sweep
// and several rotor turns, so it sees the loudest the steady sound gets; a
// click is a step the steady signal never makes. "Clearly above" is taken as
// more than 1.5 times: a switch without a crossfade lands at many times that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/KDV7Filter.h"
#include "unit/EffectTestRig.h"
#include "unit/ProcessorTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 480; // 10 ms, so the windows fall on block edges
constexpr int secondBlocks = 100;
constexpr int transitionBlocks = 10;
constexpr double clickRatio = 1.5;

using Settings = std::vector<std::pair<const char*, float>>;

struct Steps
{
    double before = 0.0, transition = 0.0, after = 0.0;
    double steady() const { return std::max (before, after); }
    double ratio() const { return transition / steady(); }
};

// 440 Hz on both channels, the right a quarter turn behind, so a stage that
// mixes or swaps channels shows as well.
float stereoSine (int ch, long long i)
{
    const double phase = 2.0 * 3.141592653589793 * 440.0 * (double) i / fs + (ch == 0 ? 0.0 : 1.5707963267948966);
    return 0.5f * (float) std::sin (phase);
}

double largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}

struct ClickRun
{
    Steps left, right;
};

// Settles the settings, then makes a change between two blocks.
template <typename Rig>
ClickRun stepChange (const Settings& base, const std::function<void (Rig&)>& makeChange)
{
    Rig rig (fs, block);
    rig.bpm = 120.0;
    for (const auto& [pid, v] : base)
        rig.set (pid, v);
    rig.prepare();

    rig.run (50, stereoSine); // first-block crossfade, output ramp, cabinet fade-in, glides
    std::vector<float> right;
    auto left = rig.run (secondBlocks, stereoSine, &right);
    makeChange (rig);
    for (int b = 0; b < transitionBlocks + secondBlocks; ++b)
    {
        const auto& out = rig.block (stereoSine);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            left.push_back (out.getSample (0, i));
            right.push_back (out.getSample (1, i));
        }
    }

    const size_t change = (size_t) secondBlocks * block, settled = change + (size_t) transitionBlocks * block;
    auto measure = [&] (const std::vector<float>& x) {
        // The step across the change itself belongs to the transition.
        return Steps { largestStep (x, 0, change), largestStep (x, change, settled + 1), largestStep (x, settled + 1, x.size()) };
    };
    return { measure (left), measure (right) };
}

ClickRun stepChange (const Settings& base, const char* id, float to)
{
    return stepChange<EffectRig> (base, [id, to] (EffectRig& rig) { rig.set (id, to); });
}
} // namespace

TEST (EffectClicks, AStepChangeOfAnyParameterStaysWithinTheSignalsOwnMovement)
{
    const Settings cabinetOn { { "cabinet", 2 } };
    const Settings twoMics { { "cabinet", 2 }, { "cabinet2mic", 1 } };
    const Settings envelope { { "mode", 2 } };

    struct Case { const char* id; float from; float to; Settings base; };
    const Case cases[] = {
        { "bypass",            0.0f,   1.0f,   {} },
        { "bypass",            1.0f,   0.0f,   { { "resonance", 6 } } },
        { "mode",              0.0f,   1.0f,   {} },
        { "mode",              0.0f,   2.0f,   {} },
        { "speed",             1.0f,   12.0f,  {} },
        { "range",             500.0f, 2500.0f, {} },
        { "resonance",         0.707f, 9.0f,   {} },
        { "sensitivity",       6.0f,   12.0f,  envelope },
        { "attack",            1.5f,   40.0f,  envelope },
        { "depth",             2.0f,   4.0f,   {} },
        { "mix",               50.0f,  100.0f, {} },
        { "mix",               50.0f,  0.0f,   {} },
        { "tempoSync",         0.0f,   7.0f,   {} },
        { "filterType",        0.0f,   2.0f,   {} },
        { "filterType",        4.0f,   3.0f,   { { "resonance", 5 } } },
        { "lfoWaveform",       0.0f,   2.0f,   {} },
        { "quality",           2.0f,   0.0f,   cabinetOn },
        { "quality",           2.0f,   3.0f,   twoMics },
        { "quality",           0.0f,   1.0f,   { { "cabinet", 1 } } },
        { "cabinet",           0.0f,   2.0f,   {} },
        { "cabinet",           2.0f,   0.0f,   {} },
        { "cabinet",           2.0f,   1.0f,   {} },
        { "cabinet2mic",       0.0f,   1.0f,   cabinetOn },
        { "cabinet2mic",       1.0f,   0.0f,   cabinetOn },
        { "cabinetRate",       6.8f,   1.0f,   cabinetOn },
        { "cabinetMicSpacing", 180.0f, 0.0f,   twoMics },
        { "cabinetMicAngle",   0.0f,   270.0f, twoMics },
        { "otaModel",          0.0f,   1.0f,   { { "resonance", 4 } } },
        { "otaModel",          0.0f,   1.0f,   { { "resonance", 4 }, { "quality", 3 } } },
        { "output",            50.0f,  100.0f, {} },
    };

    for (const auto& c : cases)
    {
        Settings base = c.base;
        base.emplace_back (c.id, c.from);
        const auto run = stepChange (base, c.id, c.to);
        for (const auto* ch : { &run.left, &run.right })
            EXPECT_LE (ch->ratio(), clickRatio)
                << c.id << " " << c.from << " -> " << c.to << (ch == &run.left ? " (left)" : " (right)")
                << ": steps before " << ch->before << ", during " << ch->transition << ", after " << ch->after;
    }
}

TEST (EffectClicks, TheMeasureCatchesASwitchWithoutCrossfade)
{
    // The engine alone, switched from lowpass to highpass between two blocks
    // with nothing to smooth it: the kind of step the table above must reject.
    KDV7Filter engine (5u);
    engine.prepare (fs, block);
    engine.setMix (1.0f);
    engine.setRange (500.0f);
    engine.setLfoRate (1.0f);
    engine.reset();

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, block);
    long long t = 0;
    for (int b = 0; b < 2 * secondBlocks + transitionBlocks; ++b)
    {
        if (b == secondBlocks)
            engine.setFilterType (2);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, stereoSine (ch, t + i));
        t += block;
        engine.process (buffer);
        for (int i = 0; i < block; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    const size_t change = (size_t) secondBlocks * block, settled = change + (size_t) transitionBlocks * block;
    const Steps s { largestStep (out, 0, change), largestStep (out, change, settled + 1), largestStep (out, settled + 1, out.size()) };
    EXPECT_GT (s.ratio(), 3.0 * clickRatio) << s.before << " " << s.transition << " " << s.after;
}

TEST (EffectClicks, CabinetCarriesOnAcrossAQualitySwitch)
{
    // One effect stays at Standard, its twin switches to another quality; the
    // rotor and the cabinet's filters must not jump back to where they were when
    // the switch began.
    for (const int to : { 3, 0 })
    {
        SCOPED_TRACE (testing::Message() << "to quality " << to);
        EffectRig a (fs, 512), b (fs, 512);
        for (auto* r : { &a, &b })
        {
            r->set ("cabinet", 2);
            r->set ("cabinet2mic", 1);
            r->prepare();
        }
        const auto input = stereoSines (fs);
        for (int i = 0; i < 20; ++i)
        {
            a.block (input);
            b.block (input);
        }
        b.set ("quality", (float) to);
        for (int i = 0; i < 4; ++i)
        {
            a.block (input);
            b.block (input);
        }
        ASSERT_EQ (b.effect.getCurrentPathIndex(), to);

        const auto& heard = a.effect.getPath (2).cabinet;
        const auto& took = b.effect.getPath (to).cabinet;
        EXPECT_NEAR (took.getRotorPhase(), heard.getRotorPhase(), 1.0e-4f);
        EXPECT_EQ (took.getWriteIndex(), heard.getWriteIndex());
        EXPECT_EQ (took.getActiveMode(), 2);
    }
}

TEST (ProcessorClicks, SwitchingBetweenTwoFarApartSettingsSlotsGlides)
{
    // B differs from A in nearly every control, switches, modes and the voicing included.
    const Settings b { { "mode", 1 }, { "filterType", 2 }, { "range", 2400 }, { "resonance", 7 }, { "speed", 6 },
                       { "depth", 3.5f }, { "mix", 90 }, { "lfoWaveform", 3 }, { "cabinet", 2 }, { "cabinet2mic", 1 },
                       { "output", 40 }, { "otaModel", 1 } };
    for (const bool toB : { true, false })
    {
        const auto run = stepChange<ProcessorRig> ({}, [&] (ProcessorRig& rig)
        {
            auto& slots = rig.processor->getSettingsSlots();
            // Fill B, then come back to A without running audio: the engine only hears the measured switch.
            slots.switchTo (1);
            for (const auto& [id, v] : b)
                rig.set (id, v);
            slots.switchTo (0);
            if (toB)
                slots.switchTo (1);
            else
                rig.processor->getSettingsHistory().undo(); // back to B by undoing the return to A
        });
        for (const auto* ch : { &run.left, &run.right })
            EXPECT_LE (ch->ratio(), clickRatio)
                << (toB ? "A -> B" : "undo to B") << (ch == &run.left ? " (left)" : " (right)")
                << ": steps before " << ch->before << ", during " << ch->transition << ", after " << ch->after;
    }
}

// A voicing change morphs between two engines; a mode, type or waveform change in
// the same block (a preset load, an A/B switch) must not restart the old engine
// from the new one's state at every block of the morph.
TEST (EffectClicks, AVoicingChangedTogetherWithModeTypeOrWaveformGlides)
{
    const std::vector<Settings> changes {
        { { "otaModel", 1 }, { "mode", 1 } },
        { { "otaModel", 1 }, { "mode", 2 }, { "filterType", 1 } },
        { { "otaModel", 1 }, { "filterType", 4 } },
        { { "otaModel", 1 }, { "lfoWaveform", 2 } },
    };
    for (const float quality : { 1.0f, 2.0f, 3.0f })
        for (const auto& change : changes)
        {
            std::string name;
            for (const auto& [id, v] : change)
                name += std::string (id) + "=" + std::to_string ((int) v) + " ";
            const auto run = stepChange<EffectRig> ({ { "resonance", 4 }, { "quality", quality } }, [&] (EffectRig& rig)
            {
                for (const auto& [id, v] : change)
                    rig.set (id, v);
            });
            for (const auto* ch : { &run.left, &run.right })
                EXPECT_LE (ch->ratio(), clickRatio)
                    << name << "at quality " << quality << (ch == &run.left ? " (left)" : " (right)")
                    << ": steps before " << ch->before << ", during " << ch->transition << ", after " << ch->after;
        }
}

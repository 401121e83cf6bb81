// The built LV2 bundle through the framework's LV2 hosting, held against the
// built VST3: the same plug-in, parameters, state and sound in either format.

#include "HostRender.h"
#include "HostRig.h"
#include "HostedState.h"

#include <cmath>
#include <vector>

using namespace ostrel;
using namespace ostrel::hosttest;

namespace
{
// Every parameter away from its default, choices and switches included; the
// mode stays off Sample/Hold, whose random steps are seeded per instance.
const std::vector<std::pair<juce::String, float>> projectValues = {
    { "bypass", 1 }, { "mode", 2 }, { "speed", 3.3f }, { "range", 2100.0f }, { "resonance", 6.25f },
    { "sensitivity", 9.5f }, { "attack", 12.0f }, { "depth", 1.25f }, { "mix", 61.7f }, { "tempoSync", 3 },
    { "filterType", 2 }, { "lfoWaveform", 3 }, { "quality", 3 }, { "cabinet", 1 }, { "cabinet2mic", 1 },
    { "cabinetRate", 2.2f }, { "cabinetMicSpacing", 33.3f }, { "cabinetMicAngle", 200.5f }, { "otaModel", 1 },
    { "output", 71.2f }, { "envelopeKey", 1 },
};

} // namespace

TEST (HostLv2, TheBundleIsThePlugInUnderItsOwnUri)
{
    auto lv2 = loadLv2Plugin();
    ASSERT_NE (lv2, nullptr);
    const auto& d = lv2->description();
    EXPECT_EQ (d.pluginFormatName, "LV2");
    EXPECT_EQ (d.fileOrIdentifier, "urn:ostrel:wendle");
    EXPECT_EQ (d.name, "Ostrel Wendle");
    EXPECT_EQ (d.manufacturerName, "Ostrel");
    EXPECT_FALSE (d.isInstrument);
    // The main pair and the sidechain's pair.
    EXPECT_EQ (d.numInputChannels, 4);
    EXPECT_EQ (d.numOutputChannels, 2);
    // The panel comes with it: the description offers a UI the host can embed.
    EXPECT_TRUE (lv2->instance().hasEditor());
    // The twenty, and the "enabled" port the host offers as its bypass.
    const auto& params = lv2->instance().getParameters();
    EXPECT_EQ (params.size(), numParameters + 1);
    ASSERT_NE (lv2->instance().getBypassParameter(), nullptr);
    EXPECT_TRUE (params.contains (lv2->instance().getBypassParameter()));
}

// Ranges and defaults from the description the framework's helper wrote, read
// by the host; the named entries against the ones the VST3 shows.
TEST (HostLv2, TheTwentyParametersHaveTheirRangesDefaultsAndNamedEntries)
{
    auto lv2 = loadLv2Plugin();
    auto vst3 = loadPlugin();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    for (int i = 0; i < numParameters; ++i)
    {
        const auto& spec = parameterTable[i];
        SCOPED_TRACE (spec.id);
        auto* p = lv2->parameter (spec.id);
        ASSERT_NE (p, nullptr);
        EXPECT_NE (p, lv2->instance().getBypassParameter()) << "the plug-in's own, not the host's bypass";
        EXPECT_EQ (p->getName (64), spec.name);
        auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), juce::String ("des:urn:ostrel:wendle:") + spec.id);

        // The host's own text of the range's ends: the declared minimum and maximum.
        const float lo = p->getText (0.0f, 64).getFloatValue();
        const float hi = p->getText (1.0f, 64).getFloatValue();
        const float span = spec.maximum - spec.minimum;
        if (spec.kind == ParamKind::Float)
        {
            EXPECT_NEAR (lo, spec.minimum, 1.0e-6f * span);
            EXPECT_NEAR (hi, spec.maximum, 1.0e-6f * span);
            EXPECT_FALSE (p->isDiscrete());
        }
        EXPECT_NEAR (spec.minimum + p->getDefaultValue() * span, spec.defaultValue, 1.0e-5f * span);

        const auto entries = p->getAllValueStrings();
        if (spec.kind == ParamKind::Float)
        {
            EXPECT_TRUE (entries.isEmpty());
            continue;
        }
        const int count = spec.kind == ParamKind::Bool ? 2 : spec.numChoices;
        EXPECT_EQ (p->getNumSteps(), count);
        EXPECT_EQ (p->isBoolean(), spec.kind == ParamKind::Bool);
        ASSERT_EQ (entries.size(), count);
        // Each entry names its own step as the VST3 names it, and no two the same.
        for (int c = 0; c < count; ++c)
        {
            const float step = (float) c / (float) (count - 1);
            EXPECT_EQ (entries[c], vst3->parameter (spec.id)->getText (step, 64));
            EXPECT_EQ (p->getText (step, 64), entries[c]);
            EXPECT_EQ (entries.indexOf (entries[c]), c);
        }
    }
}

// A project saved with one format opens in the other with the same twenty values.
TEST (HostLv2, StateMovesBetweenVst3AndLv2WithTheSameTwentyValues)
{
    for (const bool fromLv2 : { false, true })
    {
        SCOPED_TRACE (fromLv2 ? "LV2 to VST3" : "VST3 to LV2");
        auto lv2 = loadLv2Plugin (rate, block);
        auto vst3 = loadPlugin (rate, block);
        ASSERT_NE (lv2, nullptr);
        ASSERT_NE (vst3, nullptr);
        auto& from = fromLv2 ? *lv2 : *vst3;
        auto& to = fromLv2 ? *vst3 : *lv2;

        // Set as a host sets them while playing: an LV2 plug-in hears of a change in its next block.
        from.instance().prepareToPlay (rate, block);
        for (const auto& [id, value] : projectValues)
            ASSERT_TRUE (from.setPlain (id, value)) << id;
        long long t = 0;
        render (from.instance(), t, 1);

        const auto saved = HostedState::take (from);
        const auto savedValues = valuesIn (saved);
        for (int i = 0; i < numParameters; ++i)
            ASSERT_NEAR (savedValues[(size_t) i], projectValues[(size_t) i].second, 0.051f) << parameterTable[i].id;

        juce::String error;
        ASSERT_TRUE (HostedState::load (to, saved, error)) << error;
        to.instance().prepareToPlay (rate, block);
        t = 0;
        render (to.instance(), t, 1);

        // What the other instance holds, in its own state and as its host shows it.
        const auto reopened = valuesIn (HostedState::take (to));
        for (int i = 0; i < numParameters; ++i)
        {
            const auto* id = parameterTable[i].id;
            EXPECT_NEAR (reopened[(size_t) i], savedValues[(size_t) i], tolerance (savedValues[(size_t) i])) << id;
            EXPECT_NEAR (to.getPlain (id), savedValues[(size_t) i], tolerance (savedValues[(size_t) i])) << id;
        }
    }
}

// The same settings and input give the same output in both formats: as set
// before playing, through a restored state, and changed between blocks.
TEST (HostLv2, RendersTheSameAsTheVst3)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, float>> settings, changes;
    };
    const Case cases[] = {
        { "defaults", {}, {} },
        { "resonant bandpass, high quality",
          { { "range", 700 }, { "depth", 3 }, { "resonance", 4 }, { "mix", 100 }, { "filterType", 1 },
            { "lfoWaveform", 1 }, { "quality", 3 } },
          { { "speed", 6 }, { "filterType", 4 } } },
        { "envelope through the rotating cabinet, eco",
          { { "mode", 2 }, { "sensitivity", 9 }, { "attack", 4 }, { "cabinet", 2 }, { "cabinet2mic", 1 },
            { "quality", 1 }, { "otaModel", 1 }, { "output", 70 } },
          { { "mode", 0 }, { "quality", 0 }, { "cabinetRate", 1.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto lv2 = loadLv2Plugin (rate, block);
        auto vst3 = loadPlugin (rate, block);
        ASSERT_NE (lv2, nullptr);
        ASSERT_NE (vst3, nullptr);

        juce::String error;
        for (auto* hosted : { lv2.get(), vst3.get() })
        {
            ASSERT_TRUE (HostedState::setBeforePlaying (*hosted, c.settings, error)) << error;
            hosted->instance().prepareToPlay (rate, block);
        }

        long long tLv2 = 0, tVst3 = 0;
        auto a = render (lv2->instance(), tLv2, 40);
        auto b = render (vst3->instance(), tVst3, 40);
        for (const auto& [id, value] : c.changes)
        {
            ASSERT_TRUE (lv2->setPlain (id, value));
            ASSERT_TRUE (vst3->setPlain (id, value));
        }
        const auto a2 = render (lv2->instance(), tLv2, 60);
        const auto b2 = render (vst3->instance(), tVst3, 60);
        a.insert (a.end(), a2.begin(), a2.end());
        b.insert (b.end(), b2.begin(), b2.end());

        ASSERT_EQ (a.size(), b.size());
        float worst = 0.0f;
        size_t at = 0;
        double energy = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (a[i])) << i;
            if (std::abs (a[i] - b[i]) > worst)
                worst = std::abs (a[i] - (float) b[i]), at = i;
            energy += (double) b[i] * b[i];
        }
        EXPECT_LE (worst, 1.0e-6f) << "in block " << at / (2 * (size_t) block) << ", channel " << (at / (size_t) block) % 2
                                   << ", sample " << at % (size_t) block;
        EXPECT_GT (energy / (double) b.size(), 1.0e-4) << "the comparison is of sound, not of silence";
    }
}

// The host learns the latency from the plug-in's latency port, after a block:
// the same number the VST3 reports, at every rate.
TEST (HostLv2, ReportsTheVst3sLatency)
{
    for (const double r : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (r);
        auto lv2 = loadLv2Plugin (r, block);
        auto vst3 = loadPlugin (r, block);
        ASSERT_NE (lv2, nullptr);
        ASSERT_NE (vst3, nullptr);
        vst3->instance().prepareToPlay (r, block);
        lv2->instance().prepareToPlay (r, block);
        long long t = 0;
        render (lv2->instance(), t, 1);
        const int expected = vst3->instance().getLatencySamples();
        EXPECT_GT (expected, 0);
        EXPECT_EQ (lv2->instance().getLatencySamples(), expected);
    }
}

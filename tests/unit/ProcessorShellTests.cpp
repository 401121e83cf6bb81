// The processor as built: identity, the twenty parameters, and the routing of
// every parameter change into the cache in engine units.

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <memory>

namespace
{
// One row of the hand-written expected layout. Choice and boolean rows use interval 1 and skew 1.
// An empty choices list means the parameter is a float, unless isBool marks it as a boolean.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    // The first four values are compared field by field against the parameter's NormalisableRange.
    // defaultValue is in plain units, not the 0..1 form a host sees.
    float minimum, maximum, interval, skew, defaultValue;
    std::vector<const char*> choices; // empty for floats and booleans
    bool isBool = false;
};

// Written out independently of the plug-in's own table, so a slip in either shows.
const std::vector<ExpectedParameter>& expectedLayout()
{
    // A function-local static, built on the first call and shared after that. The test indexes it
    // by position, so the row order must match the order of the processor's getParameters().
    static const std::vector<ExpectedParameter> layout = {
        { "bypass", "Bypass", 0, 1, 1, 1, 0, {}, true },
        { "mode", "Mode", 0, 2, 1, 1, 0, { "Filter", "Sample/Hold", "Envelope" } },
        { "speed", "Speed", 0.05f, 15.0f, 0, 0.3f, 1.0f, {} },
        { "range", "Range", 80.0f, 3000.0f, 0, 0.3f, 500.0f, {} },
        { "resonance", "Resonance", 0.5f, 10.0f, 0, 0.5f, 0.707f, {} },
        { "sensitivity", "Envelope Sensitivity", 1.0f, 12.0f, 0, 0.5f, 6.0f, {} },
        { "attack", "Envelope Attack", 0.5f, 50.0f, 0, 0.4f, 1.5f, {} },
        { "depth", "Depth", 0.5f, 4.0f, 0, 0.5f, 2.0f, {} },
        { "mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, {} },
        { "tempoSync", "Tempo Sync", 0, 7, 1, 1, 0, { "Off", "4 Bars", "2 Bars", "1 Bar", "1/2", "1/4", "1/8", "1/16" } },
        { "filterType", "Filter Type", 0, 4, 1, 1, 0, { "Lowpass", "Bandpass", "Highpass", "Notch", "Peak" } },
        { "lfoWaveform", "LFO Waveform", 0, 4, 1, 1, 0, { "Triangle", "Sine", "Square", "Sawtooth", "Random" } },
        { "quality", "Quality", 0, 3, 1, 1, 2, { "Off", "Eco", "Standard", "High" } },
        { "cabinet", "Cabinet", 0, 2, 1, 1, 0, { "Direct", "Rotating (Subtle)", "Rotating (Full)" } },
        { "cabinet2mic", "Cabinet 2-Mic Stereo", 0, 1, 1, 1, 0, {}, true },
        { "cabinetRate", "Cabinet Rotor Rate", 0.1f, 10.0f, 0, 0.4f, 6.8f, {} },
        { "cabinetMicSpacing", "Cabinet Mic Spacing", 0.0f, 180.0f, 0.1f, 1.0f, 180.0f, {} },
        { "cabinetMicAngle", "Cabinet Mic Angle", 0.0f, 360.0f, 0.1f, 1.0f, 0.0f, {} },
        { "otaModel", "OTA Model", 0, 1, 1, 1, 0, { "Authentic", "Smooth" } },
        { "output", "Output", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, {} },
        { "envelopeKey", "Envelope Key", 0, 1, 1, 1, 0, { "Input", "Sidechain" } },
    };
    return layout;
}
} // namespace

// Checks what a host reads from a fresh instance. There is one program, and every index names it
// "Default" (7 is out of range and still returns it). setCurrentProgram and changeProgramName
// change nothing, as the later checks show. No parameter is handed to the host as its bypass
// parameter.
TEST (ProcessorShell, IdentityAndHostQueriesOfANewInstance)
{
    OstrelKDV7Processor p;
    EXPECT_EQ (p.getName(), "Ostrel Wendle");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getProgramName (7), "Default");
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), nullptr);

    // Input bus 0 is the main input and bus 1 is the sidechain key; there is one output bus.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The key bus is stereo and off until a host routes something to it.
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    // Because the key bus starts disabled, getKeyChannels is 0 and the total input count is just
    // the stereo main bus.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getKeyChannels(), 0);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorShell, TheStandaloneAppHasNoSidechain)
{
    using Set = juce::AudioChannelSet;
    // What each format's wrapper sets before it makes its processor.
    const auto makeAs = [] (juce::AudioProcessor::WrapperType type)
    {
        // The static wrapper type is read while the processor is being built, so it must be set
        // before make_unique. It is reset to Undefined afterwards, so processors built later in
        // the run get the plug-in layout with its key bus.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        auto p = std::make_unique<OstrelKDV7Processor>();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        return p;
    };

    const auto standalone = makeAs (juce::AudioProcessor::wrapperType_Standalone);
    // As a standalone app the processor has only the main input bus, and it accepts either mono or
    // stereo into a stereo output.
    EXPECT_EQ (standalone->getBusCount (true), 1);
    EXPECT_EQ (standalone->getKeyChannels(), 0);
    for (const auto& in : { Set::mono(), Set::stereo() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (Set::stereo());
        EXPECT_TRUE (standalone->checkBusesLayoutSupported (layout)) << in.getDescription();
    }

    // The VST3 and LV2 wrappers keep the second input bus for the key.
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 })
        EXPECT_EQ (makeAs (type)->getBusCount (true), 2);
}

TEST (ProcessorShell, BusLayouts)
{
    OstrelKDV7Processor p;
    using Set = juce::AudioChannelSet;
    // One layout to test: main input, key input, output, and whether checkBusesLayoutSupported
    // should accept it.
    struct Case { Set in, key, out; bool supported; };
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), Set::stereo(), true },
        { Set::mono(), Set::disabled(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::stereo(), true },
        // The main buses decide as they did before the key came.
        { Set::stereo(), Set::disabled(), Set::mono(), false },
        { Set::mono(), Set::disabled(), Set::mono(), false },
        { Set::disabled(), Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), Set::disabled(), false },
        { Set::createLCR(), Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), Set::create5point1(), false },
        { Set::stereo(), Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), Set::stereo(), false },
        { Set::createLCR(), Set::stereo(), Set::stereo(), false },
        // A key is one or two channels.
        { Set::stereo(), Set::createLCR(), Set::stereo(), false },
        { Set::mono(), Set::quadraphonic(), Set::stereo(), false },
    };
    // The key is always added as the second input bus, matching the processor's bus order. A
    // disabled key stands for a host that routes nothing to it.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " + key " << c.key.getDescription() << " -> " << c.out.getDescription();
    }

    // A host enabling the key bus is told the channels it routes.
    juce::AudioProcessor::BusesLayout keyed;
    keyed.inputBuses.add (Set::mono());
    keyed.inputBuses.add (Set::stereo());
    keyed.outputBuses.add (Set::stereo());
    // Applying a mono main input with a stereo key updates the cached key channel count, here 2,
    // while the main bus reports 1 channel.
    ASSERT_TRUE (p.setBusesLayout (keyed));
    EXPECT_EQ (p.getKeyChannels(), 2);
    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);
}

TEST (ProcessorShell, ParametersWithTheirRangesDefaultsAndChoices)
{
    OstrelKDV7Processor p;
    const auto& params = p.getParameters();
    const auto& expected = expectedLayout();
    // The counts must match before the loop, because parameters are then paired by index. A
    // reordering shows up as mismatched ids.
    ASSERT_EQ (params.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // Every parameter must be a RangedAudioParameter. A null here stops this parameter's
        // checks, because the range checks below need it.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), e.id);
        // Each parameter carries version hint 1.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (64), e.name);
        EXPECT_EQ (ranged->getLabel(), "");
        // Looking up the id in the value tree state must return the same object as getParameters,
        // not a copy.
        EXPECT_EQ (p.getValueTreeState().getParameter (e.id), ranged);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is turned back into plain units before comparing. For range, the default 500
        // within 80..3000 at skew 0.3 passes through a skewed normalisation, hence the 1e-4
        // tolerance.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue, 1.0e-4f);
        // A new instance's current value equals its default.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), e.defaultValue, 1.0e-4f);

        // The row decides which concrete type is expected: boolean, choice (with each label in
        // order), or otherwise float.
        if (e.isBool)
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
        else if (! e.choices.empty())
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), (int) e.choices.size());
            for (size_t c = 0; c < e.choices.size(); ++c)
                EXPECT_EQ (choice->choices[(int) c], e.choices[c]);
        }
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
    }
}

TEST (ProcessorShell, CacheIsPrimedFromTheTreeAtConstruction)
{
    OstrelKDV7Processor p;
    const auto& c = p.getParameterCache();
    EXPECT_FALSE (c.bypass.load());
    EXPECT_EQ (c.mode.load(), 0);
    EXPECT_FLOAT_EQ (c.speed.load(), 1.0f);
    EXPECT_FLOAT_EQ (c.range.load(), 500.0f);
    EXPECT_NEAR (c.resonance.load(), 0.707f, 1.0e-6f);
    EXPECT_FLOAT_EQ (c.mix.load(), 0.5f);
    EXPECT_EQ (c.quality.load(), 2);
    EXPECT_FLOAT_EQ (c.cabinetMicSpacing.load(), 180.0f);
    EXPECT_FLOAT_EQ (c.outputGain.load(), 1.0f);
}

// Each row: parameter, plain value handed to the listener, which field, stored value.
TEST (ProcessorRouting, PlainValuesAreConvertedAndLimitedIntoTheCache)
{
    // A parameter id, the plain value passed to parameterChanged, and the value expected in the
    // matching cache field.
    struct Row { const char* id; float in; float expected; };
    const Row rows[] = {
        { "bypass", 0.5f, 0.0f }, { "bypass", 0.51f, 1.0f },
        { "mode", 2.9f, 2.0f }, { "mode", -1.5f, -1.0f },
        { "speed", 0.0f, 0.05f }, { "speed", 20.0f, 15.0f }, { "speed", 3.0f, 3.0f },
        { "range", 10.0f, 80.0f }, { "range", 5000.0f, 3000.0f },
        { "resonance", 0.1f, 0.5f }, { "resonance", 11.0f, 10.0f },
        { "depth", 0.0f, 0.5f }, { "depth", 9.0f, 4.0f },
        { "sensitivity", 0.0f, 1.0f }, { "sensitivity", 13.0f, 12.0f },
        { "attack", 0.1f, 0.5f }, { "attack", 60.0f, 50.0f },
        { "mix", -3.0f, 0.0f }, { "mix", 50.0f, 0.5f }, { "mix", 100.0f, 1.0f }, { "mix", 150.0f, 1.0f },
        { "tempoSync", 7.9f, 7.0f },
        { "filterType", 3.99f, 3.0f },
        { "lfoWaveform", 9.0f, 4.0f }, { "lfoWaveform", -2.0f, 0.0f },
        { "quality", 7.0f, 3.0f }, { "quality", -1.0f, 0.0f },
        { "cabinet", 5.0f, 2.0f }, { "cabinet", -0.5f, 0.0f },
        { "cabinet2mic", 1.0f, 1.0f }, { "cabinet2mic", 0.2f, 0.0f },
        { "cabinetRate", 0.0f, 0.1f }, { "cabinetRate", 12.0f, 10.0f },
        { "cabinetMicSpacing", -1.0f, 0.0f }, { "cabinetMicSpacing", 200.0f, 180.0f },
        { "cabinetMicAngle", 370.0f, 10.0f }, { "cabinetMicAngle", -90.0f, 270.0f }, { "cabinetMicAngle", 360.0f, 0.0f },
        { "otaModel", 0.9f, 0.0f }, { "otaModel", 1.0f, 1.0f }, { "otaModel", 3.0f, 1.0f }, { "otaModel", -1.0f, 0.0f },
        { "output", 50.0f, 1.0f }, { "output", 100.0f, 4.0f }, { "output", 0.0f, 0.0f },
        { "output", 25.0f, 0.25f }, { "output", -10.0f, 0.0f }, { "output", 500.0f, 4.0f },
    };

    // A new processor for each row, so each row's field starts from its default and no earlier row
    // leaks into it.
    for (const auto& r : rows)
    {
        OstrelKDV7Processor p;
        // Calls the listener directly with a plain value, so the conversion is tested without the
        // tree clamping first. The rows show the rules. Bypass needs more than 0.5 to turn on.
        // Choice indexes are truncated and then limited, so quality 7 becomes 3 and tempoSync 7.9
        // becomes 7. Mix is divided by 100 and limited to 0..1. Output follows (x/50)², so 25
        // gives 0.25 and 100 gives 4, capped at 4. Mic angle wraps into 0..360, so -90 becomes
        // 270.
        p.parameterChanged (r.id, r.in);
        const auto& c = p.getParameterCache();
        const juce::String id (r.id);
        // Stays 0 only for an id missing from the chain below. Every id in rows has a branch.
        float stored = 0.0f;
        // Maps each id to its cache field, reading booleans as 0 or 1 and integer fields as
        // floats, so one tolerance covers every row.
        if (id == "bypass") stored = c.bypass.load() ? 1.0f : 0.0f;
        else if (id == "mode") stored = (float) c.mode.load();
        else if (id == "speed") stored = c.speed.load();
        else if (id == "range") stored = c.range.load();
        else if (id == "resonance") stored = c.resonance.load();
        else if (id == "depth") stored = c.depth.load();
        else if (id == "sensitivity") stored = c.sensitivity.load();
        else if (id == "attack") stored = c.attack.load();
        else if (id == "mix") stored = c.mix.load();
        else if (id == "tempoSync") stored = (float) c.tempoSync.load();
        else if (id == "filterType") stored = (float) c.filterType.load();
        else if (id == "lfoWaveform") stored = (float) c.lfoWaveform.load();
        else if (id == "quality") stored = (float) c.quality.load();
        else if (id == "cabinet") stored = (float) c.cabinet.load();
        else if (id == "cabinet2mic") stored = c.cabinet2mic.load() ? 1.0f : 0.0f;
        else if (id == "cabinetRate") stored = c.cabinetRate.load();
        else if (id == "cabinetMicSpacing") stored = c.cabinetMicSpacing.load();
        else if (id == "cabinetMicAngle") stored = c.cabinetMicAngle.load();
        else if (id == "otaModel") stored = (float) c.otaModel.load();
        else if (id == "output") stored = c.outputGain.load();
        // 1e-5 allows for float rounding in the mix and output conversions.
        EXPECT_NEAR (stored, r.expected, 1.0e-5f) << r.id << " <- " << r.in;
    }
}

TEST (ProcessorRouting, UnknownIdsAndTreeChangesTouchOnlyTheirOwnField)
{
    OstrelKDV7Processor p;
    const auto& c = p.getParameterCache();

    // Unknown ids, the empty id and an id that differs only in case are all ignored. No field
    // changes.
    p.parameterChanged ("nonsense", 3.0f);
    p.parameterChanged ("", 3.0f);
    p.parameterChanged ("Range", 3000.0f); // IDs are matched by exact content
    // Range and speed still hold their defaults of 500 and 1.
    EXPECT_FLOAT_EQ (c.range.load(), 500.0f);
    EXPECT_FLOAT_EQ (c.speed.load(), 1.0f);

    // A change through the tree (as the editor or a host makes it) reaches the cache.
    auto* range = p.getValueTreeState().getParameter ("range");
    // Sets the normalised form of 1234 through the parameter itself, the path an editor or host
    // uses. The tree's listener then converts the value into the cache. The skewed round trip
    // through 0..1 is why 0.5 Hz of tolerance is allowed.
    range->setValueNotifyingHost (range->convertTo0to1 (1234.0f));
    EXPECT_NEAR (c.range.load(), 1234.0f, 0.5f);
    EXPECT_FLOAT_EQ (c.speed.load(), 1.0f);
    // Only range moved. The neighbouring speed and resonance fields keep their defaults.
    EXPECT_FLOAT_EQ (c.resonance.load(), 0.707f);
}

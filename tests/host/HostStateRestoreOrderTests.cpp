// A randomising validator's state check, parameter by parameter, through both
// formats: the host sets a value off the parameter's steps, reads it, saves
// the state, sets another value and restores, and expects the value it read.

#include "HostRig.h"
#include "HostedState.h"

#include <cmath>

using namespace ostrel;
using namespace ostrel::hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

juce::String chunkText (const juce::MemoryBlock& chunk)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

// The PARAM element of one parameter in a chunk.
std::unique_ptr<juce::XmlElement> paramIn (const juce::MemoryBlock& chunk, const char* id)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr || xml->getChildByAttribute ("id", id) == nullptr)
        return nullptr;
    return std::make_unique<juce::XmlElement> (*xml->getChildByAttribute ("id", id));
}

void processOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// The host's half of the check up to the restore: set a value, read it back,
// save, set another. An LV2 plug-in gets the first value only in a block.
struct Saved
{
    float read = 0.0f;
    juce::MemoryBlock hostState, chunk;
};

Saved setReadSaveAndChange (HostedPlugin& plugin, juce::AudioProcessorParameter& parameter, float value, bool blockAfterSet)
{
    Saved s;
    parameter.setValue (value);
    if (blockAfterSet)
        processOneBlock (plugin.instance());
    s.read = parameter.getValue();
    plugin.instance().getStateInformation (s.hostState);
    s.chunk = HostedState::take (plugin);
    parameter.setValue (1.0f - s.read);
    plugin.instance().setStateInformation (s.hostState.getData(), (int) s.hostState.getSize());
    return s;
}

// A value between two steps of a switch or choice, both sides of the middle.
float offStep (const ParamSpec& spec, int round)
{
    const int steps = spec.kind == ParamKind::Bool ? 2 : spec.numChoices;
    const int below = round % (steps - 1);
    return ((float) below + (round % 2 == 0 ? 0.324f : 0.68f)) / (float) (steps - 1);
}
} // namespace

TEST (HostStateRestoreOrder, Vst3GivesBackEveryValueTheHostReadBeforeTheSave)
{
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    juce::Random random (0x344ac1a);

    for (const auto& spec : parameterTable)
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (juce::String (spec.id) + " round " + juce::String (round));
            auto* parameter = plugin->parameter (spec.id);
            ASSERT_NE (parameter, nullptr);

            const auto [read, hostState, saved] = setReadSaveAndChange (
                *plugin, *parameter, spec.kind == ParamKind::Float ? random.nextFloat() : offStep (spec, round), false);

            // Exactly for a switch or choice; a continuous value comes back as the
            // stored plain value, within half its step and float rounding.
            if (spec.kind == ParamKind::Float)
                EXPECT_NEAR (parameter->getValue(), read, 1.0e-5 + 0.5 * spec.interval / (spec.maximum - spec.minimum));
            else
                EXPECT_FLOAT_EQ (parameter->getValue(), read);
            // What the plug-in holds and would save is what it saved before.
            EXPECT_EQ (chunkText (HostedState::take (*plugin)), chunkText (saved));

            // The stored meaning is the step the host's value selects; the host's
            // own number rides beside it only where it lies between steps.
            const auto param = paramIn (saved, spec.id);
            ASSERT_NE (param, nullptr);
            const bool between = spec.kind != ParamKind::Float
                              && ! juce::exactlyEqual (read, HostedPlugin::toNormalised (HostedPlugin::tableIndexOf (spec.id),
                                                                                         (float) param->getDoubleAttribute ("value")));
            EXPECT_EQ (param->hasAttribute ("hostValue"), between);
            if (spec.kind != ParamKind::Float)
                EXPECT_EQ (param->getDoubleAttribute ("value"),
                           spec.kind == ParamKind::Bool ? (read >= 0.5f ? 1.0 : 0.0)
                                                        : (double) juce::roundToInt (read * (float) (spec.numChoices - 1)));
        }
}

TEST (HostStateRestoreOrder, Lv2RestoreIsNotUndoneByChangesTheHostMadeBeforeIt)
{
    // The LV2 host answers from its own cache and hears of the plug-in's values
    // only as messages from a block, so the check is on what the plug-in holds:
    // a change the host set but had not sent when it restored must not go out
    // with the next block over the restored state.
    auto plugin = loadLv2Plugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    plugin->instance().prepareToPlay (rate, block);
    juce::Random random (0x3f372ee);

    for (const auto& spec : parameterTable)
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (juce::String (spec.id) + " round " + juce::String (round));
            auto* parameter = plugin->parameter (spec.id);
            ASSERT_NE (parameter, nullptr);

            const auto [read, hostState, saved] = setReadSaveAndChange (
                *plugin, *parameter, spec.kind == ParamKind::Float ? random.nextFloat() : offStep (spec, round), true);
            processOneBlock (plugin->instance());

            // The LV2 host sends a switch or choice on its steps, so the plug-in
            // holds the saved step, and nothing the host set before the restore.
            EXPECT_EQ (chunkText (HostedState::take (*plugin)), chunkText (saved));
        }
    plugin->instance().releaseResources();
}

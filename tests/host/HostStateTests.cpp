// The state chunk through the built VST3, as a host saves a project with one
// instance and opens it with another.

#include "HostRig.h"

#include <cmath>

using namespace ostrel::hosttest;

namespace
{
// Every parameter away from its default, choices and switches included.
const std::pair<const char*, float> projectValues[] = {
    { "bypass", 1 }, { "mode", 1 }, { "speed", 3.3f }, { "range", 2100.0f }, { "resonance", 6.25f },
    { "sensitivity", 9.5f }, { "attack", 12.0f }, { "depth", 1.25f }, { "mix", 61.7f }, { "tempoSync", 3 },
    { "filterType", 2 }, { "lfoWaveform", 3 }, { "quality", 3 }, { "cabinet", 1 }, { "cabinet2mic", 1 },
    { "cabinetRate", 2.2f }, { "cabinetMicSpacing", 33.3f }, { "cabinetMicAngle", 200.5f }, { "otaModel", 1 },
    { "output", 71.2f },
};

float tolerance (float value) { return 1.0e-4f * std::max (1.0f, std::abs (value)); }
} // namespace

TEST (HostState, AProjectReopensWithEveryParameterAndItsPreset)
{
    auto saved = loadPlugin();
    ASSERT_NE (saved, nullptr);
    for (const auto& [id, value] : projectValues)
        ASSERT_TRUE (saved->setPlain (id, value)) << id;

    juce::MemoryBlock project;
    saved->instance().getStateInformation (project);

    auto reopened = loadPlugin();
    ASSERT_NE (reopened, nullptr);
    reopened->instance().setStateInformation (project.getData(), (int) project.getSize());

    for (const auto& [id, value] : projectValues)
    {
        EXPECT_NEAR (reopened->getPlain (id), saved->getPlain (id), tolerance (value)) << id;
        EXPECT_NEAR (reopened->getPlain (id), value, 0.051f) << id << " kept the project's value, not a default";
    }

    // The plug-in's own chunk inside the host's state names the current preset.
    const auto hostState = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (hostState, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (hostState->getChildByName ("IComponent")->getAllSubText()));
    const auto chunk = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (chunk, nullptr);
    EXPECT_EQ (chunk->getTagName(), "Parameters");
    // A new instance names no preset: its defaults are no preset's values.
    EXPECT_EQ (chunk->getStringAttribute ("currentPresetName"), "Default");
    EXPECT_EQ (chunk->getStringAttribute ("currentPresetSignature"), "");
    EXPECT_EQ (chunk->getNumChildElements(), ostrel::numParameters);
}

TEST (HostState, ARestoreLeavesEveryParameterExactlyAtTheStoredValueWhateverTheHostHadSet)
{
    auto saved = loadPlugin();
    ASSERT_NE (saved, nullptr);
    for (const auto& [id, value] : projectValues)
        ASSERT_TRUE (saved->setPlain (id, value)) << id;
    juce::MemoryBlock project;
    saved->instance().getStateInformation (project);

    // What an instance reports after restoring the project with nothing before it.
    auto reference = loadPlugin();
    ASSERT_NE (reference, nullptr);
    reference->instance().setStateInformation (project.getData(), (int) project.getSize());

    // The host sets values off the parameters' steps first, as a randomising
    // validator does: switches between their two states, on the stored side and
    // on the other; choices between two choices; continuous values a hair from
    // the stored one, which a restore could take for unchanged.
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    for (int i = 0; i < ostrel::numParameters; ++i)
    {
        const auto& spec = ostrel::parameterTable[i];
        auto* parameter = plugin->parameter (spec.id);
        ASSERT_NE (parameter, nullptr) << spec.id;
        const float stored = reference->parameter (spec.id)->getValue();
        float offStep = 0.0f;
        switch (spec.kind)
        {
            // Bypass on the side of its stored state, the other switch on the far side.
            case ostrel::ParamKind::Bool:   offStep = (i == 0) == (stored > 0.5f) ? 0.68f : 0.32f; break;
            case ostrel::ParamKind::Choice: offStep = stored > 0.5f ? stored - 0.4f / (float) (spec.numChoices - 1)
                                                                    : stored + 0.4f / (float) (spec.numChoices - 1); break;
            case ostrel::ParamKind::Float:  offStep = std::nextafter (stored, stored < 0.5f ? 1.0f : 0.0f); break;
        }
        parameter->setValueNotifyingHost (offStep);
    }

    plugin->instance().setStateInformation (project.getData(), (int) project.getSize());
    for (const auto& spec : ostrel::parameterTable)
        EXPECT_EQ (plugin->parameter (spec.id)->getValue(), reference->parameter (spec.id)->getValue()) << spec.id;
}

TEST (HostState, ADamagedProjectChangesNothing)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    for (const auto& [id, value] : projectValues)
        plugin->setPlain (id, value);

    juce::MemoryBlock project;
    plugin->instance().getStateInformation (project);

    // The host's wrapper intact, the plug-in's chunk inside it cut short.
    const auto hostState = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (hostState, nullptr);
    auto* componentElement = hostState->getChildByName ("IComponent");
    ASSERT_NE (componentElement, nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (componentElement->getAllSubText()));
    const juce::MemoryBlock cut (component.getData(), component.getSize() / 3);
    componentElement->deleteAllTextElements();
    componentElement->addTextElement (cut.toBase64Encoding());
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*hostState, damaged);

    auto other = loadPlugin();
    ASSERT_NE (other, nullptr);
    other->setPlain ("speed", 5.5f);
    other->instance().setStateInformation (damaged.getData(), (int) damaged.getSize());

    EXPECT_NEAR (other->getPlain ("speed"), 5.5f, tolerance (5.5f));
    EXPECT_NEAR (other->getPlain ("mix"), 50.0f, tolerance (50.0f));
    EXPECT_NEAR (other->getPlain ("quality"), 2.0f, 1.0e-6f);
}

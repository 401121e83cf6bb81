// The state chunk through the built VST3, as a host saves a project with one
// instance and opens it with another.

#include "HostRig.h"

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
    EXPECT_EQ (chunk->getStringAttribute ("currentPresetName"), "Classic Auto-Wah");
    EXPECT_EQ (chunk->getStringAttribute ("currentPresetSignature"), "3a836c7a4e4a2d58");
    EXPECT_EQ (chunk->getNumChildElements(), ostrel::numParameters);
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

#include "HostedState.h"

#include "presets/FactoryPresets.h"
#include "presets/StateChunk.h"
#include "presets/UserPresetFile.h"

using ostrel::KDV7Preset;
using ostrel::StateChunk;

namespace
{
// How the framework's VST3 hosting wraps a plug-in's component state.
const char* const hostStateTag = "VST3PluginState";
const char* const componentStateTag = "IComponent";
} // namespace

std::vector<KDV7Preset> HostedState::listPresets()
{
    auto presets = ostrel::FactoryPresets::createBank();
    for (auto& p : ostrel::UserPresetFile::read (ostrel::UserPresetFile::getDefaultFile()).presets)
        presets.push_back (std::move (p));
    return presets;
}

const KDV7Preset* HostedState::findPreset (const std::vector<KDV7Preset>& presets, const juce::String& name)
{
    for (const bool factory : { true, false })
        for (const auto& p : presets)
            if (p.isFactory == factory && p.name == name)
                return &p;
    return nullptr;
}

juce::MemoryBlock HostedState::chunkFor (const KDV7Preset& preset)
{
    juce::XmlElement root (StateChunk::rootType.toString());
    root.setAttribute (StateChunk::presetNameProperty, preset.name);
    root.setAttribute (StateChunk::presetSignatureProperty, KDV7Preset::computeParameterSignature (preset));
    root.setAttribute (StateChunk::schemaVersionProperty, StateChunk::schemaVersion);

    KDV7Preset::forEachParameter (preset, [&root] (const char* id, auto field)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", (double) field);
    });

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (root, chunk);
    return chunk;
}

bool HostedState::load (HostedPlugin& plugin, const juce::MemoryBlock& chunk, juce::String& error)
{
    if (StateChunk::read (chunk.getData(), (int) juce::jmin (chunk.getSize(), (size_t) std::numeric_limits<int>::max())) == nullptr)
    {
        error = "not an Ostrel Wendle state chunk (or a damaged one)";
        return false;
    }

    juce::XmlElement wrapper (hostStateTag);
    wrapper.createNewChildElement (componentStateTag)->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapper, hostState);
    plugin.instance().setStateInformation (hostState.getData(), (int) hostState.getSize());
    return true;
}

juce::MemoryBlock HostedState::take (HostedPlugin& plugin)
{
    juce::MemoryBlock hostState;
    plugin.instance().getStateInformation (hostState);

    juce::MemoryBlock chunk;
    if (const auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = wrapper->getChildByName (componentStateTag))
            chunk.fromBase64Encoding (component->getAllSubText());

    // The plug-in format appends data of its own; the chunk's header says where
    // the plug-in's part ends.
    if (chunk.getSize() > 8)
    {
        const auto* bytes = static_cast<const char*> (chunk.getData());
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (juce::ByteOrder::littleEndianInt (bytes) == StateChunk::magic && length + 9 <= chunk.getSize())
            chunk.setSize (length + 9);
    }
    return chunk;
}

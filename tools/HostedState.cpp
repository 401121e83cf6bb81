/*
 * Moves the plug-in's state chunk into and out of a hosted instance through its own state calls,
 * unwrapping what each format puts around it. A VST3 host keeps the chunk as base64 text inside an
 * XML wrapper. An LV2 host keeps it as a base64 literal in a Turtle document, which
 * lv2ChunkLiteral locates and load replaces in place. chunkFor builds chunks from presets, load
 * hands them in, and take reads them back. For LV2, setBeforePlaying combines take and load, so
 * values reach the plug-in through its state.
 */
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
// These tags must match the names the framework's VST3 hosting uses when it saves and restores
// state.
const char* const componentStateTag = "IComponent";

// The LV2 host's state is a Turtle document; the plug-in's chunk is one string
// literal in it, base64, under this property.
const char* const lv2StateProperty = OSTREL_LV2_URI ":StateString>";

// Where the chunk's literal sits in an LV2 state document: the range between
// its quotes, or an empty range.
juce::Range<int> lv2ChunkLiteral (const juce::String& turtle)
{
    // From the property, the first quote opens the literal and the next one closes it; base64
    // holds no quotes. For `StateString> "QUJD"`, the range covers QUJD.
    const int property = turtle.indexOf (lv2StateProperty);
    if (property < 0)
        return {};
    const int open = turtle.indexOfChar (property, '"');
    const int close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

juce::String lv2StateText (HostedPlugin& plugin)
{
    juce::MemoryBlock hostState;
    plugin.instance().getStateInformation (hostState);
    return hostState.toString();
}
} // namespace

std::vector<KDV7Preset> HostedState::listPresets()
{
    auto presets = ostrel::FactoryPresets::createBank();
    // User presets follow the factory bank, so the order matches the plug-in's list.
    for (auto& p : ostrel::UserPresetFile::read (ostrel::UserPresetFile::getDefaultFile()).presets)
        presets.push_back (std::move (p));
    return presets;
}

const KDV7Preset* HostedState::findPreset (const std::vector<KDV7Preset>& presets, const juce::String& name)
{
    // The factory presets are searched in a first pass, so a user preset with the same name as a
    // factory preset is not returned.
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
    root.setAttribute (StateChunk::presetOnlyProperty, 1);

    // Adds one PARAM child per preset field. Each value is stored as a double, so switches and
    // choices become whole numbers.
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
    // The chunk is validated before anything is handed over. Its size is capped at INT_MAX because
    // read takes an int length.
    if (StateChunk::read (chunk.getData(), (int) juce::jmin (chunk.getSize(), (size_t) std::numeric_limits<int>::max())) == nullptr)
    {
        error = "not an Ostrel Wendle state chunk (or a damaged one)";
        return false;
    }

    if (plugin.isLv2())
    {
        // The chunk goes into the instance's own state document, so everything
        // else in it stays as the host would save it.
        auto turtle = lv2StateText (plugin);
        const auto literal = lv2ChunkLiteral (turtle);
        // This needs the instance's current state to already carry a chunk literal to replace.
        if (literal.isEmpty())
        {
            error = "the hosted LV2 plug-in's state holds no chunk";
            return false;
        }
        turtle = turtle.replaceSection (literal.getStart(), literal.getLength(), chunk.toBase64Encoding());
        const auto bytes = turtle.toUTF8();
        // sizeInBytes counts the terminating null, and subtracting 1 leaves it out.
        plugin.instance().setStateInformation (bytes.getAddress(), (int) bytes.sizeInBytes() - 1);
        return true;
    }

    juce::XmlElement wrapper (hostStateTag);
    // The chunk goes in as base64 text under IComponent inside VST3PluginState, the layout that
    // take unwraps.
    wrapper.createNewChildElement (componentStateTag)->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapper, hostState);
    plugin.instance().setStateInformation (hostState.getData(), (int) hostState.getSize());
    return true;
}

juce::MemoryBlock HostedState::take (HostedPlugin& plugin)
{
    juce::MemoryBlock chunk;
    if (plugin.isLv2())
    {
        const auto turtle = lv2StateText (plugin);
        const auto literal = lv2ChunkLiteral (turtle);
        // If no literal is found, the range is empty and the chunk comes back empty.
        chunk.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd()));
        return chunk;
    }

    juce::MemoryBlock hostState;
    plugin.instance().getStateInformation (hostState);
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

bool HostedState::setBeforePlaying (HostedPlugin& plugin, const std::vector<std::pair<juce::String, float>>& values,
                                    juce::String& error)
{
    // Every ID is checked first, so an unknown one leaves all values as they were.
    for (const auto& [id, plain] : values)
        if (plugin.parameter (id) == nullptr)
        {
            error = "the hosted plug-in has no parameter '" + id + "'";
            return false;
        }
    if (! plugin.isLv2())
    {
        for (const auto& [id, plain] : values)
            plugin.setPlain (id, plain);
        return true;
    }
    if (values.empty())
        return true;

    // For LV2, the current chunk is taken, its PARAM values are edited, and it is loaded back.
    const auto chunk = take (plugin);
    auto xml = StateChunk::read (chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr)
    {
        error = "the hosted plug-in's state could not be read";
        return false;
    }
    for (const auto& [id, plain] : values)
    {
        auto* param = xml->getChildByAttribute ("id", id);
        if (param == nullptr)
        {
            // A parameter missing from the chunk gets a new PARAM element.
            param = xml->createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
        }
        // The value the parameter settles on through the plug-in's own range,
        // as the VST3 path gives it.
        const int index = HostedPlugin::tableIndexOf (id);
        // The round trip snaps the value the way a VST3 host would settle it: a choice of 2.4
        // becomes 2.
        param->setAttribute ("value", (double) HostedPlugin::fromNormalised (index, HostedPlugin::toNormalised (index, plain)));
    }
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return load (plugin, edited, error);
}

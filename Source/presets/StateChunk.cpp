#include "StateChunk.h"

#include "../plugin/ParameterIds.h"
#include "NumberText.h"
#include "SafeXmlReader.h"

#include <cmath>

namespace ostrel
{

std::unique_ptr<juce::XmlElement> StateChunk::read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return {};

    const auto textLength = (size_t) juce::jmin (sizeInBytes - 8, storedLength);
    auto xml = SafeXmlReader::parse (bytes + 8, textLength);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return {};
    return xml;
}

juce::ValueTree StateChunk::createParameterTree (const juce::XmlElement& xml, const juce::AudioProcessor& processor)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    juce::ValueTree tree (rootType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (xml), nullptr);

    // Each value becomes the number the parameter state will read from it, so
    // the tree and the parameter agree and the next save writes that number,
    // not the text as found. A "nan" would go straight into the parameter and on
    // into the engine: it counts as absent, so the default applies. (A parameter
    // without any child is returned to its default by the parameter state.)
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;

        // The parameter state matches children by ID whatever their type.
        for (auto child : tree)
        {
            const auto* value = child.getPropertyPointer (valueProperty);
            if (value == nullptr || child[idProperty].toString() != ranged->paramID)
                continue;

            const auto number = (float) NumberText::toDouble (*value);
            if (std::isnan (number))
                child.removeProperty (valueProperty, nullptr);
            else
                child.setProperty (valueProperty, number, nullptr);
        }
    }

    return tree;
}

void StateChunk::keepRouting (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    static const juce::Identifier paramType ("PARAM");
    // The tree becomes the live state, which a project save copies: the mark must not go with it.
    const bool presetOnly = (bool) tree.getProperty (presetOnlyProperty, false);
    tree.removeProperty (presetOnlyProperty, nullptr);
    if (! presetOnly)
        return;

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || parameterIndex (ranged->paramID.toStdString()) < numPresetParameters)
            continue;

        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i)[idProperty].toString() == ranged->paramID)
                tree.removeChild (i, nullptr);

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
}

float StateChunk::hostValueFor (const juce::ValueTree& param, float exact, int numChoices)
{
    const auto* kept = param.getPropertyPointer (hostValueProperty);
    if (kept == nullptr)
        return exact;
    const double held = NumberText::toDouble (*kept);
    if (! (held >= 0.0 && held <= 1.0))
        return exact;
    // A switch is on from half way; a choice of n items selects the nearest of n steps.
    const auto step = [numChoices] (double v)
    {
        return numChoices < 2 ? (v >= 0.5 ? 1 : 0) : juce::roundToInt (v * (numChoices - 1));
    };
    return step (held) == step (exact) ? (float) held : exact;
}

} // namespace ostrel

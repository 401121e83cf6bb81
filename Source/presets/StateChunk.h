#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ostrel
{

// The host state block: the parameter tree as XML in the framework's binary
// form (magic, length, UTF-8 text, a zero byte; written by the framework's
// copyXmlToBinary), with the current preset's name and signature on the root.
class StateChunk
{
public:
    static constexpr juce::uint32 magic = 0x21324356;
    static constexpr int maxBytes = 16 * 1024 * 1024;

    static inline const juce::Identifier rootType { "Parameters" };
    static inline const juce::Identifier presetNameProperty { "currentPresetName" };
    static inline const juce::Identifier presetSignatureProperty { "currentPresetSignature" };
    static inline const juce::Identifier schemaVersionProperty { "stateSchemaVersion" };
    // The editor's window size in percent; written only when it is not 100,
    // so a block without it (any older one) opens the window at 100 %.
    static inline const juce::Identifier editorSizeProperty { "editorSizePercent" };
    // On a block written to be a preset (a host's preset file): restoring it
    // loads a sound, so the routing parameters keep the values they had.
    static inline const juce::Identifier presetOnlyProperty { "presetOnly" };
    static constexpr int schemaVersion = 1;
    static inline const juce::Identifier idProperty { "id" };
    static inline const juce::Identifier valueProperty { "value" };
    // On a switch's or choice's PARAM: the normalised value the host left it at,
    // written only when that lies between steps. Older versions ignore it.
    static inline const juce::Identifier hostValueProperty { "hostValue" };

    // The document of a block, or null when the block is not one to restore:
    // too short, no magic, a stored length of zero or less, no XML, a root
    // other than "Parameters" (in any letter case), or larger than maxBytes.
    // A stored length beyond the block uses the bytes present.
    static std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes);

    // The parameter tree to hand to the parameter state: the document as stored,
    // under a root of the documented name, each parameter value replaced by the
    // number it reads as, and a value that is not a number taken out so that
    // parameter returns to its default.
    static juce::ValueTree createParameterTree (const juce::XmlElement& xml, const juce::AudioProcessor& processor);

    // For a tree from a preset block: the routing parameters' children replaced
    // by the processor's current values, so the restore leaves them as they are.
    // Any other tree keeps its children: a project's block restores its routing,
    // and an older block without it gives the defaults. The mark is taken off.
    static void keepRouting (juce::ValueTree& tree, const juce::AudioProcessor& processor);

    // The normalised value to restore a switch or choice to: the kept host
    // value when it selects the same step as the stored value (exact, the
    // stored value normalised), otherwise exact. numChoices is 0 for a switch.
    static float hostValueFor (const juce::ValueTree& param, float exact, int numChoices);
};

} // namespace ostrel

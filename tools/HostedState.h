#pragma once

#include "HostedPlugin.h"
#include "presets/KDV7Preset.h"

#include <vector>

// The plug-in's state chunk and presets as a host reaches them: chunks go in
// and out through the hosted VST3's or LV2's own state calls, so the tool renders with
// exactly what a host restoring that chunk would hear.
class HostedState
{
public:
    // The presets the plug-in lists, in its order: the factory bank, then the
    // user's presets from the user preset file.
    static std::vector<ostrel::KDV7Preset> listPresets();

    // The preset "--preset NAME" means: the first factory preset of that name,
    // else the first user preset of that name; null when there is none.
    static const ostrel::KDV7Preset* findPreset (const std::vector<ostrel::KDV7Preset>& presets, const juce::String& name);

    // A state chunk holding the preset's values and naming it as the current
    // preset, marked as a preset's: restoring it leaves the routing as it is.
    static juce::MemoryBlock chunkFor (const ostrel::KDV7Preset& preset);

    // Hands a chunk to the hosted plug-in; false, with a reason, for a block the
    // plug-in would ignore.
    static bool load (HostedPlugin& plugin, const juce::MemoryBlock& chunk, juce::String& error);

    // The plug-in's own chunk, as its state call writes it (without what the
    // plug-in format adds around it).
    static juce::MemoryBlock take (HostedPlugin& plugin);

    // Plain values (by ID) set before the first block. A hosted VST3 takes them
    // at once; a hosted LV2 plug-in hears of a change only in its next block,
    // and prepareToPlay rebuilds it from its saved state before that, so for it
    // they go in through the state. False, with a reason, for an unknown ID.
    static bool setBeforePlaying (HostedPlugin& plugin, const std::vector<std::pair<juce::String, float>>& values,
                                  juce::String& error);
};

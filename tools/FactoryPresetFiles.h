#pragma once

#include <juce_core/juce_core.h>

#include "presets/KDV7Preset.h"

#include <vector>

// The factory bank in the plug-in formats' own preset files, so a host's preset
// menu offers it: a .vstpreset per preset for VST3 hosts, and LV2 presets in the
// LV2 bundle. Each file holds the state chunk the render tool loads for the
// preset, so a preset restores exactly what the plug-in's browser loads.
class FactoryPresetFiles
{
public:
    // Hosts label VST3 presets by file name: the preset's name where a file
    // name allows it, "/" written as "-".
    static juce::String vst3FileName (const juce::String& presetName);

    // A .vstpreset file holding a component state for this plug-in's class.
    static juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& componentState);

    // The LV2 preset's URI, under the plug-in's own.
    static juce::String lv2PresetUri (const juce::String& presetName);

    // The Turtle document describing the presets, and the entries the bundle's
    // manifest needs to find them in it (named presetsFileName).
    static juce::String lv2PresetsDocument (const std::vector<ostrel::KDV7Preset>& bank);
    static juce::String lv2ManifestEntries (const std::vector<ostrel::KDV7Preset>& bank);
    static constexpr const char* presetsFileName = "presets.ttl";

    // Writes one .vstpreset per factory preset into folder (made if needed,
    // cleared of other .vstpreset files first). False, with a reason, on failure.
    static bool writeVst3Folder (const juce::File& folder, juce::String& error);

    // Writes presets.ttl into the bundle and appends its entries to the
    // manifest, which the framework's helper has just written afresh.
    static bool addToLv2Bundle (const juce::File& bundle, juce::String& error);
};

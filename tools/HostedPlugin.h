#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/ParameterIds.h"

// The built VST3 or LV2 loaded through JUCE's hosting code, with the plug-in's
// own parameter table used to reach hosted parameters by string ID (a hosted
// VST3 parameter only carries a hashed number) and to convert plain values
// exactly as the plug-in's ranges do.
class HostedPlugin
{
public:
    // The caller holds a juce::ScopedJuceInitialiser_GUI for as long as the
    // plug-in lives: a function-static one would shut the framework down at exit,
    // after the module is gone, and crash there.
    // A path ending in .lv2 is loaded as an LV2 bundle, anything else as a VST3.
    static std::unique_ptr<HostedPlugin> load (const juce::String& bundlePath, double sampleRate,
                                               int blockSize, juce::String& error);

    static bool isLv2Path (const juce::String& bundlePath);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return desc; }
    bool isLv2() const noexcept { return lv2; }

    // Index into ostrel::parameterTable, or -1.
    static int tableIndexOf (const juce::String& id);

    // The hosted parameter for a string ID (matched by position and display name), or nullptr.
    juce::AudioProcessorParameter* parameter (const juce::String& id) const;

    // Plain value -> normalised through the plug-in's own range (clamped as the range clamps).
    static float toNormalised (int tableIndex, float plain);
    static float fromNormalised (int tableIndex, float normalised);

    // The same for this hosted instance's parameters: a hosted VST3 parameter is
    // normalised through the plug-in's own (skewed) range, a hosted LV2 one
    // spreads the plain range evenly over 0..1.
    float hostedNormalised (int tableIndex, float plain) const;
    float hostedPlain (int tableIndex, float normalised) const;

    // Parses "value" for a parameter: a number, a choice name, or on/off for switches.
    static bool parsePlainValue (int tableIndex, const juce::String& text, float& plainOut);

    bool setPlain (const juce::String& id, float plain);
    float getPlain (const juce::String& id) const;

private:
    HostedPlugin() = default;

    juce::PluginDescription desc;
    bool lv2 = false;
    // Outlives the instance: the LV2 one keeps using the format's world of bundles.
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioProcessorParameter* byId[ostrel::numParameters] {};
};

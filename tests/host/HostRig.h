#pragma once

// Shared set-up for the tests that load the built bundle the way a host does.

#include <gtest/gtest.h>

#include "HostedPlugin.h"

namespace ostrel::hosttest
{
inline const char* bundlePath() { return OSTREL_VST3_BUNDLE; }

// The module's shared object inside the bundle, as a Linux host finds it.
inline juce::File bundleBinary()
{
    return juce::File (bundlePath()).getChildFile ("Contents/x86_64-linux/Ostrel Wendle.so");
}

inline std::unique_ptr<HostedPlugin> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = HostedPlugin::load (bundlePath(), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

#ifdef OSTREL_LV2_BUNDLE
// The same plug-in built as an LV2 bundle, loaded through the framework's LV2 hosting.
inline std::unique_ptr<HostedPlugin> loadLv2Plugin (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = HostedPlugin::load (OSTREL_LV2_BUNDLE, rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
#endif
} // namespace ostrel::hosttest

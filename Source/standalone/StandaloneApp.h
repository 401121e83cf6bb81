#pragma once

#include "StandaloneWindow.h"

// The standalone app: the framework's audio and settings handling (device,
// input muting, the saved state) under a window of our own.
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> mainWindow;
    // Without a display there is no window, and the holder alone plays.
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};

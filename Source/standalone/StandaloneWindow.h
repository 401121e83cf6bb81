#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

class OstrelKDV7Editor;

// The standalone app's window: the panel and nothing else. The desktop draws
// the title bar; what the framework's own window shows in strips of its own
// (the muted-input notice, the options button) the panel shows in its page,
// so the window is the panel at every size.
class StandaloneWindow : public juce::DocumentWindow,
                         private juce::Value::Listener,
                         private juce::ChangeListener
{
public:
    StandaloneWindow (const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holder);
    ~StandaloneWindow() override;

    juce::StandalonePluginHolder& getPluginHolder() noexcept { return *pluginHolder; }
    OstrelKDV7Editor* getEditor() const noexcept;

    // What the page is told needs the user's attention; void when nothing does.
    juce::var currentNotice() const;

    // The commands of the page's menu and notices, by name.
    void performAppAction (const juce::String& action);

    // Saves the state and ends the app; a test puts something else here.
    std::function<void()> onCloseRequested;
    void closeButtonPressed() override;

private:
    void valueChanged (juce::Value&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void createEditor();
    void deleteEditor();
    void updateNotice();
    void resetToDefaultState();

    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

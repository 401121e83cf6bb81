#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "OstrelWebBrowser.h"
#include "../plugin/ParameterIds.h"

class OstrelKDV7Processor;

// The plug-in window: one web view showing the panel page, which is served
// from memory. The page talks to us through eight events; we answer with
// guarded script calls on its OstrelParams object.
class OstrelKDV7Editor : public juce::AudioProcessorEditor,
                         public juce::Timer
{
public:
    explicit OstrelKDV7Editor (OstrelKDV7Processor&);
    ~OstrelKDV7Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    // Serves the page and everything it loads; exact, case-sensitive paths.
    static std::optional<juce::WebBrowserComponent::Resource> provideResource (const juce::String& path);

    // The page's events, one handler each; virtual so a wrapper can watch them.
    virtual void handleSetParameter (const juce::var& payload);
    virtual void handleBeginGesture (const juce::var& payload);
    virtual void handleEndGesture (const juce::var& payload);
    virtual void handleLoadPreset (const juce::var& payload);
    virtual void handleRenameUserPreset (const juce::var& payload);
    virtual void handleUiReady (const juce::var& payload);
    virtual void handleSetFavorite (const juce::var& payload);
    virtual void handleImportFavorites (const juce::var& payload);

    void syncParametersToUI();
    void sendUserPresetsToUI();
    void sendFavoritesToUI();
    // Pushes the modified mark when the processor's answer differs from what the page shows.
    void syncPresetModifiedToUI (bool force);

    // Lets the tests run scripts in the page and read their results.
    ostrel::OstrelWebBrowser* getWebBrowserForTesting() const noexcept { return webBrowser.get(); }

    static constexpr int editorWidth = 1100;
    static constexpr int editorHeight = 510;
    static constexpr int timerIntervalMs = 33;

    // The window for a size in percent: the panel's aspect, rounded to whole pixels.
    static juce::Rectangle<int> boundsForSize (int percent);
    // The window size the page asked for, from its size menu or keys.
    virtual void handleSetUiSize (const juce::var& payload);

    // A window of our own (the standalone app) adds its commands to the page's
    // menu and tells the user what needs their attention in a notice in the
    // panel; both are kept and sent again whenever the page (re)loads. A menu
    // item or notice action comes back through onAppAction with its name.
    // Items and actions are objects { action, label }; a notice is { text,
    // actions }, or void for none.
    void setAppMenu (const juce::var& items);
    void setAppNotice (const juce::var& notice);
    std::function<void (const juce::String& action)> onAppAction;

protected:
    // Every native-to-page call goes through here; results are dropped.
    virtual void evaluateJavaScript (const juce::String& script);

private:
    void triggerWebViewIfAttached();
    void setupWebView();
    juce::WebBrowserComponent::Options createWebViewOptions();
    juce::String currentPresetName() const;
    void stepPreset (bool forward);
    void loadPresetByName (const juce::String& name, bool factory);
    void sendAppStateToUI();

    OstrelKDV7Processor& processorRef;
    std::unique_ptr<ostrel::OstrelWebBrowser> webBrowser;
    bool pageReady = false;
    bool webViewInitialised = false;
    std::map<juce::String, float> lastSentValues;
    bool pushedLastTick = false;
    juce::String lastSentPresetName;
    juce::var appMenu, appNotice;
    // The values the mark was last decided for; the signature is only worked
    // out again when one of them moved.
    std::array<float, ostrel::numPresetParameters> markCheckedValues {};
    int lastSentModified = -1;
    std::set<juce::String> activeGestures;
    // The size this window was last set to or resized to; the processor's
    // differing means a restored state asks for another.
    int appliedSizePercent = 100;
    bool userResized = false;
    bool sizeSettled = false;
    void applySize (int percent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelKDV7Editor)
};

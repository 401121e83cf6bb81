/*
 * Shows the plugin editor as the whole content of a native-titled window, giving the editor the
 * app menu and notices the framework's window draws itself. The window listens to the mute value
 * and the device manager so the notice follows them. Its position is stored in the holder's
 * settings, and a reset tears down the editor and plugin, drops the saved state and builds both
 * again.
 */
#include "StandaloneWindow.h"
#include "editor/PluginEditor.h"

namespace
{
    // Action names built here are the ones performAppAction recognises.
    juce::var entry (const char* action, const char* label)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("action", action);
        o->setProperty ("label", juce::String::fromUTF8 (label));
        return o;
    }

    juce::var appMenu()
    {
        return juce::Array<juce::var> { entry ("audioSettings", "Audio Settings\xe2\x80\xa6"),
                                        entry ("saveState", "Save State\xe2\x80\xa6"),
                                        entry ("loadState", "Load State\xe2\x80\xa6"),
                                        entry ("reset", "Reset to Default") };
    }
} // namespace

StandaloneWindow::StandaloneWindow (const juce::String& title, std::unique_ptr<juce::StandalonePluginHolder> holder)
    : juce::DocumentWindow (title, juce::Colour (0xff111111), juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder (std::move (holder))
{
    setUsingNativeTitleBar (true);

    // Refers to the holder's own value, so unmuting here changes the holder's mute.
    inputMuted.referTo (pluginHolder->getMuteInputValue());
    inputMuted.addListener (this);
    pluginHolder->deviceManager.addChangeListener (this);

    // The editor comes first: the bounds below use the size it gave the window.
    createEditor();

    // Where the user left it, kept on the screen; centred the first time.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        auto bounds = display->userArea.withSizeKeepingCentre (getWidth(), getHeight());
        // A saved position replaces the centred one; constrainedWithin pulls a window saved off
        // screen back into the primary display's user area.
        if (auto* props = pluginHolder->settings.get(); props != nullptr && props->containsKey ("windowX"))
            bounds.setPosition (props->getIntValue ("windowX"), props->getIntValue ("windowY"));
        setBoundsConstrained (bounds.constrainedWithin (display->userArea));
    }
}

StandaloneWindow::~StandaloneWindow()
{
    if (auto* props = pluginHolder->settings.get())
    {
        props->setValue ("windowX", getX());
        props->setValue ("windowY", getY());
    }

    // Listeners come off before the holder goes, and the editor is deleted while the processor
    // still exists, since deleteEditor calls into it.
    pluginHolder->deviceManager.removeChangeListener (this);
    inputMuted.removeListener (this);
    pluginHolder->stopPlaying();
    deleteEditor();
    pluginHolder = nullptr;
}

OstrelKDV7Editor* StandaloneWindow::getEditor() const noexcept
{
    return dynamic_cast<OstrelKDV7Editor*> (editor.get());
}

void StandaloneWindow::createEditor()
{
    auto* processor = pluginHolder->processor.get();
    editor.reset (processor->createEditorIfNeeded());
    // Without an editor there is no constrainer, menu or notice.
    if (editor == nullptr)
        return;

    // The window is exactly the editor: the editor's limits and aspect are the window's.
    setConstrainer (editor->getConstrainer());
    setResizable (editor->isResizable(), false);
    setContentNonOwned (editor.get(), true);

    // The menu and notices are wired only when the editor is an OstrelKDV7Editor.
    if (auto* panel = getEditor())
    {
        panel->onAppAction = [this] (const juce::String& action) { performAppAction (action); };
        panel->setAppMenu (appMenu());
    }

    updateNotice();
}

void StandaloneWindow::deleteEditor()
{
    if (editor == nullptr)
        return;

    // The window holds non-owning pointers to the content and constrainer, so both are detached
    // before the editor is freed.
    clearContentComponent();
    setConstrainer (nullptr);
    pluginHolder->processor->editorBeingDeleted (editor.get());
    editor = nullptr;
}

juce::var StandaloneWindow::currentNotice() const
{
    auto notice = [] (const char* text, juce::Array<juce::var> actions)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("text", juce::String::fromUTF8 (text));
        o->setProperty ("actions", actions);
        return juce::var (o);
    };

    // A missing device outranks the mute notice; only one notice shows at a time.
    if (pluginHolder->deviceManager.getCurrentAudioDevice() == nullptr)
        return notice ("No audio device: nothing is heard until one is chosen",
                       { entry ("audioSettings", "Audio Settings\xe2\x80\xa6") });

    if (pluginHolder->getProcessorHasPotentialFeedbackLoop() && (bool) inputMuted.getValue())
        return notice ("Input muted to avoid a feedback loop",
                       { entry ("unmute", "Unmute"), entry ("audioSettings", "Audio Settings\xe2\x80\xa6") });

    return {};
}

void StandaloneWindow::updateNotice()
{
    if (auto* panel = getEditor())
        panel->setAppNotice (currentNotice());
}

void StandaloneWindow::performAppAction (const juce::String& action)
{
    // An unknown action name does nothing.
    if (action == "unmute")
        inputMuted.setValue (false);
    else if (action == "audioSettings")
        pluginHolder->showAudioSettingsDialog();
    else if (action == "saveState")
        pluginHolder->askUserToSaveState();
    else if (action == "loadState")
        pluginHolder->askUserToLoadState();
    else if (action == "reset")
        resetToDefaultState();
}

void StandaloneWindow::resetToDefaultState()
{
    // Audio stops and the editor goes before the plugin is deleted, and the stored state is
    // removed so the old sound is not kept.
    pluginHolder->stopPlaying();
    deleteEditor();
    pluginHolder->deletePlugin();

    if (auto* props = pluginHolder->settings.get())
        props->removeValue ("filterState");

    pluginHolder->createPlugin();
    createEditor();
    pluginHolder->startPlaying();
}

void StandaloneWindow::closeButtonPressed()
{
    // When set, the hook runs instead of saving and quitting.
    if (onCloseRequested != nullptr)
    {
        onCloseRequested();
        return;
    }

    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

// Mute changes and device changes both refresh the notice.
void StandaloneWindow::valueChanged (juce::Value&)                        { updateNotice(); }
void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)  { updateNotice(); }

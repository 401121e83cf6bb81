/*
 * Runs the plugin as a desktop app, keeping its settings in the file the framework's own
 * standalone uses. initialise makes a window that owns the plugin holder, or the holder alone when
 * no display exists. A quit request saves the state first and waits until open dialogs have
 * closed.
 */
#include "StandaloneApp.h"

StandaloneApp::StandaloneApp()
{
    // The framework's own app keeps its settings here: a user's device choice
    // and saved state carry over.
    juce::PropertiesFile::Options options;
    options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

const juce::String StandaloneApp::getApplicationName()    { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String StandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }

std::unique_ptr<juce::StandalonePluginHolder> StandaloneApp::createPluginHolder()
{
    // false leaves the settings owned by appProperties, which saves them at shutdown.
    return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
}

void StandaloneApp::initialise (const juce::String&)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        pluginHolder = createPluginHolder();
        return;
    }

    mainWindow = std::make_unique<StandaloneWindow> (getApplicationName(), createPluginHolder());
    mainWindow->setVisible (true);
}

void StandaloneApp::shutdown()
{
    // The window's destructor writes its position into the settings, so the save comes after the
    // holder and the window are both gone.
    pluginHolder = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    if (pluginHolder != nullptr)
        pluginHolder->savePluginState();
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder().savePluginState();

    // An open dialog closes first; the request comes back once it has.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Retries every 100 ms until no modal component is left to cancel.
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApp(); }

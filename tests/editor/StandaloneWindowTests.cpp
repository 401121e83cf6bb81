// The standalone app's window, as the app builds it (its audio holder and
// settings, the real web view under Xvfb): the window is the panel and
// nothing else at every size, and what the app must tell the user (input
// muted, no audio device) appears in the page, where it can be acted on.
//
// Run through run-under-xvfb.sh.

#include <gtest/gtest.h>

#include "ChildProcesses.h"

#include "editor/PluginEditor.h"
#include "standalone/StandaloneWindow.h"

#include <X11/Xlib.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <signal.h>

#include <functional>
#include <iostream>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
int ignoreXError (Display*, XErrorEvent*) { return 0; }

using ostrel::testprocess::pumpUntil;

// A sound card that opens and plays nothing, so the window sees a working
// device (the muted-input case) on a machine without one.
class QuietDevice : public juce::AudioIODevice
{
public:
    QuietDevice() : juce::AudioIODevice ("Quiet", "Quiet") {}
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override  { return { "L", "R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins; outputs = outs; opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false, playing = false;
};

class QuietDeviceType : public juce::AudioIODeviceType
{
public:
    QuietDeviceType() : juce::AudioIODeviceType ("Quiet") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Quiet" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new QuietDevice(); }
};

// The screen as a picture (among the test artefacts), cut to an area.
juce::Image screenArea (juce::Rectangle<int> area, const juce::String& fileName)
{
    auto dir = juce::File (OSTREL_ARTEFACT_DIR);
    dir.createDirectory();
    const auto image = ostrel::testprocess::screenshotOfScreen (dir.getChildFile (fileName));
    return image.isValid() ? image.getClippedImage (area) : image;
}

class StandaloneWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile = juce::File::createTempFile (".settings");
        juce::PropertiesFile::Options options;
        auto* settings = new juce::PropertiesFile (settingsFile, options);

        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, true);
        holder->deviceManager.addAudioDeviceType (std::make_unique<QuietDeviceType>());
        holder->deviceManager.setCurrentAudioDeviceType ("Quiet", true);

        window = std::make_unique<StandaloneWindow> ("Ostrel Wendle", std::move (holder));
        window->onCloseRequested = [] {};
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);
        ASSERT_NE (window->getEditor(), nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return evaluate ("typeof OstrelParams === 'object' && !!OstrelParams.setAppNotice").toString() == "1"; }, 60000))
            << "the page never loaded";
    }

    void TearDown() override
    {
        window = nullptr;
        settingsFile.deleteFile();
    }

    juce::var evaluate (const juce::String& script) const
    {
        auto* browser = window->getEditor()->getWebBrowserForTesting();
        if (browser == nullptr)
            return {};

        auto result = std::make_shared<std::optional<juce::var>>();
        browser->evaluateJavascript (script, [result] (juce::WebBrowserComponent::EvaluationResult r)
        {
            *result = r.getResult() != nullptr ? *r.getResult() : juce::var ("script error: " + r.getError()->message);
        });
        pumpUntil ([&] { return result->has_value(); }, 10000);
        return result->value_or (juce::var());
    }

    // The notice as the page shows it: its text and buttons, or "" when hidden.
    juce::String shownNotice() const
    {
        return evaluate ("(() => { const n = document.getElementById('appNotice');"
                         " if (!n || n.hidden || n.getBoundingClientRect().width === 0) return '';"
                         " return [...n.children].map(c => c.textContent).join('|'); })()").toString();
    }

    bool inputMuted() const { return (bool) window->getPluginHolder().getMuteInputValue().getValue(); }

    juce::File settingsFile;
    std::unique_ptr<StandaloneWindow> window;
};

// The panel's chassis is a dark neutral grey to its very edge (its corners
// show the page's near-black). The framework's strips and frame are not: its
// title bar and window background are light grey, its notice pale yellow.
bool looksLikeChassis (juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return std::max ({ r, g, b }) <= 0x48 && std::max ({ r, g, b }) - std::min ({ r, g, b }) <= 10;
}
} // namespace

TEST_F (StandaloneWindowTest, TheWindowIsThePanelAtEverySize)
{
    ASSERT_FALSE (shownNotice().isEmpty()) << "the check is meant with the muted notice showing";

    for (const int percent : { 100, 150 })
    {
        SCOPED_TRACE (percent);
        evaluate ("window.__JUCE__.backend.emitEvent('setUiSize', { percent: " + juce::String (percent) + " }); 1");
        const auto wanted = OstrelKDV7Editor::boundsForSize (percent);
        ASSERT_TRUE (pumpUntil ([&] { return window->getWidth() == wanted.getWidth() && window->getHeight() == wanted.getHeight(); }, 10000))
            << "window " << window->getWidth() << "x" << window->getHeight();

        // No strip, border or title bar of the framework's: the X window is exactly the panel.
        auto* peer = window->getPeer();
        ASSERT_NE (peer, nullptr);
        EXPECT_EQ (peer->getBounds().getWidth(), wanted.getWidth());
        EXPECT_EQ (peer->getBounds().getHeight(), wanted.getHeight());
        EXPECT_EQ (window->getEditor()->getBounds(), wanted.withPosition (0, 0));
        // The page has drawn at the new size.
        ASSERT_TRUE (pumpUntil ([&] { return (double) evaluate ("window.innerWidth") == wanted.getWidth(); }, 10000));
        pumpUntil ([] { return false; }, 1500);

        const auto image = screenArea (peer->getBounds(), "standalone-window-" + juce::String (percent) + ".png");
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getWidth(), wanted.getWidth());

        // Every pixel of the window's edge rows and columns, two deep.
        int offPanel = 0;
        juce::String first;
        for (int depth = 0; depth < 2; ++depth)
        {
            for (int x = 0; x < image.getWidth(); ++x)
                for (const int y : { depth, image.getHeight() - 1 - depth })
                    if (! looksLikeChassis (image.getPixelAt (x, y)) && offPanel++ == 0)
                        first << x << "," << y << " " << image.getPixelAt (x, y).toDisplayString (false);
            for (int y = 0; y < image.getHeight(); ++y)
                for (const int x : { depth, image.getWidth() - 1 - depth })
                    if (! looksLikeChassis (image.getPixelAt (x, y)) && offPanel++ == 0)
                        first << x << "," << y << " " << image.getPixelAt (x, y).toDisplayString (false);
        }
        EXPECT_EQ (offPanel, 0) << "edge pixels unlike the panel's, the first at " << first;
    }

    evaluate ("window.__JUCE__.backend.emitEvent('setUiSize', { percent: 100 }); 1");
}

TEST_F (StandaloneWindowTest, MutedInputIsToldInThePageAndUnmutedFromIt)
{
    ASSERT_TRUE (inputMuted()) << "a fresh app mutes its input";
    ASSERT_TRUE (pumpUntil ([&] { return shownNotice().contains ("muted"); }, 10000)) << shownNotice();
    EXPECT_EQ (shownNotice(), juce::String::fromUTF8 ("Input muted to avoid a feedback loop|Unmute|Audio Settings\xe2\x80\xa6"));

    // The page's own button, clicked in the page.
    evaluate ("document.querySelector('#appNotice [data-action=\"unmute\"]').click(); 1");
    EXPECT_TRUE (pumpUntil ([&] { return ! inputMuted(); }, 10000)) << "Unmute left the input muted";
    EXPECT_TRUE (pumpUntil ([&] { return shownNotice().isEmpty(); }, 10000)) << shownNotice();

    // Muted again from the audio settings: the notice returns.
    window->getPluginHolder().getMuteInputValue().setValue (true);
    EXPECT_TRUE (pumpUntil ([&] { return shownNotice().contains ("muted"); }, 10000));
}

TEST_F (StandaloneWindowTest, NoAudioDeviceIsToldInThePage)
{
    // As the audio settings leave it with no device chosen.
    auto& devices = window->getPluginHolder().deviceManager;
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = {};
    ASSERT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return shownNotice().startsWith ("No audio device"); }, 10000)) << shownNotice();
    EXPECT_TRUE (shownNotice().endsWith (juce::String::fromUTF8 ("|Audio Settings\xe2\x80\xa6")));

    setup.outputDeviceName = setup.inputDeviceName = "Quiet";
    ASSERT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    EXPECT_TRUE (pumpUntil ([&] { return shownNotice().contains ("muted"); }, 10000)) << shownNotice();
}

TEST_F (StandaloneWindowTest, TheBrandMenuCarriesTheAppsCommands)
{
    // The framework window's options button is gone; its commands are in the panel's menu.
    // The app sends them once the page is up, which can be after the page says it is ready.
    ASSERT_TRUE (pumpUntil ([&] { return evaluate ("OstrelParams.appMenu.length").toString().getIntValue() > 0; }, 10000))
        << "the app never sent its commands";
    const auto labels = evaluate ("OstrelParams.openSizeMenu(10, 10);"
                                  "const l = [...document.querySelectorAll('#contextMenu .ctx-label')].map(e => e.textContent).join('|');"
                                  "OstrelParams.closeContextMenu(); l").toString();
    EXPECT_TRUE (labels.endsWith (juce::String::fromUTF8 ("Smaller|Audio Settings\xe2\x80\xa6|Save State\xe2\x80\xa6|Load State\xe2\x80\xa6|Reset to Default"))) << labels;
}

int main (int argc, char** argv)
{
    // The web view's helper re-runs this program with this argument.
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = &noApplication;
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    ::testing::InitGoogleTest (&argc, argv);

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();
        XSetErrorHandler (ignoreXError);
        result = RUN_ALL_TESTS();
    }

    // Only this program's own descendants: web view helpers left behind.
    for (auto pid : ostrel::testprocess::childProcesses())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    return result;
}

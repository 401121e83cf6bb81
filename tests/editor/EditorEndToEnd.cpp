// The editor in a real window with the real web view (WebKitGTK under Xvfb):
// the page loads from memory, announces itself, and both directions of the
// bridge are driven through the page.
//
// Run through run-under-xvfb.sh. The process makes itself a child subreaper,
// so any web view helper left behind after an editor closes would be
// re-parented here and is found by childProcesses().

#include <gtest/gtest.h>
#include <vector>

#include "ChildProcesses.h"

#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "presets/EditorSizeFile.h"
#include "presets/FavouritesFile.h"

#include <X11/Xlib.h>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
int xErrorCount = 0;

int nonFatalXError (Display*, XErrorEvent*)
{
    // Embedded web view windows come and go on their own schedule; an X error
    // about one of them must not end the process.
    ++xErrorCount;
    return 0;
}

juce::JUCEApplicationBase* noApplication() { return nullptr; }

using ostrel::testprocess::nowMs;
using ostrel::testprocess::pumpUntil;

void pumpFor (double ms)
{
    pumpUntil ([] { return false; }, ms);
}

using ostrel::testprocess::childProcesses;

juce::String describe (const std::vector<pid_t>& pids)
{
    juce::StringArray lines;
    for (auto pid : pids)
        lines.add (juce::String (pid) + " "
                   + juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsString().replaceCharacter ('\0', ' '));
    return lines.joinIntoString ("; ");
}

// Reaps exited descendants and waits for every remaining one to go away.
bool noChildrenLeft (double timeoutMs)
{
    return pumpUntil ([]
    {
        while (waitpid (-1, nullptr, WNOHANG) > 0) {}
        return childProcesses().empty();
    }, timeoutMs);
}

// Only ever called on processes this test started (its descendants).
void stopLeftoverChildren()
{
    for (auto pid : childProcesses())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

class WatchedEditor : public OstrelKDV7Editor
{
public:
    using OstrelKDV7Editor::OstrelKDV7Editor;

    int uiReadyCount = 0;
    double uiReadyAtMs = 0;
    int ticks = 0;

    void handleUiReady (const juce::var& payload) override
    {
        ++uiReadyCount;
        uiReadyAtMs = nowMs();
        OstrelKDV7Editor::handleUiReady (payload);
    }

    void timerCallback() override
    {
        ++ticks;
        OstrelKDV7Editor::timerCallback();
    }

    // The ticks on which values were pushed to the page.
    std::vector<int> pushTicks;

    void evaluateJavaScript (const juce::String& script) override
    {
        if (script.contains ("updateFromNative"))
            pushTicks.push_back (ticks);
        OstrelKDV7Editor::evaluateJavaScript (script);
    }
};

// What a host does when the user opens the plug-in's window.
struct EditorWindow
{
    explicit EditorWindow (OstrelKDV7Processor& processor)
    {
        editor = std::make_unique<WatchedEditor> (processor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        openedAtMs = nowMs();
        window.addToDesktop (0);
        window.setTopLeftPosition ({ 0, 0 });
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        editor.reset();
        window.removeFromDesktop();
    }

    bool waitForUiReady (int count = 1) const
    {
        return pumpUntil ([&] { return editor->uiReadyCount >= count; }, 60000);
    }

    // Lets the given number of timer ticks pass.
    bool waitTicks (int n) const
    {
        const auto target = editor->ticks + n;
        return pumpUntil ([&] { return editor->ticks >= target; }, 10000);
    }

    juce::var evaluate (const juce::String& script) const
    {
        auto* browser = editor->getWebBrowserForTesting();
        if (browser == nullptr)
            return {};

        auto result = std::make_shared<std::optional<juce::var>>();
        browser->evaluateJavascript (script, [result] (juce::WebBrowserComponent::EvaluationResult r)
        {
            if (auto* v = r.getResult())
                *result = *v;
            else
                *result = juce::var ("script error: " + r.getError()->message);
        });
        pumpUntil ([&] { return result->has_value(); }, 10000);
        return result->value_or (juce::var());
    }

    juce::var pageValues() const
    {
        return juce::JSON::parse (evaluate ("JSON.stringify(OstrelParams.values)").toString());
    }

    void emit (const juce::String& eventId, const juce::String& payloadJson) const
    {
        evaluate ("window.__JUCE__.backend.emitEvent('" + eventId + "', " + payloadJson + "); 1");
    }

    juce::Component window;
    std::unique_ptr<WatchedEditor> editor;
    double openedAtMs = 0;
};

struct GestureWatch : juce::AudioProcessorListener
{
    std::vector<int> begins, ends;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begins.push_back (i); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ends.push_back (i); }
};

juce::File artefactDir()
{
    auto dir = juce::File (OSTREL_ARTEFACT_DIR);
    dir.createDirectory();
    return dir;
}

class EditorInWebView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        processor = std::make_unique<OstrelKDV7Processor>();
    }

    static void TearDownTestSuite()
    {
        session.reset();
        processor.reset();
    }

    void TearDown() override
    {
        if (HasFailure())
            session.reset();
    }

    static juce::RangedAudioParameter& param (const char* id)
    {
        return *processor->getValueTreeState().getParameter (id);
    }

    static float plain (const char* id) { auto& p = param (id); return p.convertFrom0to1 (p.getValue()); }
    static void setPlain (const char* id, float v) { auto& p = param (id); p.setValueNotifyingHost (p.convertTo0to1 (v)); }

    static void expectPageMatchesProcessor (const juce::var& values)
    {
        ASSERT_TRUE (values.isObject()) << values.toString();
        for (const auto& param : ostrel::parameterTable)
        {
            ASSERT_TRUE (values.hasProperty (param.id)) << param.id;
            EXPECT_NEAR ((double) values[param.id], plain (param.id), 1e-3) << param.id;
        }
    }

    static juce::String currentPresetName()
    {
        return processor->getPresetManager().getCurrentPresetName();
    }

    static inline std::unique_ptr<OstrelKDV7Processor> processor;
    static inline std::unique_ptr<EditorWindow> session;
};
} // namespace

static juce::Image screenshotOfScreen (const juce::String& fileName);
static size_t coloursInEditorArea (const juce::Image& image);

//==============================================================================
TEST_F (EditorInWebView, PageLoadsFromMemoryAndAnnouncesReady)
{
    // Non-default values, so a page still showing its own defaults fails below.
    setPlain ("range", 1500.0f);
    setPlain ("mode", 1);
    setPlain ("mix", 72.3f);
    setPlain ("quality", 3);
    setPlain ("cabinet", 2);
    setPlain ("speed", 3.7f);
    setPlain ("otaModel", 1);

    session = std::make_unique<EditorWindow> (*processor);
    ASSERT_NE (session->editor->getPeer(), nullptr);
    EXPECT_NE (session->editor->getWebBrowserForTesting(), nullptr) << "web view created on attaching to the window";

    ASSERT_TRUE (session->waitForUiReady()) << "the page never sent uiReady";
    EXPECT_EQ (session->editor->uiReadyCount, 1);

    const auto elapsed = session->editor->uiReadyAtMs - session->openedAtMs;
    std::cout << "[ timing ] open to uiReady: " << juce::String (elapsed, 1) << " ms" << std::endl;
    artefactDir().getChildFile ("open-to-uiReady-ms.txt").appendText (juce::String (elapsed, 1) + "\n");

    EXPECT_EQ (session->evaluate ("window.location.protocol + '//' + window.location.host + '/'").toString(),
               juce::WebBrowserComponent::getResourceProviderRoot());

    // A new instance names no preset, so nothing reads as changed from one.
    EXPECT_TRUE (pumpUntil ([] { return session->evaluate ("document.getElementById('presetName').textContent").toString() == "Default"; }, 5000))
        << session->evaluate ("document.getElementById('presetName').textContent").toString();
    EXPECT_FALSE ((bool) session->evaluate ("document.getElementById('presetSelector').classList.contains('modified')"));

    // The page is UTF-8 throughout; any other decoding garbles its symbols.
    EXPECT_EQ (session->evaluate ("document.characterSet").toString(), "UTF-8");
    EXPECT_EQ (session->evaluate ("encodeURIComponent(document.querySelector('#almanexBtn .glyph').textContent)").toString(),
               "%E2%97%87");
}

TEST_F (EditorInWebView, EveryResourceReachesThePageAndMissesAreNotFound)
{
    ASSERT_NE (session, nullptr);

    // Besides the fixed list, every style sheet and script the page's own tags load, so a file
    // added to the page but left out of the table (or of the compiled data) fails here.
    session->evaluate (R"JS({
        window.__fetched = null;
        const misses = ['/Index.html', '/js/almanex.j'];
        const tagged = [...document.querySelectorAll('link[rel="stylesheet"][href], script[src]')]
                           .map(e => e.getAttribute('href') ?? e.getAttribute('src'));
        const served = [...new Set(['/index.html', '/fonts/Oswald-Variable.woff2', '/fonts/BarlowCondensed-Light.woff2',
                     '/fonts/BarlowCondensed-Regular.woff2', '/fonts/BarlowCondensed-Medium.woff2',
                     '/fonts/BarlowCondensed-SemiBold.woff2', '/js/almanex.js', '/almanex/content.json',
                     '/js/sweep-scope.js', '/css/panel.css', '/css/dialogs.css', '/css/preset-browser.css',
                     '/css/choice-dialogs.css', '/css/context-menu.css', '/css/almanex.css', '/js/values.js',
                     '/js/knob.js', '/js/bridge.js', '/js/panel.js', '/js/value-entry.js', '/js/preset-browser.js',
                     '/js/dialogs.js', '/js/context-menu.js', '/js/app-notice.js', '/js/start.js', ...tagged])];
        Promise.all(served.map(p => ({ p, miss: false })).concat(misses.map(p => ({ p, miss: true })))
            .map(({ p, miss }) => fetch(p).then(r => r.arrayBuffer().then(b => ({ p, miss, ok: r.ok, type: r.headers.get('Content-Type'), size: b.byteLength })))
                              .catch(e => ({ p, miss, ok: false, error: String(e) }))))
          .then(rows => { window.__fetched = JSON.stringify({ tagged: tagged.length, rows }); });
        } 1)JS");

    juce::var fetched;
    ASSERT_TRUE (pumpUntil ([&]
    {
        const auto v = session->evaluate ("window.__fetched");
        if (v.isString())
            fetched = juce::JSON::parse (v.toString());
        return fetched["rows"].isArray();
    }, 20000));

    // Six style sheets, the page's eleven scripts, the viewer, the scope, the static layers and the knob faces.
    EXPECT_EQ ((int) fetched["tagged"], 21);

    for (const auto& row : *fetched["rows"].getArray())
    {
        const auto path = row["p"].toString();
        SCOPED_TRACE (path);
        const auto expected = OstrelKDV7Editor::provideResource (path);

        if ((bool) row["miss"])
        {
            EXPECT_FALSE (expected.has_value());
            EXPECT_FALSE ((bool) row["ok"]);
            continue;
        }

        EXPECT_TRUE (expected.has_value()) << "not served from memory";
        if (! expected.has_value())
            continue;

        EXPECT_TRUE ((bool) row["ok"]);
        EXPECT_EQ ((int) row["size"], (int) expected->data.size());
        EXPECT_TRUE (row["type"].toString().startsWith (expected->mimeType)) << row["type"].toString();
    }

    // The fonts decode: each face loads from the served bytes.
    const juce::String faces = "['16px Oswald', '300 16px \"Barlow Condensed\"', '400 16px \"Barlow Condensed\"', "
                               "'500 16px \"Barlow Condensed\"', '600 16px \"Barlow Condensed\"']";
    session->evaluate ("window.__fontsLoaded = null; Promise.all(" + faces + ".map(f => document.fonts.load(f)))"
                       ".then(() => { window.__fontsLoaded = " + faces + ".map(f => document.fonts.check(f)).join(); }); 1");
    juce::var loaded;
    ASSERT_TRUE (pumpUntil ([&] { loaded = session->evaluate ("window.__fontsLoaded"); return loaded.isString(); }, 20000));
    EXPECT_EQ (loaded.toString(), "true,true,true,true,true");
    EXPECT_EQ (session->evaluate ("JSON.stringify([...document.fonts].filter(f => f.status === 'error').map(f => f.family))").toString(), "[]");
}

// Preset names, labels and the page's answers may hold any character: a
// message outside ASCII reaches the other side whole, and the next one too.
TEST_F (EditorInWebView, MessagesOutsideAsciiKeepTheChannelWhole)
{
    ASSERT_NE (session, nullptr);
    const auto text = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\xa6 \xe2\x99\xaa \xf0\x9f\x8e\xb8");

    EXPECT_EQ (session->evaluate ("'" + text + "'").toString(), text);
    EXPECT_EQ ((int) session->evaluate ("[...'" + text + "'].length"), 10);
    EXPECT_EQ ((int) session->evaluate ("1 + 1"), 2) << "the page stopped answering";
}

TEST_F (EditorInWebView, ValuesReachThePageWithinTwoTicksOfReady)
{
    ASSERT_NE (session, nullptr);

    // The first load's ready has long passed; a reload announces itself again.
    const auto readyBefore = session->editor->uiReadyCount;
    session->evaluate ("window.location.reload(); 1");
    ASSERT_TRUE (session->waitForUiReady (readyBefore + 1));

    const auto ticksAtReady = session->editor->ticks;
    ASSERT_TRUE (pumpUntil ([&] { return session->editor->ticks >= ticksAtReady + 2; }, 10000));

    expectPageMatchesProcessor (session->pageValues());
}

TEST_F (EditorInWebView, KnobOnlyPushesGoEveryOtherTickAndAnythingElseAtOnce)
{
    ASSERT_NE (session, nullptr);
    auto& editor = *session->editor;
    ASSERT_TRUE (session->waitTicks (2));

    // A host automating a knob before every tick.
    const int first = editor.ticks + 1;
    editor.pushTicks.clear();
    float last = 0.0f;
    for (int n = 1; n <= 12; ++n)
    {
        last = 300.0f + 50.0f * (float) n;
        setPlain ("range", last);
        ASSERT_TRUE (session->waitTicks (1));
    }
    std::vector<int> during;
    for (int t : editor.pushTicks)
        if (t >= first)
            during.push_back (t);
    EXPECT_GE (during.size(), 5u);
    EXPECT_LE (during.size(), 7u);
    for (size_t i = 1; i < during.size(); ++i)
        EXPECT_GE (during[i] - during[i - 1], 2) << "knob-only pushes on ticks " << during[i - 1] << " and " << during[i];

    // The last value still reaches the page.
    EXPECT_TRUE (pumpUntil ([&] { return std::abs ((float) session->pageValues()["range"] - last) < 1e-3f; }, 5000));

    // A switch moved right after a push goes out on the next tick, knob values with it.
    ASSERT_TRUE (pumpUntil ([&] {
        setPlain ("range", last = (last > 1000.0f ? 400.0f : last + 100.0f));
        return session->waitTicks (1) && ! editor.pushTicks.empty() && editor.pushTicks.back() == editor.ticks;
    }, 5000));
    setPlain ("filterType", plain ("filterType") > 0.5f ? 0.0f : 2.0f);
    setPlain ("range", last + 10.0f);
    ASSERT_TRUE (session->waitTicks (1));
    EXPECT_EQ (editor.pushTicks.back(), editor.ticks) << "a switch waited behind the knob pace";
}

TEST_F (EditorInWebView, PageEditsMoveTheProcessorsParameters)
{
    ASSERT_NE (session, nullptr);

    session->emit ("setParameter", "{ paramId: 'range', value: 1234.5 }");
    EXPECT_TRUE (pumpUntil ([] { return std::abs (plain ("range") - 1234.5f) < 0.01f; }, 10000)) << plain ("range");

    // Through the page's own control path, with its gesture.
    session->evaluate ("OstrelParams.setParameter('depth', 3.1); 1");
    EXPECT_TRUE (pumpUntil ([] { return std::abs (plain ("depth") - 3.1f) < 0.001f; }, 10000)) << plain ("depth");

    // A value the parameter snaps comes back snapped.
    session->emit ("setParameter", "{ paramId: 'mix', value: 41.26 }");
    ASSERT_TRUE (pumpUntil ([] { return std::abs (plain ("mix") - 41.3f) < 0.001f; }, 10000));
    ASSERT_TRUE (session->waitTicks (2));
    EXPECT_NEAR ((double) session->pageValues()["mix"], 41.3, 1e-3);
}

TEST_F (EditorInWebView, ThePageKnowsWhetherTheHostRoutesAKey)
{
    ASSERT_NE (session, nullptr);

    // As a host switches the sidechain bus on and off; the page's key chip dims while it is off.
    for (const bool routed : { true, false })
    {
        SCOPED_TRACE (routed ? "routed" : "off");
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (routed ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor->setBusesLayout (layout));
        EXPECT_TRUE (pumpUntil ([&] { return juce::exactlyEqual ((double) session->pageValues()["_keyRouted"], routed ? 1.0 : 0.0); }, 10000));
        EXPECT_TRUE (pumpUntil ([&] {
            return (bool) session->evaluate ("document.getElementById('envelopeKeyUnit').classList.contains('dimmed')") != routed;
        }, 10000));
    }
}

TEST_F (EditorInWebView, LoadPresetNextChangesThePresetAndThePageFollows)
{
    ASSERT_NE (session, nullptr);
    const auto before = processor->getPresetManager().getCurrentPresetIndex();

    session->emit ("loadPreset", "{ action: 'next' }");
    ASSERT_TRUE (pumpUntil ([&] { return processor->getPresetManager().getCurrentPresetIndex() != before; }, 10000));
    const auto name = currentPresetName();
    EXPECT_NE (name, "Default");

    ASSERT_TRUE (session->waitTicks (2));
    EXPECT_EQ (session->evaluate ("OstrelParams.currentPreset").toString(), name);
    expectPageMatchesProcessor (session->pageValues());

    // Loading by name: the timer notices the new name and pushes it.
    const auto target = processor->getPresetManager().getPresets()[10].name;
    session->emit ("loadPreset", "{ action: 'loadFactory', name: " + juce::JSON::toString (target) + " }");
    ASSERT_TRUE (pumpUntil ([&] { return currentPresetName() == target; }, 10000));
    ASSERT_TRUE (session->waitTicks (2));
    EXPECT_EQ (session->evaluate ("OstrelParams.currentPreset").toString(), target);
}

TEST_F (EditorInWebView, TheModifiedMarkFollowsAutomationAndTheRevertButtonClearsIt)
{
    ASSERT_NE (session, nullptr);
    const auto markShown = [] { return (bool) session->evaluate ("document.getElementById('presetSelector').classList.contains('modified')"); };

    session->emit ("loadPreset", "{ action: 'loadFactory', name: 'Vocal Wah' }");
    ASSERT_TRUE (pumpUntil ([&] { return currentPresetName() == "Vocal Wah" && ! processor->isPresetModified(); }, 10000));
    ASSERT_TRUE (pumpUntil ([&] { return ! markShown(); }, 5000)) << "mark left on after a load";

    // The host automates a value: the mark comes on without the page doing anything.
    setPlain ("resonance", 9.0f);
    ASSERT_TRUE (pumpUntil (markShown, 5000)) << "automation did not bring the mark";
    EXPECT_TRUE (session->evaluate ("document.getElementById('presetSelector').getAttribute('aria-label')").toString().endsWith ("(modified)"));

    // The browser's revert, clicked in the page, puts the preset's values back.
    session->evaluate ("OstrelParams.showPresetModal(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return (bool) session->evaluate ("(() => { const b = document.getElementById('preset-revert-btn'); return !!b && !b.hidden; })()"); }, 5000));
    ASSERT_TRUE (session->waitTicks (4));
    screenshotOfScreen ("preset-browser-revert.png");
    session->evaluate ("document.getElementById('preset-revert-btn').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (plain ("resonance") - 4.0f) < 1e-3f; }, 5000)) << plain ("resonance");
    EXPECT_FALSE (processor->isPresetModified());
    EXPECT_TRUE (pumpUntil ([&] { return ! markShown(); }, 5000)) << "mark still on after the revert";
}

TEST_F (EditorInWebView, AGestureSuppressesTheEchoUntilItEnds)
{
    ASSERT_NE (session, nullptr);
    GestureWatch watch;
    processor->addListener (&watch);

    ASSERT_TRUE (session->waitTicks (2));
    const auto speedOnPage = (double) session->pageValues()["speed"];

    session->emit ("beginGesture", "{ paramId: 'speed' }");
    ASSERT_TRUE (pumpUntil ([&] { return ! watch.begins.empty(); }, 10000));

    // The host automates Speed while the page is dragging it.
    const float automated = speedOnPage > 7.0 ? 2.25f : 7.5f;
    setPlain ("speed", automated);
    ASSERT_TRUE (session->waitTicks (4));
    EXPECT_NEAR ((double) session->pageValues()["speed"], speedOnPage, 1e-4) << "echoed during the gesture";

    session->emit ("endGesture", "{ paramId: 'speed' }");
    ASSERT_TRUE (pumpUntil ([&] { return ! watch.ends.empty(); }, 10000));
    ASSERT_TRUE (session->waitTicks (2));
    EXPECT_NEAR ((double) session->pageValues()["speed"], automated, 1e-3);

    processor->removeListener (&watch);
}

// The whole X screen as a picture, saved among the test artefacts.
static juce::Image screenshotOfScreen (const juce::String& fileName)
{
    return ostrel::testprocess::screenshotOfScreen (artefactDir().getChildFile (fileName));
}

// Distinct colours in the editor's area: a drawn page has many, a blank one few.
static size_t coloursInEditorArea (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 5; y < 505; y += 7)
        for (int x = 5; x < 1095; x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

TEST_F (EditorInWebView, ScreenshotOfTheOpenWindow)
{
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->waitTicks (10));

    const auto image = screenshotOfScreen ("editor-window.png");
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (coloursInEditorArea (image), 50u);
}

TEST_F (EditorInWebView, EncyclopediaShowsArticlesInTheRealWebView)
{
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->waitTicks (4));

    // The content is fetched from memory after load; wait until the viewer has it.
    ASSERT_TRUE (pumpUntil ([&] { return (bool) session->evaluate ("typeof Almanex !== 'undefined' && !!(Almanex.content && Almanex.content.entries)"); }, 20000));

    for (const auto* id : { "mode-envelope", "kdv7-filter-topology" })
    {
        SCOPED_TRACE (id);
        session->evaluate ("Almanex.open('" + juce::String (id) + "'); 1");
        ASSERT_TRUE (pumpUntil ([&] { return session->evaluate ("Almanex.currentEntry").toString() == id; }, 5000));
        const auto title = session->evaluate ("document.querySelector('#almanex-content .almanex-title').textContent").toString();
        EXPECT_EQ (title, session->evaluate ("Almanex.content.entries['" + juce::String (id) + "'].title").toString());
        ASSERT_TRUE (session->waitTicks (10)); // let the overlay's fade finish before the picture

        const auto image = screenshotOfScreen ("almanex-" + juce::String (id) + ".png");
        ASSERT_TRUE (image.isValid());
        EXPECT_GT (coloursInEditorArea (image), 50u);
    }
    session->evaluate ("Almanex.close(); 1");
}

TEST_F (EditorInWebView, DialogsMenusAndTooltipsWorkInTheRealWebView)
{
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->waitTicks (2));
    const auto js = [] (const juce::String& s) { return session->evaluate (s); };
    const auto isOpen = [&] (const juce::String& id) { return (bool) js ("document.getElementById('" + id + "').classList.contains('active')"); };
    js ("OstrelParams.updateFromNative({ mode: 0 }); 1");

    const std::pair<const char*, const char*> chips[] = {
        { "filterTypeBtn", "filterType-modal" }, { "lfoWaveformBtn", "lfoWaveform-modal" }, { "tempoSyncBtn", "tempoSync-modal" },
        { "qualityBtn", "quality-modal" }, { "cabinetBtn", "cabinet-modal" }, { "otaBtn", "otaModel-modal" } };
    for (const auto& [chip, modal] : chips)
    {
        SCOPED_TRACE (chip);
        js ("document.getElementById('" + juce::String (chip) + "').click(); 1");
        ASSERT_TRUE (pumpUntil ([&] { return (bool) js ("document.getElementById('" + juce::String (modal) + "').contains(document.activeElement)"); }, 3000));
        ASSERT_TRUE (session->waitTicks (8));
        screenshotOfScreen (juce::String ("dialog-") + modal + ".png");
        js ("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); 1");
        ASSERT_TRUE (pumpUntil ([&] { return ! isOpen (modal); }, 3000));
    }

    // A pick reaches the processor and the dialog goes.
    js ("document.getElementById('qualityBtn').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return isOpen ("quality-modal"); }, 3000));
    js ("document.querySelector('#quality-modal .select-option[data-value=\"3\"] .opt-code').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return plain ("quality") == 3.0f; }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return ! isOpen ("quality-modal"); }, 3000));

    // Cabinet: Rotating from Direct, Stereo, and a slider move, all reach the processor.
    setPlain ("cabinet", 0);
    ASSERT_TRUE (session->waitTicks (2));
    js ("document.getElementById('cabinetBtn').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return isOpen ("cabinet-modal"); }, 3000));
    js ("document.getElementById('cabinetCardRotating').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return plain ("cabinet") == 1.0f; }, 3000));
    ASSERT_TRUE (pumpUntil ([&] { return js ("document.activeElement.textContent").toString() == "Subtle"; }, 3000));
    js ("document.querySelector('#cabinet-modal .cab-radio[data-param=\"cabinet2mic\"][data-value=\"1\"]').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return plain ("cabinet2mic") == 1.0f; }, 3000));
    js ("const s = document.getElementById('cabinetRateSlider'); s.value = '0.5'; s.dispatchEvent(new Event('input', { bubbles: true })); 1");
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (plain ("cabinetRate") - 1.85f) < 0.01f; }, 3000));
    EXPECT_EQ (js ("document.getElementById('cabinetRateValue').textContent").toString(), "1.85 Hz");
    ASSERT_TRUE (session->waitTicks (8));
    screenshotOfScreen ("dialog-cabinet-rotating.png");

    // Context menu over the dialog: placed inside the window, Reset reaches the processor.
    setPlain ("cabinetMicSpacing", 40.0f);
    ASSERT_TRUE (session->waitTicks (2));
    js ("OstrelParams.openParamContextMenu('cabinetMicSpacing', 1090, 500); 1");
    const auto box = juce::JSON::parse (js ("JSON.stringify(document.getElementById('contextMenu').getBoundingClientRect())").toString());
    EXPECT_LE ((double) box["right"], 1096.01);
    EXPECT_LE ((double) box["bottom"], 506.01);
    screenshotOfScreen ("context-menu.png");
    js ("document.querySelector('#contextMenu .ctx-item').click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return plain ("cabinetMicSpacing") == 180.0f; }, 3000));
    EXPECT_TRUE (isOpen ("cabinet-modal"));
    js ("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true })); 1");
    ASSERT_TRUE (pumpUntil ([&] { return ! isOpen ("cabinet-modal"); }, 3000));

    // "What is this?" opens the entry for the control.
    ASSERT_TRUE (pumpUntil ([&] { return (bool) js ("typeof Almanex !== 'undefined' && !!Almanex.content.entries['filter-notch']"); }, 20000));
    js ("OstrelParams.updateFromNative({ filterType: 3 }); OstrelParams.openParamContextMenu('filterType', 600, 400); 1");
    js ("[...document.querySelectorAll('#contextMenu .ctx-item')].pop().click(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return js ("Almanex.currentEntry").toString() == "filter-notch"; }, 3000));
    js ("Almanex.close(); 1");

    // Tooltip after its delay.
    js ("document.getElementById('tempoSyncBtn').dispatchEvent(new PointerEvent('pointerenter')); 1");
    pumpFor (250);
    EXPECT_FALSE ((bool) js ("document.querySelector('.ostrel-tooltip').classList.contains('visible')"));
    ASSERT_TRUE (pumpUntil ([&] { return (bool) js ("document.querySelector('.ostrel-tooltip').classList.contains('visible')"); }, 3000));
    EXPECT_EQ (js ("document.querySelector('.ostrel-tooltip .tt-name').textContent").toString(), "Tempo Sync");
    ASSERT_TRUE (session->waitTicks (6));
    screenshotOfScreen ("tooltip.png");
    js ("document.getElementById('tempoSyncBtn').dispatchEvent(new PointerEvent('pointerleave')); 1");
}

// Mean colour of each 10 x 10 block of the panel (in its own units) in a
// picture of the window at a scale: block means survive resampling, while
// clipping, reflow or a page left unscaled change whole rows of blocks.
static std::vector<juce::Colour> panelBlocks (const juce::Image& image, double scale)
{
    std::vector<juce::Colour> blocks;
    for (int by = 0; by < 51; ++by)
        for (int bx = 0; bx < 110; ++bx)
        {
            const int x0 = juce::roundToInt (bx * 10 * scale), x1 = juce::roundToInt ((bx + 1) * 10 * scale);
            const int y0 = juce::roundToInt (by * 10 * scale), y1 = juce::roundToInt ((by + 1) * 10 * scale);
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++n)
                {
                    const auto c = image.getPixelAt (x, y);
                    r += c.getRed(); g += c.getGreen(); b += c.getBlue();
                }
            n = juce::jmax (n, 1);
            blocks.push_back (juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n)));
        }
    return blocks;
}

TEST_F (EditorInWebView, TheWholePanelScalesWithItsWindowAndTheSizeIsRemembered)
{
    ASSERT_NE (session, nullptr);
    const auto js = [] (const juce::String& s) { return session->evaluate (s); };
    const auto sizeFile = ostrel::EditorSizeFile::getDefaultFile();
    const bool hadSizeFile = sizeFile.existsAsFile();
    const auto sizeFileBefore = sizeFile.loadFileAsString();
    // Leaves the window and the user's default as they were, even when an assertion ends the test early.
    struct Restore
    {
        std::function<void()> fn;
        ~Restore() { fn(); }
    } restore { [&]
    {
        processor->setEditorSizePercent (100);
        if (session != nullptr && session->waitTicks (2))
            session->window.setSize (session->editor->getWidth(), session->editor->getHeight());
        if (hadSizeFile)
            sizeFile.replaceWithText (sizeFileBefore);
        else
            sizeFile.deleteFile();
    } };

    // The scope and the rate light move on their own: their areas are left out of the comparison.
    const auto animated = js ("JSON.stringify(['.section-scope', '.rate-led-holder'].map(s => { const r = OstrelParams.pageRect(document.querySelector(s)); "
                              "return [r.left, r.top, r.right, r.bottom]; }))").toString();
    const auto animatedRects = juce::JSON::parse (animated);
    ASSERT_TRUE (animatedRects.isArray()) << animated;
    const auto isAnimated = [&] (int block)
    {
        const double x = (block % 110) * 10.0, y = (block / 110) * 10.0;
        for (const auto& r : *animatedRects.getArray())
            if (x + 10 > (double) r[0] - 4 && x < (double) r[2] + 4 && y + 10 > (double) r[1] - 4 && y < (double) r[3] + 4)
                return true;
        return false;
    };

    struct Shot { juce::Image image; double scale; };
    const auto showAt = [&] (int percent) -> Shot
    {
        // The page's size menu asks; the editor resizes; a host would follow with its window.
        js ("OstrelParams.setUiSize(" + juce::String (percent) + "); 1");
        const auto wanted = OstrelKDV7Editor::boundsForSize (percent);
        if (! pumpUntil ([&] { return session->editor->getWidth() == wanted.getWidth(); }, 5000))
            return {};
        session->window.setSize (session->editor->getWidth(), session->editor->getHeight());
        const auto scale = percent / 100.0;
        if (! pumpUntil ([&] { return std::abs ((double) js ("OstrelParams.uiScale") - wanted.getWidth() / 1100.0) < 1e-3; }, 10000))
            return {};
        EXPECT_EQ (session->editor->getHeight(), wanted.getHeight());
        EXPECT_EQ (processor->getEditorSizePercent(), percent);

        // The document is exactly the window: nothing clipped, nothing to scroll.
        const auto fit = js ("JSON.stringify([innerWidth, innerHeight, document.documentElement.scrollWidth, document.documentElement.scrollHeight, "
                             "document.body.offsetWidth, document.body.offsetHeight])").toString();
        EXPECT_EQ (fit, "[" + juce::String (wanted.getWidth()) + "," + juce::String (wanted.getHeight()) + ","
                        + juce::String (wanted.getWidth()) + "," + juce::String (wanted.getHeight()) + ",1100,510]") << percent;
        session->waitTicks (10);
        auto image = screenshotOfScreen ("editor-window-" + juce::String (percent) + ".png");
        return { image.isValid() ? image.getClippedImage (wanted) : juce::Image(), scale };
    };

    const auto reference = showAt (100);
    ASSERT_TRUE (reference.image.isValid());
    const auto referenceBlocks = panelBlocks (reference.image, 1.0);

    for (const int percent : { 75, 200 })
    {
        SCOPED_TRACE (percent);
        const auto shot = showAt (percent);
        ASSERT_TRUE (shot.image.isValid());
        EXPECT_EQ (shot.image.getWidth(), OstrelKDV7Editor::boundsForSize (percent).getWidth());
        EXPECT_GT (coloursInEditorArea (shot.image), 50u);

        const auto blocks = panelBlocks (shot.image, shot.scale);
        int compared = 0, differing = 0;
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            if (isAnimated ((int) i))
                continue;
            ++compared;
            const auto a = blocks[i], b = referenceBlocks[i];
            const int d = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
            differing += d > 24 ? 1 : 0;
        }
        std::cout << "[ scale ] " << percent << " %: " << differing << " of " << compared << " panel blocks differ from 100 %" << std::endl;
        EXPECT_LT (differing, compared / 50) << "the scaled panel does not look like the panel at 100 %";

        // Where the page-test pictures go, for the closing note.
        const auto pictures = juce::File (OSTREL_PAGE_PICTURES_DIR);
        pictures.createDirectory();
        const auto picture = pictures.getChildFile ("real-window-" + juce::String (percent) + ".png");
        picture.deleteFile();
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (shot.image, out);
    }

    // The choice is the default for new instances, and part of this one's state.
    EXPECT_EQ (ostrel::EditorSizeFile::read (sizeFile), std::optional<int> (200));
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    OstrelKDV7Processor reopened;
    reopened.setEditorSizePercent (100);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (reopened.getEditorSizePercent(), 200);

    // A state restored while the window is open brings the window to its size.
    processor->setEditorSizePercent (125);
    EXPECT_TRUE (pumpUntil ([&] { return session->editor->getWidth() == 1375 && session->editor->getHeight() == 638; }, 5000));
}

TEST_F (EditorInWebView, ClosingTheWindowMidDragEndsTheGestureItBegan)
{
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->waitTicks (2));
    GestureWatch watch;
    processor->addListener (&watch);

    // A drag on the Speed knob through the page's own pointer handling, left unfinished.
    session->evaluate (R"JS(
        const k = document.querySelector('.knob[data-param="speed"]');
        const r = k.getBoundingClientRect();
        const at = (y) => ({ pointerId: 7, pointerType: 'mouse', button: 0, clientX: r.x + r.width / 2, clientY: y, bubbles: true });
        k.dispatchEvent(new PointerEvent('pointerdown', at(r.y + r.height / 2)));
        k.dispatchEvent(new PointerEvent('pointermove', at(r.y)));
        1)JS");
    const auto speed = param ("speed").getParameterIndex();
    ASSERT_TRUE (pumpUntil ([&] { return ! watch.begins.empty(); }, 10000));
    pumpFor (200);
    EXPECT_EQ (watch.begins, std::vector<int> { speed });
    EXPECT_TRUE (watch.ends.empty());

    session.reset();
    EXPECT_EQ (watch.ends, std::vector<int> { speed }) << "the host's gesture was left open";
    processor->removeListener (&watch);

    session = std::make_unique<EditorWindow> (*processor);
    ASSERT_TRUE (session->waitForUiReady());
}

// In a plug-in host every opening used to get a new, empty web storage; the
// stars must not depend on it. The test gives the next helper empty data and
// cache folders of its own.
TEST_F (EditorInWebView, StarsSurviveReopeningWithNewWebStorage)
{
    ASSERT_NE (session, nullptr);
    const auto file = ostrel::FavouritesFile::getDefaultFile();
    const auto js = [] (const juce::String& s) { return session->evaluate (s); };
    const auto shownStars = [&]
    {
        return js ("OstrelParams.showPresetModal(); const n = [...document.querySelectorAll('#preset-load-modal "
                   ".preset-section-favorites .preset-row')].map(r => r.dataset.name).join('|'); OstrelParams.closePresetModal(); n").toString();
    };

    // What an older page kept in the web view's storage is taken over once.
    // (The page looks once, at the plug-in's first list; that moment is replayed here, since
    // reloading the page in place stalls the web view's resource requests.)
    js ("localStorage.setItem('ostrel_kdv7_favorites', JSON.stringify(['Slow Evolve'])); "
        "OstrelParams._legacyFavoritesChecked = false; OstrelParams.setFavorites(OstrelParams._getFavorites()); 1");
    ASSERT_TRUE (pumpUntil ([&] { return ostrel::FavouritesFile::read (file) == std::vector<juce::String> { "Slow Evolve" }; }, 10000));
    EXPECT_TRUE (js ("localStorage.getItem('ostrel_kdv7_favorites') === null"));

    // A star through the browser's own button.
    js ("OstrelParams.showPresetModal(); document.querySelector('#preset-load-modal .preset-row[data-name=\"Funk Wah\"] .preset-star').click(); "
        "OstrelParams.closePresetModal(); 1");
    ASSERT_TRUE (pumpUntil ([&] { return ostrel::FavouritesFile::read (file) == std::vector<juce::String> { "Slow Evolve", "Funk Wah" }; }, 10000));
    session.reset();

    const auto fresh = juce::File::createTempFile ("ostrel-web-storage");
    std::map<std::string, std::string> previous;
    for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME" })
    {
        if (const char* v = std::getenv (name))
            previous[name] = v;
        const auto dir = fresh.getChildFile (name);
        dir.createDirectory();
        ::setenv (name, dir.getFullPathName().toRawUTF8(), 1);
    }

    session = std::make_unique<EditorWindow> (*processor);
    const bool ready = session->waitForUiReady() && session->waitTicks (2);
    for (const char* name : { "XDG_DATA_HOME", "XDG_CACHE_HOME" })
    {
        if (previous.count (name) != 0)
            ::setenv (name, previous[name].c_str(), 1);
        else
            ::unsetenv (name);
    }
    ASSERT_TRUE (ready);
    EXPECT_TRUE (pumpUntil ([&] { return shownStars() == "Slow Evolve|Funk Wah"; }, 10000)) << shownStars();

    session.reset();
    EXPECT_TRUE (noChildrenLeft (15000)) << describe (childProcesses());
    fresh.deleteRecursively();
    session = std::make_unique<EditorWindow> (*processor);
    ASSERT_TRUE (session->waitForUiReady());
}

TEST_F (EditorInWebView, ClosingLeavesNoHelperAndReopeningWorks)
{
    ASSERT_NE (session, nullptr);
    EXPECT_FALSE (childProcesses().empty()) << "the web view runs in a helper process";

    session.reset();
    EXPECT_TRUE (noChildrenLeft (15000)) << describe (childProcesses());
    stopLeftoverChildren();

    setPlain ("resonance", 4.2f);
    session = std::make_unique<EditorWindow> (*processor);
    ASSERT_TRUE (session->waitForUiReady());
    ASSERT_TRUE (session->waitTicks (2));
    expectPageMatchesProcessor (session->pageValues());

    session.reset();
    EXPECT_TRUE (noChildrenLeft (15000)) << describe (childProcesses());
    stopLeftoverChildren();
}

TEST_F (EditorInWebView, ClosingBeforeTheDeferredStartIsHarmless)
{
    {
        EditorWindow quick (*processor);
        ASSERT_NE (quick.editor->getWebBrowserForTesting(), nullptr);
    }   // closed before the message loop ran the queued start

    pumpFor (500);
    EXPECT_TRUE (noChildrenLeft (15000)) << describe (childProcesses());
    stopLeftoverChildren();
}

//==============================================================================
// Run with the audit module that hides the unversioned (-dev) library names.
TEST (RuntimeOnlyLibraries, PanelLoadsWithTheUnversionedNamesHidden)
{
    const auto* log = std::getenv ("OSTREL_SONAME_LOG");
    ASSERT_TRUE (log != nullptr && *log != '\0') << "run with LD_AUDIT and OSTREL_SONAME_LOG";
    juce::File (log).deleteFile();

    // The names the unpatched framework asks for are not found here, although
    // the -dev links are installed on this machine.
    for (const char* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so",
                              "libgtk-3.so", "libglib-2.0.so" })
    {
        ASSERT_TRUE (juce::File ("/usr/lib/x86_64-linux-gnu").getChildFile (name).exists()
                     || juce::File ("/usr/lib").getChildFile (name).exists()) << name << " is not installed, the check would prove nothing";
        void* handle = dlopen (name, RTLD_LAZY | RTLD_LOCAL);
        EXPECT_EQ (handle, nullptr) << name << " is still visible";
        if (handle != nullptr)
            dlclose (handle);
    }

    OstrelKDV7Processor processor;
    {
        EditorWindow window (processor);
        ASSERT_TRUE (window.waitForUiReady()) << "no page without the unversioned names";
        ASSERT_TRUE (window.waitTicks (2));
        EXPECT_NEAR ((double) window.pageValues()["range"], 500.0, 1e-3);
    }
    EXPECT_TRUE (noChildrenLeft (15000));
    stopLeftoverChildren();

    const auto lines = juce::StringArray::fromLines (juce::File (log).loadFileAsString());
    for (const char* versioned : { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0", "libgtk-3.so.0" })
    {
        bool asked = false;
        for (const auto& line : lines)
            asked = asked || line.endsWith (juce::String (" asked ") + versioned);
        EXPECT_TRUE (asked) << versioned << " was never asked for";
    }
}

//==============================================================================
int main (int argc, char** argv)
{
    // The web view's helper re-runs this program with this argument.
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    // Makes the framework start that helper by re-running this program, as a
    // standalone application would; a plug-in's helper loads the plug-in instead.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    prctl (PR_SET_CHILD_SUBREAPER, 1);

    // Never the user's preset file.
    const auto home = juce::File::createTempFile ("ostrel-editor-home");
    home.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);

    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();   // opens the display, installs the framework's handlers
        XSetErrorHandler (nonFatalXError);

        result = RUN_ALL_TESTS();
        std::cout << "X errors seen (non-fatal): " << xErrorCount << std::endl;
    }

    stopLeftoverChildren();
    home.deleteRecursively();
    return result;
}

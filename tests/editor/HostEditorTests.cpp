// The plug-in's window through the built VST3 (and LV2), opened the way a host opens
// it: the page must show up, and closing the window must take the web view's
// helper process with it, every time.
//
// Brings its own Xvfb and stops exactly that server. The process becomes a
// child subreaper, so a helper that outlives its editor is re-parented here
// and shows up among this process's children.

#include <gtest/gtest.h>

#include "ChildProcesses.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "presets/EditorSizeFile.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace
{
using ostrel::testprocess::childProcesses;
using ostrel::testprocess::installNonFatalXErrorHandler;

using ostrel::testprocess::nowMs;
using ostrel::testprocess::pumpUntil;

juce::String commandLineOf (pid_t pid)
{
    juce::MemoryBlock data;
    juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (data);
    for (size_t i = 0; i < data.getSize(); ++i)
        if (data[i] == 0)
            data[i] = ' ';
    return data.toString();
}

bool noChildrenLeft (double timeoutMs, pid_t except)
{
    return pumpUntil ([except]
    {
        while (waitpid (-1, nullptr, WNOHANG) > 0) {}
        for (auto pid : childProcesses())
            if (pid != except)
                return false;
        return true;
    }, timeoutMs);
}

// A private X server for this test only.
struct PrivateXServer
{
    PrivateXServer()
    {
        // The first display number nobody holds a lock for.
        for (int number = 91; number < 200 && pid <= 0; ++number)
        {
            if (juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;

            const auto name = ":" + juce::String (number);
            pid = fork();
            if (pid == 0)
            {
                execlp ("Xvfb", "Xvfb", name.toRawUTF8(), "-screen", "0", "1280x720x24",
                        "-nolisten", "tcp", "-noreset", (char*) nullptr);
                _exit (127);
            }

            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));
            for (int i = 0; i < 200 && ! socket.exists(); ++i)
            {
                if (waitpid (pid, nullptr, WNOHANG) == pid)
                {
                    pid = -1;   // lost the race for this number; try the next
                    break;
                }
                juce::Thread::sleep (25);
            }

            if (pid > 0 && socket.exists())
            {
                display = name;
                ::setenv ("DISPLAY", display.toRawUTF8(), 1);
            }
        }
    }

    ~PrivateXServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    juce::String display;
};

juce::File artefactDir()
{
    auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getChildFile ("test-artefacts/host-editor");
    dir.createDirectory();
    return dir;
}

// Number of distinct colours in the editor's area of a screenshot.
size_t coloursInEditorArea (const juce::File& shot)
{
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    std::set<juce::uint32> colours;
    if (image.isValid())
        for (int y = 5; y < 505; y += 7)
            for (int x = 5; x < 1095; x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

bool screenshot (const juce::File& file)
{
    juce::ChildProcess import;
    file.deleteFile();
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return false;
    pumpUntil ([&] { return ! import.isRunning(); }, 30000);
    return import.getExitCode() == 0 && file.existsAsFile();
}
// The web view helper the editor started, once there is one; 0 after the timeout.
pid_t waitForHelper (pid_t xserver)
{
    pid_t helper = 0;
    pumpUntil ([&]
    {
        for (auto pid : childProcesses())
            if (pid != xserver && commandLineOf (pid).contains ("juce_gtkWebkitMain"))
                helper = pid;
        return helper != 0;
    }, 20000);
    return helper;
}

// How many colours the editor's area shows once the page is drawn (screenshots into `shot`).
size_t waitForPage (const juce::File& shot)
{
    size_t colours = 0;
    pumpUntil ([&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        colours = screenshot (shot) ? coloursInEditorArea (shot) : 0;
        return colours > 50;
    }, 30000);
    return colours;
}

// Anything still here was started by the test: stop it by its PID.
void stopChildrenExcept (pid_t xserver)
{
    for (auto pid : childProcesses())
    {
        if (pid == xserver)
            continue;
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}
} // namespace

namespace
{
// The user's default window size, cleared for the test and put back as it was when it ends: a run
// killed mid-test must not leave a size behind that the next test would open at.
struct KeepDefaultSize
{
    juce::File file;
    bool existed = false;
    juce::String text;

    explicit KeepDefaultSize (juce::File f) : file (std::move (f)), existed (file.existsAsFile()), text (file.loadFileAsString())
    {
        file.deleteFile();
    }
    ~KeepDefaultSize()
    {
        if (existed)
            file.replaceWithText (text);
        else
            file.deleteFile();
    }
};
} // namespace

TEST (HostEditor, OpensShowsThePageAndClosesAndReopensWithoutLeftovers)
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    const KeepDefaultSize keep (ostrel::EditorSizeFile::getDefaultFile());
    PrivateXServer xserver;
    ASSERT_FALSE (xserver.display.isEmpty()) << "could not start Xvfb";

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();
        installNonFatalXErrorHandler();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, OSTREL_VST3_BUNDLE);
        ASSERT_EQ (types.size(), 1);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->hasEditor());

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE ("opening " + juce::String (round + 1));

            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), 1100);
            EXPECT_EQ (editor->getHeight(), 510);

            juce::Component window;
            window.setSize (editor->getWidth(), editor->getHeight());
            window.addAndMakeVisible (*editor);
            window.addToDesktop (0);
            window.setTopLeftPosition ({ 0, 0 });
            window.setVisible (true);

            // The plug-in starts its web view helper: the embedded helper
            // program loading this very bundle.
            const pid_t helper = waitForHelper (xserver.pid);
            ASSERT_NE (helper, 0) << "no web view helper started; children: " << [&]
            {
                juce::StringArray all;
                for (auto pid : childProcesses())
                    all.add (commandLineOf (pid));
                return all.joinIntoString (" | ");
            }() << "; editor children " << editor->getNumChildComponents();
            EXPECT_TRUE (commandLineOf (helper).contains ("Ostrel Wendle.vst3")) << commandLineOf (helper);

            // The page, served from the bundle's memory, gets drawn.
            const auto shot = artefactDir().getChildFile ("host-editor-" + juce::String (round + 1) + ".png");
            EXPECT_GT (waitForPage (shot), 50u) << "the page did not show; see " << shot.getFullPathName();

            editor.reset();
            window.removeFromDesktop();

            EXPECT_TRUE (noChildrenLeft (15000, xserver.pid)) << "helper left behind: " << commandLineOf (helper);
        }

        plugin.reset();
    }

    stopChildrenExcept (xserver.pid);
}

// The same panel as the LV2 bundle's UI, embedded by the framework's LV2 host:
// it opens at its size, shows the page through a web view helper started from
// the bundle, and closing it takes the helper along.
TEST (HostEditor, TheLv2UiShowsThePageAndClosesWithoutLeftovers)
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    const KeepDefaultSize keep (ostrel::EditorSizeFile::getDefaultFile());
    PrivateXServer xserver;
    ASSERT_FALSE (xserver.display.isEmpty()) << "could not start Xvfb";

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();
        installNonFatalXErrorHandler();

        juce::LV2PluginFormat format;
        const juce::File bundle (OSTREL_LV2_BUNDLE);
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, "urn:ostrel:wendle");
        ASSERT_EQ (types.size(), 1);

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::Component window;
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setTopLeftPosition ({ 0, 0 });
        window.setVisible (true);

        const pid_t helper = waitForHelper (xserver.pid);
        ASSERT_NE (helper, 0) << "no web view helper started";
        EXPECT_TRUE (commandLineOf (helper).contains ("Ostrel Wendle.lv2")) << commandLineOf (helper);

        // The plug-in's UI asks the host for its size once it is up.
        EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 1100 && editor->getHeight() == 510; }, 10000))
            << editor->getWidth() << " x " << editor->getHeight();

        const auto shot = artefactDir().getChildFile ("host-editor-lv2.png");
        EXPECT_GT (waitForPage (shot), 50u) << "the page did not show; see " << shot.getFullPathName();

        editor.reset();
        window.removeFromDesktop();
        EXPECT_TRUE (noChildrenLeft (15000, xserver.pid)) << "helper left behind: " << commandLineOf (helper);
        plugin.reset();
    }

    stopChildrenExcept (xserver.pid);
}

namespace
{
// The plug-in's own chunk inside a host's state block.
std::unique_ptr<juce::XmlElement> pluginChunkOf (const juce::MemoryBlock& hostBlock)
{
    const auto hostState = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());
    auto* component = hostState != nullptr ? hostState->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

juce::MemoryBlock withPluginChunk (const juce::MemoryBlock& hostBlock, const juce::XmlElement& chunk)
{
    auto hostState = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());
    juce::MemoryBlock inner, outer;
    juce::AudioProcessor::copyXmlToBinary (chunk, inner);
    auto* component = hostState->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (inner.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*hostState, outer);
    return outer;
}

} // namespace

TEST (HostEditor, TheHostResizesTheWindowAtItsAspectAndAProjectReopensAtItsSize)
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    PrivateXServer xserver;
    ASSERT_FALSE (xserver.display.isEmpty()) << "could not start Xvfb";

    const KeepDefaultSize keep (ostrel::EditorSizeFile::getDefaultFile());

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();
        installNonFatalXErrorHandler();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, OSTREL_VST3_BUNDLE);
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;

        juce::MemoryBlock project;
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), 1100);
            EXPECT_TRUE (editor->isResizable()) << "the plug-in lets the host resize its window";

            juce::Component window;
            window.setSize (editor->getWidth(), editor->getHeight());
            window.addAndMakeVisible (*editor);
            window.addToDesktop (0);
            window.setTopLeftPosition ({ 0, 0 });
            window.setVisible (true);
            pumpUntil ([] { return false; }, 500);

            // An odd size from the host's handle: the plug-in's constraint keeps the panel's aspect.
            editor->setSize (1700, 700);
            pumpUntil ([] { return false; }, 300);
            const double aspect = (double) editor->getWidth() / editor->getHeight();
            EXPECT_NEAR (aspect, 1100.0 / 510.0, 0.01) << editor->getWidth() << " x " << editor->getHeight();
            EXPECT_LE (editor->getWidth(), 1700);

            // Past the largest size the window stops there.
            editor->setSize (3000, 1391);
            pumpUntil ([] { return false; }, 300);
            EXPECT_EQ (editor->getWidth(), 2200);
            EXPECT_EQ (editor->getHeight(), 1020);

            editor->setSize (1650, 765);
            pumpUntil ([] { return false; }, 300);
            EXPECT_EQ (editor->getWidth(), 1650);
            EXPECT_EQ (editor->getHeight(), 765);

            plugin->getStateInformation (project);
            editor.reset();
            window.removeFromDesktop();
            EXPECT_TRUE (noChildrenLeft (15000, xserver.pid));
        }

        const auto chunk = pluginChunkOf (project);
        ASSERT_NE (chunk, nullptr);
        EXPECT_EQ (chunk->getStringAttribute ("editorSizePercent"), "150");
        EXPECT_EQ (chunk->getStringAttribute ("currentPresetName"), "Default") << "the rest of the state as before";

        // The size set with the host's handle is the user's default once the window has closed.
        EXPECT_EQ (ostrel::EditorSizeFile::read (keep.file), std::optional<int> (150)) << keep.file.getFullPathName();
        keep.file.deleteFile();

        // A project reopens at its size; an older project, without one, at 100 %.
        auto older = std::make_unique<juce::XmlElement> (*chunk);
        older->removeAttribute ("editorSizePercent");
        const std::pair<juce::MemoryBlock, int> projects[] = { { project, 1650 }, { withPluginChunk (project, *older), 1100 } };
        for (const auto& [block, width] : projects)
        {
            auto reopened = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
            ASSERT_NE (reopened, nullptr) << error;
            reopened->setStateInformation (block.getData(), (int) block.getSize());
            std::unique_ptr<juce::AudioProcessorEditor> editor (reopened->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_EQ (editor->getWidth(), width);
            EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1100.0 / 510.0, 0.01);
        }

        plugin.reset();
    }

    stopChildrenExcept (xserver.pid);
}

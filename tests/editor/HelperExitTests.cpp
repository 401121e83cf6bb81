// A host that dies without closing the plug-in's window (a crash, a kill) must
// take the web view's helper with it, and leave no helper program behind in
// the temporary folder. The standalone application and a plug-in host are
// each started in a child process, the page is let to show, the child is
// killed with SIGKILL while the X server stays up, and after 3 s nothing of it
// may remain.
//
// Run through run-under-xvfb.sh. This process is a child subreaper: whatever
// the killed process leaves running is re-parented here, is seen, and is
// stopped by its PID at the end.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

extern char** environ;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

bool waitUntil (const std::function<bool()>& done, double timeoutMs)
{
    const auto end = nowMs() + timeoutMs;
    while (! done())
    {
        if (nowMs() > end)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

pid_t parentOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string content ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = content.rfind (')');
    char state = 0;
    int ppid = 0;
    if (close == std::string::npos || std::sscanf (content.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z')
        return 0;
    return (pid_t) ppid;
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> result;
    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
            if (const auto pid = (pid_t) std::atoi (entry->d_name); pid > 0)
                result.push_back (pid);
        closedir (dir);
    }
    return result;
}

// Living (not zombie) processes below the given one, at any depth.
std::vector<pid_t> descendantsOf (pid_t root)
{
    std::vector<pid_t> found { root }, result;
    for (bool grew = true; grew;)
    {
        grew = false;
        for (auto pid : allProcesses())
        {
            const auto parent = parentOf (pid);
            if (parent != 0 && std::find (found.begin(), found.end(), parent) != found.end()
                && std::find (found.begin(), found.end(), pid) == found.end())
            {
                found.push_back (pid);
                result.push_back (pid);
                grew = true;
            }
        }
    }
    return result;
}

juce::String commandLineOf (pid_t pid)
{
    juce::MemoryBlock data;
    juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (data);
    for (size_t i = 0; i < data.getSize(); ++i)
        if (data[i] == 0)
            data[i] = ' ';
    return data.toString().trim();
}

juce::String describe (const std::vector<pid_t>& pids)
{
    juce::StringArray lines;
    for (auto pid : pids)
        lines.add (juce::String (pid) + " " + commandLineOf (pid));
    return lines.joinIntoString ("; ");
}

// Reaps what has exited and reports what is still running under this process.
std::vector<pid_t> survivors()
{
    while (waitpid (-1, nullptr, WNOHANG) > 0) {}
    return descendantsOf (getpid());
}

void stopSurvivors()
{
    for (auto pid : survivors())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

juce::File artefactDir()
{
    auto dir = juce::File (OSTREL_ARTEFACT_DIR);
    dir.createDirectory();
    return dir;
}

// Distinct colours on the whole screen: the drawn page has many, an empty
// screen or a window without its page very few.
size_t coloursOnScreen (const juce::File& shot)
{
    juce::ChildProcess import;
    shot.deleteFile();
    if (! import.start (juce::StringArray { "import", "-window", "root", shot.getFullPathName() }))
        return 0;
    import.waitForProcessToFinish (30000);
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    std::set<juce::uint32> colours;
    if (image.isValid())
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
    return colours.size();
}

pid_t start (const juce::StringArray& command, const std::map<juce::String, juce::String>& extraEnvironment)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String entry (*e);
        if (extraEnvironment.count (entry.upToFirstOccurrenceOf ("=", false, false)) == 0)
            env.push_back (*e);
    }
    for (const auto& [name, value] : extraEnvironment)
        env.push_back ((name + "=" + value).toStdString());

    std::vector<std::string> args;
    for (const auto& a : command)
        args.push_back (a.toStdString());

    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back (a.data());
    for (auto& e : env)  envp.push_back (e.data());
    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto pid = fork();
    if (pid == 0)
    {
        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }
    return pid;
}

juce::File selfPath() { return juce::File::getSpecialLocation (juce::File::currentExecutableFile); }

struct HostKind
{
    const char* name;
    std::function<juce::StringArray()> command;
    bool helperRunsFromTemporaryFile;
};

const HostKind hostKinds[] = {
    { "standalone", [] { return juce::StringArray { OSTREL_STANDALONE_APP }; }, false },
    { "plug-in host", [] { return juce::StringArray { selfPath().getFullPathName(), "--host-plugin-editor" }; }, true },
};

class HelperExit : public ::testing::TestWithParam<HostKind>
{
protected:
    void SetUp() override
    {
        // Folders of this run only, so what is found in them afterwards is ours.
        scratch = artefactDir().getChildFile (juce::String ("run-") + juce::String (getpid()));
        scratch.deleteRecursively();
        for (auto* name : { "tmp", "data", "cache" })
            scratch.getChildFile (name).createDirectory();
    }

    void TearDown() override
    {
        stopSurvivors();
        scratch.deleteRecursively();
    }

    std::map<juce::String, juce::String> environment() const
    {
        return { { "TMPDIR", scratch.getChildFile ("tmp").getFullPathName() },
                 { "XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName() },
                 { "XDG_CACHE_HOME", scratch.getChildFile ("cache").getFullPathName() } };
    }

    juce::Array<juce::File> helperProgramsLeft() const
    {
        return scratch.getChildFile ("tmp").findChildFiles (juce::File::findFilesAndDirectories, false, "*juce_linux_subprocess*");
    }

    juce::StringArray folderNames (const char* which) const
    {
        juce::StringArray names;
        for (const auto& f : scratch.getChildFile (which).findChildFiles (juce::File::findDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // Starts the host, waits for its page to show, and kills it. Returns the
    // host's helper and everything else it had started, as they were just before.
    std::vector<pid_t> openThenKill (const HostKind& kind, int round)
    {
        const auto host = start (kind.command(), environment());
        EXPECT_GT (host, 0);
        if (host <= 0)
            return {};

        pid_t helper = 0;
        EXPECT_TRUE (waitUntil ([&]
        {
            for (auto pid : descendantsOf (host))
                if (commandLineOf (pid).contains ("--juce-gtkwebkitfork-child"))
                    helper = pid;
            return helper != 0;
        }, 60000)) << "no web view helper; below the host: " << describe (descendantsOf (host));

        if (helper != 0 && kind.helperRunsFromTemporaryFile)
            EXPECT_TRUE (commandLineOf (helper).startsWith (scratch.getChildFile ("tmp").getFullPathName()))
                << "the helper was not started from this run's temporary folder: " << commandLineOf (helper);

        const auto shot = artefactDir().getChildFile (juce::String ("helper-exit-") + kind.name + "-" + juce::String (round) + ".png");
        size_t colours = 0;
        EXPECT_TRUE (waitUntil ([&] { return (colours = coloursOnScreen (shot)) > 50; }, 60000))
            << "the page never showed (" << colours << " colours); see " << shot.getFullPathName();

        const auto before = descendantsOf (host);
        kill (host, SIGKILL);
        waitpid (host, nullptr, 0);
        return before;
    }

    juce::File scratch;
};
} // namespace

TEST_P (HelperExit, KillingTheHostTakesTheHelperAndLeavesNoHelperProgram)
{
    const auto& kind = GetParam();
    const auto left = openThenKill (kind, 1);
    ASSERT_FALSE (left.empty());

    juce::Thread::sleep (3000);
    const auto remaining = survivors();
    EXPECT_TRUE (remaining.empty()) << "still running 3 s after the host was killed: " << describe (remaining)
                                    << "; the host had started: " << describe (left);

    const auto programs = helperProgramsLeft();
    EXPECT_TRUE (programs.isEmpty()) << "left in the temporary folder: " << programs.getFirst().getFullPathName();
}

// Each opening is a new helper; the web engine's storage and cache must not
// get a new folder each time, but one named after the plug-in or application.
TEST_P (HelperExit, EveryOpeningUsesTheSameWebDataFolders)
{
    const auto& kind = GetParam();
    openThenKill (kind, 1);
    waitUntil ([] { return survivors().empty(); }, 5000);
    const auto dataAfterFirst = folderNames ("data");
    const auto cacheAfterFirst = folderNames ("cache");

    openThenKill (kind, 2);
    waitUntil ([] { return survivors().empty(); }, 5000);

    EXPECT_EQ (folderNames ("data").joinIntoString (", "), dataAfterFirst.joinIntoString (", "));
    EXPECT_EQ (folderNames ("cache").joinIntoString (", "), cacheAfterFirst.joinIntoString (", "));
    auto all = folderNames ("data");
    all.addArray (folderNames ("cache"));
    for (const auto& name : all)
        EXPECT_FALSE (name.contains ("juce_linux_subprocess")) << name;
}

INSTANTIATE_TEST_SUITE_P (Hosts, HelperExit, ::testing::ValuesIn (hostKinds),
                          [] (const auto& info) { return juce::String (info.param.name).removeCharacters (" -").toStdString(); });

//==============================================================================
namespace
{
int nonFatalXError (void*, void*) { return 0; }

// What a plug-in host does when the user opens the plug-in's window; then it
// just runs until it is killed.
int hostPluginEditor()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::Desktop::getInstance().getDisplays();

    // The hosted framework installs no X error handler of its own.
    using Handler = int (*) (void*, void*);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            set (&nonFatalXError);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, OSTREL_VST3_BUNDLE);
    if (types.size() != 1)
        return 2;

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
        return 3;

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
        return 4;

    juce::Component window;
    window.setSize (editor->getWidth(), editor->getHeight());
    window.addAndMakeVisible (*editor);
    window.addToDesktop (0);
    window.setTopLeftPosition ({ 0, 0 });
    window.setVisible (true);

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && juce::String (argv[1]) == "--host-plugin-editor")
        return hostPluginEditor();

    prctl (PR_SET_CHILD_SUBREAPER, 1);
    ::testing::InitGoogleTest (&argc, argv);
    const auto result = RUN_ALL_TESTS();
    stopSurvivors();
    return result;
}

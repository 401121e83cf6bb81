#pragma once

// What the test programs that open editors share: finding the processes they
// started (web view helpers, X servers) to check and stop them by PID, an X
// error handler for a hosted plug-in's framework, which installs none itself,
// running the message loop until something has happened, and a picture of the
// X screen.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace ostrel::testprocess
{
// The direct children of this process.
inline std::vector<pid_t> childProcesses()
{
    std::vector<pid_t> result;
    const auto self = getpid();

    if (auto* dir = opendir ("/proc"))
    {
        while (auto* entry = readdir (dir))
        {
            const auto pid = (pid_t) std::atoi (entry->d_name);
            if (pid <= 0)
                continue;

            std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
            std::string content ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            const auto close = content.rfind (')');
            char state = 0;
            int ppid = 0;
            if (close != std::string::npos
                && std::sscanf (content.c_str() + close + 1, " %c %d", &state, &ppid) == 2
                && ppid == self)
                result.push_back (pid);
        }
        closedir (dir);
    }
    return result;
}

inline int nonFatalXError (void*, void*) { return 0; }

// Without it an X error about an embedded window would end the test.
inline void installNonFatalXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            set (&nonFatalXError);
}

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Runs the message loop until done() holds (true) or the time is up (false).
inline bool pumpUntil (const std::function<bool()>& done, double timeoutMs)
{
    const auto end = nowMs() + timeoutMs;
    while (! done())
    {
        if (nowMs() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

// The whole X screen as a picture, saved to file (an artefact to look at
// afterwards); an invalid image when the capture fails.
inline juce::Image screenshotOfScreen (const juce::File& file)
{
    file.deleteFile();

    juce::ChildProcess import;
    if (! import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
        return {};
    if (! pumpUntil ([&] { return ! import.isRunning(); }, 30000) || import.getExitCode() != 0)
        return {};
    std::cout << "[ artefact ] " << file.getFullPathName() << std::endl;
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace ostrel::testprocess

// The built VST3 as a busy host drives it: blocks on an audio thread (now and
// then through the host's bypass), every parameter automated from a second
// thread, and on the message thread the state saved and restored while the
// editor opens and closes. Built with ThreadSanitizer (make tsan) this shows
// any data race between them; in every build the sound stays finite and the
// last restore is exact.
//
// Needs a display (run it under tests/editor/run-under-xvfb.sh). The process
// becomes a child subreaper, so a web-view helper that outlives its editor is
// re-parented here and is stopped by its PID at the end.

#include <gtest/gtest.h>

#include "../editor/ChildProcesses.h"

#include "host/HostRig.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
using ostrel::testprocess::childProcesses;
using ostrel::testprocess::installNonFatalXErrorHandler;

constexpr double rate = 48000.0;
constexpr int block = 256;

void pump (double ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

} // namespace

TEST (HostThreads, AutomationStateAndTheEditorWhileBlocksAreProcessed)
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs a display: run it under tests/editor/run-under-xvfb.sh";
    // The folders the test's environment points into the build tree.
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        if (const char* path = std::getenv (name))
            juce::File (path).createDirectory();

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        juce::Desktop::getInstance().getDisplays();
        installNonFatalXErrorHandler();

        auto plugin = ostrel::hosttest::loadPlugin (rate, block);
        ASSERT_NE (plugin, nullptr);
        auto& inst = plugin->instance();
        ASSERT_TRUE (plugin->setPlain ("cabinet", 2.0f));
        inst.prepareToPlay (rate, block);

        std::atomic<bool> stop { false };
        std::atomic<int> blocksDone { 0 }, automationRounds { 0 };
        std::atomic<bool> allFinite { true };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            long long t = 0;
            for (int b = 0; ! stop.load(); ++b)
            {
                for (int i = 0; i < block; ++i, ++t)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (0.013 * (double) t + ch));
                if ((b / 40) % 5 == 4)
                    inst.processBlockBypassed (buffer, midi);
                else
                    inst.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            allFinite = false;
                blocksDone = b + 1;
                // About real time, so the other threads get their share.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        std::thread automation ([&]
        {
            juce::Random random (15);
            while (! stop.load())
            {
                for (const auto& spec : ostrel::parameterTable)
                    if (auto* parameter = plugin->parameter (spec.id))
                        parameter->setValueNotifyingHost (random.nextFloat());
                ++automationRounds;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        // The message thread: state saves and restores while the editor opens and closes.
        juce::MemoryBlock saved;
        int openings = 0;
        for (; openings < 3; ++openings)
        {
            SCOPED_TRACE ("opening " + juce::String (openings + 1));
            std::unique_ptr<juce::AudioProcessorEditor> editor (inst.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            juce::Component window;
            window.setSize (editor->getWidth(), editor->getHeight());
            window.addAndMakeVisible (*editor);
            window.addToDesktop (0);
            window.setVisible (true);

            for (int round = 0; round < 10; ++round)
            {
                pump (100);
                inst.getStateInformation (saved);
                inst.setStateInformation (saved.getData(), (int) saved.getSize());
            }

            editor.reset();
            window.removeFromDesktop();
            pump (200);
        }

        stop = true;
        audio.join();
        automation.join();

        EXPECT_TRUE (allFinite.load());
        EXPECT_GT (blocksDone.load(), 100) << "the audio thread hardly ran";
        EXPECT_GT (automationRounds.load(), 100) << "the automation thread hardly ran";

        // A restore is exact, even over values off the parameters' steps such
        // as the automation leaves (0.3 puts both switches between their states,
        // on the side of the saved one).
        for (const auto& spec : ostrel::parameterTable)
            plugin->parameter (spec.id)->setValueNotifyingHost (0.0f);
        inst.getStateInformation (saved);
        auto reference = ostrel::hosttest::loadPlugin (rate, block);
        ASSERT_NE (reference, nullptr);
        reference->instance().setStateInformation (saved.getData(), (int) saved.getSize());
        for (const auto& spec : ostrel::parameterTable)
            plugin->parameter (spec.id)->setValueNotifyingHost (0.3f);
        inst.setStateInformation (saved.getData(), (int) saved.getSize());
        for (const auto& spec : ostrel::parameterTable)
            EXPECT_EQ (plugin->parameter (spec.id)->getValue(), reference->parameter (spec.id)->getValue()) << spec.id;

        inst.releaseResources();
        reference.reset();
        plugin.reset();
        pump (200);
    }

    // Anything still here was started by this test: stop it by its PID.
    for (auto pid : childProcesses())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

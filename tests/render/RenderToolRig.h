/*
 * Runs the render tool as a separate process from a fresh temporary folder per test and collects
 * its exit status, crash state, peak memory and both output streams. SetUp empties and creates the
 * folder, and TearDown removes it. run spawns the tool with its stdout and stderr sent to files in
 * that folder and reads them back once the tool ends. render wraps run for the expected-success
 * case and parses the latency the tool prints. writeNoise and readWav write and read the stereo
 * WAV files at the fixed rate.
 */
#pragma once

// The render tool run as a separate process, the way make demo and a user run
// it, in a fresh folder per test.

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the tool inherits the test's environment.
extern char** environ;

namespace ostrel::rendertest
{
constexpr double rate = 48000.0;

struct ToolRun
{
    int exitCode = -1; // -1 when it did not exit normally
    bool crashed = false;
    // Filled from ru_maxrss of the reaped child, so it covers the tool's process and not this test
    // process.
    long peakRssKb = 0; // the tool's own peak resident memory
    juce::String out, err;
};

class RenderTool : public ::testing::Test
{
protected:
    juce::File dir;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep concurrent test processes and different tests out of
        // each other's folders, and the delete clears anything left by an earlier run that crashed
        // before TearDown.
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("wendle-render-test-" + juce::String (getpid()) + "-" + info->name());
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory().wasOk());
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    // Runs the tool with its output streams in files, so a crash shows as a signal, not an exit code.
    ToolRun run (const juce::StringArray& args) const
    {
        // posix_spawn, unlike posix_spawnp, does no PATH search, so this first word must be a
        // usable path to the tool.
        std::vector<std::string> words { OSTREL_RENDER_TOOL };
        for (const auto& a : args)
            words.push_back (a.toStdString());
        // The pointers point into the strings held by words, which must stay alive and unchanged
        // until posix_spawn returns; the trailing null ends the argument list as exec requires.
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        const auto outPath = file ("stdout.txt").getFullPathName().toStdString();
        const auto errPath = file ("stderr.txt").getFullPathName().toStdString();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // Descriptors 1 and 2 are opened in the child before the tool starts, truncating the
        // files, so each run's streams replace the previous run's.
        posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        ToolRun result;
        // When the spawn fails, the result keeps exitCode -1 and crashed false, so callers'
        // exit-code checks fail.
        if (spawned != 0)
            return result;
        int status = 0;
        rusage usage {};
        // Blocks until the child ends, reaping it and filling its resource usage in one call.
        wait4 (pid, &status, 0, &usage);
        result.peakRssKb = usage.ru_maxrss;
        result.crashed = WIFSIGNALED (status);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = file ("stdout.txt").loadFileAsString();
        result.err = file ("stderr.txt").loadFileAsString();
        return result;
    }

    // A successful render: exit 0, and the latency it compensated.
    int render (const juce::StringArray& args) const
    {
        const auto r = run (args);
        EXPECT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.err;
        EXPECT_FALSE (r.crashed);
        // The text after the first "latency: " is parsed by getIntValue for its leading integer,
        // so "latency: 128 samples" gives 128; without the marker the empty string gives 0 after
        // the failed expectation.
        const auto line = r.out.fromFirstOccurrenceOf ("latency: ", false, false);
        EXPECT_TRUE (line.isNotEmpty()) << r.out;
        return line.getIntValue();
    }

    juce::File writeNoise (const juce::String& name, double seconds) const
    {
        // The fixed seed makes the noise identical on every call, with samples within ±0.3.
        juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

        const auto f = file (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return f;
    }

    static juce::AudioBuffer<float> readWav (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        // The final true lets the reader delete the stream even when opening fails; on failure the
        // returned buffer stays empty.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        juce::AudioBuffer<float> audio;
        EXPECT_NE (reader, nullptr) << f.getFullPathName();
        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }
        return audio;
    }
};

} // namespace ostrel::rendertest

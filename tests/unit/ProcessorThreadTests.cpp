// One processor driven from several threads at once, as hosts do: blocks on an
// audio thread (now and then through the host's bypass), every parameter
// automated from a second thread, the state saved and restored and presets
// loaded from a third, and the message thread running the framework's timers
// meanwhile. Built with ThreadSanitizer (make tsan) this shows any data race
// between them; in every build the sound stays finite and a restore made once
// the threads are done leaves each parameter exactly at the stored value.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "unit/ProcessorTestRig.h"

using namespace ostrel;
using namespace ostrel::test;

TEST (ProcessorThreads, AutomationStateAndPresetLoadsWhileBlocksAreProcessed)
{
    constexpr int block = 256;
    constexpr int blocksToRun = 1500;
    ProcessorRig rig (48000.0, block);
    rig.set ("cabinet", 2.0f);
    rig.set ("cabinet2mic", 1.0f);
    rig.prepare();
    auto& processor = *rig.processor;

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> allFinite { true };
    std::atomic<int> automationRounds { 0 }, stateRounds { 0 };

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
            // Every fifth stretch of forty blocks the host bypasses the plug-in.
            if ((b / 40) % 5 == 4)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;
            blocksDone = b + 1;
        }
    });

    std::thread automation ([&]
    {
        juce::Random random (15);
        while (! stop.load())
        {
            for (const auto& spec : parameterTable)
            {
                auto* parameter = processor.getValueTreeState().getParameter (spec.id);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                parameter->endChangeGesture();
            }
            ++automationRounds;
            std::this_thread::yield();
        }
    });

    std::thread state ([&]
    {
        juce::MemoryBlock saved;
        for (int round = 0; ! stop.load(); ++round)
        {
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            processor.getPresetManager().stepPreset (round % 3 != 0);
            ++stateRounds;
        }
    });

    // The message thread runs the parameter state's timer meanwhile. The blocks go on until the
    // other threads have had their turns too, however the scheduler shares a loaded machine
    // (bounded, so a thread that never runs fails below instead of hanging).
    const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
    while ((blocksDone.load() < blocksToRun || automationRounds.load() <= 10 || stateRounds.load() <= 10)
           && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    stop = true;
    audio.join();
    automation.join();
    state.join();

    EXPECT_TRUE (allFinite.load());
    // Each thread really ran alongside the blocks.
    EXPECT_GT (automationRounds.load(), 10);
    EXPECT_GT (stateRounds.load(), 10);

    // A restore is exact, even over values off the parameters' steps such as
    // the automation left (0.3 puts both switches between their states).
    ProcessorRig reference (48000.0, block);
    juce::MemoryBlock saved;
    reference.processor->getPresetManager().loadPresetByName ("Stereo Funk", true);
    reference.processor->getStateInformation (saved);
    for (const auto& spec : parameterTable)
        processor.getValueTreeState().getParameter (spec.id)->setValueNotifyingHost (0.3f);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto& spec : parameterTable)
        EXPECT_EQ (processor.getValueTreeState().getParameter (spec.id)->getValue(),
                   reference.processor->getValueTreeState().getParameter (spec.id)->getValue()) << spec.id;
}

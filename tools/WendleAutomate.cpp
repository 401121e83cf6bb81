// wendle-automate: the built plug-in's window in a small host that plays audio
// and automates knobs, for measuring what the open editor costs meanwhile.
//
//   wendle-automate [--plugin PATH] [--knobs range,mix] [--seconds N] [--silent]
//
// Audio: stereo noise peaking at -12 dBFS in 512-sample blocks at 48 kHz, processed on
// a thread of its own at the pace a sound card would ask for it. Automation:
// before every block each knob is set to a slow sweep over most of its range
// (periods of 3.7 s, 5.3 s, ... so no two knobs move in step), as a host plays
// back an automation lane. With --knobs none nothing is automated.
// Runs until killed, or for N seconds.

#include "HostedPlugin.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
volatile std::sig_atomic_t quitRequested = 0;

class HostAudioThread final : public juce::Thread
{
public:
    HostAudioThread (juce::AudioPluginInstance& p, juce::Array<juce::AudioProcessorParameter*> knobs, bool silent)
        : juce::Thread ("host audio"), plugin (p), automated (std::move (knobs)), silence (silent)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> block (juce::jmax (2, plugin.getTotalNumInputChannels()), blockSize);
        juce::MidiBuffer midi;
        juce::Random noise (1);
        const double blockMs = 1000.0 * blockSize / sampleRate;
        auto due = juce::Time::getMillisecondCounterHiRes();
        juce::int64 samples = 0;

        while (! threadShouldExit())
        {
            const double t = (double) samples / sampleRate;
            for (int k = 0; k < automated.size(); ++k)
            {
                const double period = 3.7 + 1.6 * k;
                automated[k]->setValue ((float) (0.5 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * t / period)));
            }

            block.clear();
            if (! silence)
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, 0.25f * (2.0f * noise.nextFloat() - 1.0f));

            plugin.processBlock (block, midi);
            samples += blockSize;

            due += blockMs;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) std::floor (wait));
            else
                due = juce::Time::getMillisecondCounterHiRes();   // fell behind: no burst to catch up
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    juce::Array<juce::AudioProcessorParameter*> automated;
    bool silence;
};

// The framework in the plug-in's module asks the X server about the host's
// window in ways it may refuse; as in the host editor tests, such an error
// must not end the run.
void keepRunningOnXErrors()
{
    using Handler = int (*) (void*, void*);
    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    auto* set = x11 != nullptr ? reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")) : nullptr;
    if (set != nullptr)
        set ([] (void*, void*) { return 0; });
}

int usage (const juce::String& message)
{
    std::cerr << "wendle-automate: " << message << "\n"
              << "usage: wendle-automate [--plugin PATH] [--knobs range,mix|none] [--seconds N] [--silent]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String pluginPath = OSTREL_VST3_BUNDLE;
    juce::String knobList = "range,mix";
    double seconds = 0.0;
    bool silent = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue)
            pluginPath = argv[++i];
        else if (arg == "--knobs" && hasValue)
            knobList = argv[++i];
        else if (arg == "--seconds" && hasValue)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--silent")
            silent = true;
        else
            return usage ("unknown argument " + arg);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    juce::Desktop::getInstance().getDisplays();
    keepRunningOnXErrors();

    juce::String error;
    auto hosted = HostedPlugin::load (pluginPath, sampleRate, blockSize, error);
    if (hosted == nullptr)
        return usage (error);

    juce::Array<juce::AudioProcessorParameter*> knobs;
    if (knobList != "none")
        for (const auto& id : juce::StringArray::fromTokens (knobList, ",", ""))
        {
            auto* parameter = hosted->parameter (id.trim());
            if (parameter == nullptr)
                return usage ("no parameter " + id);
            knobs.add (parameter);
        }

    auto& plugin = hosted->instance();
    // Stereo in and out; a sidechain, when the plug-in has one, is off, or
    // stereo and silent where the format cannot switch it off.
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    if (plugin.getBusCount (true) > 1)
        stereo.inputBuses.add (juce::AudioChannelSet::disabled());
    bool accepted = plugin.setBusesLayout (stereo);
    if (! accepted && stereo.inputBuses.size() > 1)
    {
        stereo.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        accepted = plugin.setBusesLayout (stereo);
    }
    if (! accepted)
        return usage ("the plug-in refuses a stereo layout");
    plugin.prepareToPlay (sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return usage ("the plug-in has no editor");

    juce::DocumentWindow window ("Ostrel Wendle", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);

    HostAudioThread audio (plugin, knobs, silent);
    audio.startThread (juce::Thread::Priority::highest);

    // SIGTERM or SIGINT closes the window and the web view with it, so no
    // helper outlives a measurement.
    std::signal (SIGTERM, [] (int) { quitRequested = 1; });
    std::signal (SIGINT, [] (int) { quitRequested = 1; });
    const auto endAt = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (quitRequested == 0 && (seconds <= 0.0 || juce::Time::getMillisecondCounterHiRes() < endAt))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    audio.stopThread (2000);
    window.clearContentComponent();
    editor.reset();
    plugin.releaseResources();
    return 0;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

#include "BlockDelay.h"
#include "CrossfadeWindow.h"
#include "HalfBandOversampler.h"
#include "KDV7Filter.h"
#include "RotaryCabinet.h"

namespace ostrel
{

// One complete engine for one quality level: oversampler, the current and the
// previous-settings filter engines, latency compensation and the cabinet state.
class OversamplingPath
{
public:

    // Builds the oversampler for 2^index and prepares the engines; message thread.
    void prepare (int index, int numChannels, double sampleRate, int blockSize);

    // Delays this path so that its total latency equals maxLatency host samples.
    void setUpLatencyCompensation (int maxLatency, double sampleRate, int blockSize);

    // Runs the path over the buffer in place at the host rate. The scratch must
    // hold channels × factor × block samples and must not be the buffer itself.
    // A key (host rate, as many samples as the buffer) is up-sampled as the input
    // is, so it reaches the envelope followers aligned with it.
    void process (juce::AudioBuffer<float>& buffer, CrossfadeWindow window,
                  juce::AudioBuffer<float>& scratch, KDV7Filter::Key key = {}) noexcept;

    // True when a block of +0.0 input on numChannels channels (and of +0.0 key,
    // when one comes) would come out as +0.0 and leave the oversamplers, the engine
    // and the delay lines holding only +0.0: then advanceSilence may stand in for
    // process. A crossfade window still needs process, for the previous-settings engine.
    bool isSilent (int numChannels) const noexcept;

    // Stands in for process over a block of +0.0 input while isSilent: the buffer
    // keeps its +0.0 and the engine moves on in time (see KDV7Filter::advanceSilence).
    void advanceSilence (int numChannels, int numSamples) noexcept;

    // Clears both engines and the cabinet; oversampler and delays keep their state.
    void resetEngines() noexcept;

    // Clears everything that runs, including the oversampler and the delay lines.
    void resetAll() noexcept;

    std::unique_ptr<HalfBandOversampler> oversampler;
    // The key's up-sampling: the input's stages and kernel, so an identical key
    // arrives as the identical high-rate signal. Rests cleared while no key comes.
    std::unique_ptr<HalfBandOversampler> keyOversampler;
    KDV7Filter filter;
    KDV7Filter previousFilter;
    // Both channels, delayed by compensationDelaySamples a block at a time.
    BlockDelay compensationDelay;
    RotaryCabinet cabinet;
    int stageCount = 0;
    int factor = 1;
    int latencySamples = 0;
    int compensationDelaySamples = 0;

private:
    int oversamplerChannels = 0;
    // How many +0.0 samples (on every channel) the compensation delays took in last.
    int zerosInDelays = 0;

    // How many make them hold nothing else: more than the lines' length, with a
    // margin kept from when they were sized to the maximum delay plus two.
    int delayCapacity() const noexcept { return juce::jmax (4, latencySamples + compensationDelaySamples + 1 + 2); }

    bool keyHeard = false;

    // The key at the engine rate: up-sampled into keyOversampler, or as it came.
    KDV7Filter::Key upsampleKey (KDV7Filter::Key key, int numSamples,
                                 std::array<const float*, 2>& pointers) noexcept;

    void runEngines (juce::AudioBuffer<float>& target, int numChannels, int numSamples,
                     CrossfadeWindow window, juce::AudioBuffer<float>& scratch, KDV7Filter::Key key) noexcept;
};

} // namespace ostrel

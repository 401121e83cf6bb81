// What keying the envelope costs: one quality level's path in Envelope mode
// following its input, then following a key, beside the up-sampling of one
// stereo signal alone, which is the most keying should add.

#include <benchmark/benchmark.h>

#include "BenchNames.h"
#include "NoiseInput.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OversamplingPath.h"

namespace ostrel::bench
{
namespace
{
void setRealtimeCounter (benchmark::State& state)
{
    state.counters[realtimeCounter] = benchmark::Counter (hostBlock / hostRate, benchmark::Counter::kIsIterationInvariantRate);
}

void keyedPath (benchmark::State& state, int quality, bool keyed)
{
    OversamplingPath path;
    path.prepare (quality, 2, hostRate, hostBlock);
    path.setUpLatencyCompensation (path.latencySamples, hostRate, hostBlock);
    for (auto* engine : { &path.filter, &path.previousFilter })
    {
        engine->setMode (KDV7Core::envelopeMode);
        engine->setFilterType (KDV7Core::lowpass);
        engine->setMix (1.0f);
        engine->setRange (500.0f);
        engine->setResonance (2.0f);
        engine->setDepth (2.0f);
        engine->setEnvelopeRelease (250.0f);
    }
    juce::AudioBuffer<float> scratch (2, 8 * hostBlock);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::AudioBuffer<float> keyBuffer (2, hostBlock);
    NoiseInput input (hostBlock, 0.5f);
    NoiseInput key (hostBlock, 0.25f);
    const KDV7Filter::Key keyView { keyed ? keyBuffer.getArrayOfReadPointers() : nullptr, keyed ? 2 : 0 };

    juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < 40; ++i) // past the smoothers' settling
    {
        input.copyInto (buffer);
        key.copyInto (keyBuffer);
        path.process (buffer, {}, scratch, keyView);
    }
    for (auto _ : state)
    {
        input.copyInto (buffer);
        key.copyInto (keyBuffer);
        path.process (buffer, {}, scratch, keyView);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
    setRealtimeCounter (state);
}

void upsamplingAlone (benchmark::State& state, int quality)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (2, quality, hostBlock);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    NoiseInput key (hostBlock, 0.25f);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        key.copyInto (buffer);
        oversampler.processUp (buffer.getArrayOfReadPointers(), 2, hostBlock);
        benchmark::DoNotOptimize (oversampler.getHighRateChannel (1)[0]);
    }
    setRealtimeCounter (state);
}
} // namespace

void registerKeyBenchmarks()
{
    for (int quality = 0; quality < 4; ++quality)
    {
        benchmark::RegisterBenchmark (keyName (quality, 0).c_str(), keyedPath, quality, false);
        benchmark::RegisterBenchmark (keyName (quality, 1).c_str(), keyedPath, quality, true);
        if (quality > 0)
            benchmark::RegisterBenchmark (keyName (quality, 2).c_str(), upsamplingAlone, quality);
    }
}
} // namespace ostrel::bench

// The whole block function at the host rate, against the oversampler it
// runs, alone, up and down, and against the framework's oversampler of the
// same configuration that it replaced.

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>

#include "BenchNames.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/RotaryCabinet.h"
#include "NoiseInput.h"
#include "plugin/PluginProcessor.h"

namespace ostrel::bench
{
namespace
{
constexpr float noiseAmplitude = 0.5f;
constexpr int warmUpBlocks = 100; // about a second: past every fade and the first crossfade

void setRealtimeCounter (benchmark::State& state)
{
    // Audio seconds per second of processing.
    state.counters[realtimeCounter] = benchmark::Counter (hostBlock / hostRate, benchmark::Counter::kIsIterationInvariantRate);
}

void setParameter (OstrelKDV7Processor& processor, const char* id, float plain)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void wholeBlock (benchmark::State& state, int quality, int cabinetSetup, int input, int waveform)
{
    auto processor = std::make_unique<OstrelKDV7Processor>();
    // The setting the cabinet's cost is quoted in: Filter mode, a 1 Hz oscillator, Q 4.
    setParameter (*processor, ParamIds::mode, 0.0f);
    setParameter (*processor, ParamIds::speed, 1.0f);
    setParameter (*processor, ParamIds::resonance, 4.0f);
    setParameter (*processor, ParamIds::lfoWaveform, (float) waveform);
    setParameter (*processor, ParamIds::quality, (float) quality);
    setParameter (*processor, ParamIds::cabinet, cabinetSetup == 0 ? 0.0f : 2.0f);
    setParameter (*processor, ParamIds::cabinet2mic, cabinetSetup == 0 ? 0.0f : 1.0f);
    processor->prepareToPlay (hostRate, hostBlock);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    NoiseInput noise (hostBlock, noiseAmplitude);
    for (int i = 0; i < warmUpBlocks; ++i)
    {
        noise.copyInto (buffer);
        processor->processBlock (buffer, midi);
    }

    // Silence follows the noise, so the timed blocks include the tails dying
    // away: where a denormal stall would show.
    NoiseInput timed (hostBlock, input == 0 ? noiseAmplitude : 0.0f);

    // Or the silence once the tails have died: up to ten seconds of it, until the
    // engine sleeps (if it never does, the figure shows that too).
    if (input == 2)
    {
        for (int i = 0; i < 940 && processor->getEffect().getSleptBlockCount() < 4; ++i)
        {
            timed.copyInto (buffer);
            processor->processBlock (buffer, midi);
        }
        state.counters["slept_before"] = (double) processor->getEffect().getSleptBlockCount();
    }

    for (auto _ : state)
    {
        timed.copyInto (buffer);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
    setRealtimeCounter (state);
    processor->releaseResources();
}

// The cabinet alone, settled (microphones in place, glides at rest), per host sample.
void cabinetAlone (benchmark::State& state, int voicing, bool twoMic, bool silence)
{
    RotaryCabinet cabinet;
    cabinet.prepare (hostRate, hostBlock);
    cabinet.setMode (voicing + 1);
    cabinet.setWetTarget (1.0f);
    cabinet.setTwoMic (twoMic);
    cabinet.setRotorRate (6.8f);
    cabinet.setMicSpacing (180.0f);
    cabinet.setMicAngle (0.0f);
    cabinet.settleMicrophones();

    juce::AudioBuffer<float> buffer (2, hostBlock);
    NoiseInput noise (hostBlock, noiseAmplitude);
    juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < 200; ++i) // past the wet, voicing and doppler glides
    {
        noise.copyInto (buffer);
        cabinet.process (buffer);
    }
    if (silence)
    {
        // Each block fed +0.0 again: the output is the tail, not the next input.
        for (int i = 0; i < 1000 && ! cabinet.holdsOnlyZeros(); ++i)
        {
            buffer.clear();
            cabinet.process (buffer);
        }
        if (! cabinet.holdsOnlyZeros())
        {
            state.SkipWithError ("the cabinet never held only zeros");
            return;
        }
    }

    for (auto _ : state)
    {
        if (silence)
        {
            cabinet.advanceSilence (2, hostBlock);
        }
        else
        {
            noise.copyInto (buffer);
            cabinet.process (buffer);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
    // Seconds per host sample (printed as "ns").
    state.counters[perHostSampleCounter] = benchmark::Counter (hostBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void oversamplerFloor (benchmark::State& state, int quality)
{
    juce::dsp::Oversampling<float> oversampler (2, (size_t) quality,
                                                juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
    oversampler.initProcessing (hostBlock);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    NoiseInput noise (hostBlock, noiseAmplitude);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        noise.copyInto (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
    setRealtimeCounter (state);
}
void ownOversampler (benchmark::State& state, int kernel, int quality)
{
    HalfBandOversampler oversampler;
    oversampler.prepare (2, quality, hostBlock,
                         kernel == 0 ? HalfBandOversampler::Kernel::vector128 : HalfBandOversampler::fastestKernel());
    if (kernel == 0 && oversampler.getKernel() != HalfBandOversampler::Kernel::vector128)
    {
        state.SkipWithError ("no 128-bit kernel on this processor");
        return;
    }

    juce::AudioBuffer<float> buffer (2, hostBlock);
    NoiseInput noise (hostBlock, noiseAmplitude);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        noise.copyInto (buffer);
        oversampler.processUp (buffer.getArrayOfReadPointers(), 2, hostBlock);
        benchmark::DoNotOptimize (oversampler.getHighRateChannel (0));
        oversampler.processDown (buffer.getArrayOfWritePointers(), 2, hostBlock);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
    setRealtimeCounter (state);
}
} // namespace

void registerBlockBenchmarks()
{
    for (int quality = 0; quality < 4; ++quality)
    {
        // Off runs at the host rate with no oversampler, so it has no floor.
        if (quality > 0)
        {
            benchmark::RegisterBenchmark (floorName (quality).c_str(), oversamplerFloor, quality);
            for (int kernel = 0; kernel < 2; ++kernel)
                benchmark::RegisterBenchmark (ownOversamplerName (kernel, quality).c_str(), ownOversampler, kernel, quality);
        }
        for (int setup = 0; setup < 2; ++setup)
        {
            for (int input = 0; input < 3; ++input)
                benchmark::RegisterBenchmark (blockName (quality, setup, input).c_str(), wholeBlock, quality, setup, input, 0);
            for (int waveform = 1; waveform < 5; ++waveform)
                benchmark::RegisterBenchmark (silenceName (quality, setup, waveform).c_str(), wholeBlock, quality, setup, 2, waveform);
        }
    }
    for (int voicing = 0; voicing < 2; ++voicing)
        for (const bool twoMic : { false, true })
            for (const bool silence : { false, true })
                benchmark::RegisterBenchmark (cabinetName (voicing, twoMic, silence).c_str(), cabinetAlone, voicing, twoMic, silence);
}
} // namespace ostrel::bench

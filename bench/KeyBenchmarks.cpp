// What keying the envelope costs: one quality level's path in Envelope mode
// following its input, then following a key, beside the up-sampling of one
// stereo signal alone, which is the most keying should add.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

// One quality level's path in Envelope mode over stereo noise, past its smoothers'
// settling, following its input or a stereo key.
struct KeyedRun
{
    OversamplingPath path;
    juce::AudioBuffer<float> scratch { 2, 8 * hostBlock };
    juce::AudioBuffer<float> buffer { 2, hostBlock };
    juce::AudioBuffer<float> keyBuffer { 2, hostBlock };
    NoiseInput input { hostBlock, 0.5f };
    // The input's own noise: the followers, and with them the solvers' Newton steps,
    // do the unkeyed run's work, so the difference is what keying itself costs.
    NoiseInput key { hostBlock, 0.5f };
    KDV7Filter::Key keyView {};

    KeyedRun (int quality, bool keyed)
    {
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
        keyView = { keyed ? keyBuffer.getArrayOfReadPointers() : nullptr, keyed ? 2 : 0 };
        juce::ScopedNoDenormals noDenormals;
        for (int i = 0; i < 40; ++i)
            block();
    }

    void block() noexcept
    {
        input.copyInto (buffer);
        key.copyInto (keyBuffer);
        path.process (buffer, {}, scratch, keyView);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[hostBlock - 1]);
    }
};

// The up-sampling of one stereo signal alone, which is the most keying should add.
struct UpsamplingRun
{
    HalfBandOversampler oversampler;
    juce::AudioBuffer<float> buffer { 2, hostBlock };
    NoiseInput key { hostBlock, 0.5f };

    explicit UpsamplingRun (int quality) { oversampler.prepare (2, quality, hostBlock); }

    void block() noexcept
    {
        refill();
        upsample();
    }

    void refill() noexcept { key.copyInto (buffer); }

    void upsample() noexcept
    {
        oversampler.processUp (buffer.getArrayOfReadPointers(), 2, hostBlock);
        benchmark::DoNotOptimize (oversampler.getHighRateChannel (1)[0]);
    }
};

void keyedPath (benchmark::State& state, int quality, bool keyed)
{
    KeyedRun run (quality, keyed);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        run.block();
    setRealtimeCounter (state);
}

void upsamplingAlone (benchmark::State& state, int quality)
{
    UpsamplingRun run (quality);
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
        run.block();
    setRealtimeCounter (state);
}

double median (std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

// The same cost measured in pairs: every iteration runs a block of the path following
// its input, one following a key and the up-sampling alone, back to back (the first two
// in alternating order), so a machine whose load comes and goes slows the three alike.
// Reported: the medians of the per-iteration differences and up-sampling times.
void pairedCost (benchmark::State& state, int quality)
{
    KeyedRun own (quality, false), keyed (quality, true);
    UpsamplingRun upsampling (quality);
    std::vector<double> added, alone;
    using Clock = std::chrono::steady_clock;
    const auto timed = [] (auto&& work)
    {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::nano> (Clock::now() - start).count();
    };
    const auto ownBlock = [&] { own.block(); };
    const auto keyedBlock = [&] { keyed.block(); };
    // Both paths copy their input and key alike; the up-sampling is timed without its copy.
    const auto upsamplingBlock = [&] { upsampling.upsample(); };

    juce::ScopedNoDenormals noDenormals;
    bool keyedFirst = false;
    for (auto _ : state)
    {
        const double first = keyedFirst ? timed (keyedBlock) : timed (ownBlock);
        const double second = keyedFirst ? timed (ownBlock) : timed (keyedBlock);
        added.push_back (keyedFirst ? first - second : second - first);
        upsampling.refill();
        alone.push_back (timed (upsamplingBlock));
        keyedFirst = ! keyedFirst;
    }

    const double addedNs = median (added);
    const double aloneNs = median (alone);
    state.counters[keyingCounter] = addedNs;
    state.counters[upsamplingCounter] = aloneNs;
    state.counters[keyCostCounter] = aloneNs > 0.0 ? addedNs / aloneNs : 0.0;
}
} // namespace

void registerKeyBenchmarks()
{
    for (int quality = 0; quality < 4; ++quality)
    {
        benchmark::RegisterBenchmark (keyName (quality, 0).c_str(), keyedPath, quality, false);
        benchmark::RegisterBenchmark (keyName (quality, 1).c_str(), keyedPath, quality, true);
        if (quality > 0)
        {
            benchmark::RegisterBenchmark (keyName (quality, 2).c_str(), upsamplingAlone, quality);
            benchmark::RegisterBenchmark (keyName (quality, 3).c_str(), pairedCost, quality);
        }
    }
}
} // namespace ostrel::bench

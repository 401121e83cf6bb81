// The engine alone at each oversampled rate, and what a developer would
// otherwise write: the framework's TPT state-variable filter with its cutoff
// recomputed every sample from the same oscillator.

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

#include "BenchNames.h"
#include "NoiseInput.h"
#include "dsp/KDV7Filter.h"
#include "dsp/KDV7LFO.h"

namespace ostrel::bench
{
namespace
{
constexpr float rangeHz = 500.0f, depthOctaves = 2.0f, resonanceQ = 2.0f, lfoHz = 1.0f;

void setPerSampleCounter (benchmark::State& state, int blockSize)
{
    // The inverted rate of samples × channels: seconds per sample and channel (printed as "ns").
    state.counters[perSampleCounter] = benchmark::Counter (2.0 * blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void engine (benchmark::State& state, int model, int mode, int factor)
{
    const int blockSize = hostBlock * factor;
    KDV7Filter filter (0x9e3779b9u);
    filter.prepare (hostRate * factor, blockSize);
    filter.setMode (mode);
    filter.setFilterType (0);
    filter.setMix (1.0f);
    filter.setLfoRate (lfoHz);
    filter.setLfoWaveform (0);
    filter.setRange (rangeHz);
    filter.setResonance (resonanceQ);
    filter.setDepth (depthOctaves);
    filter.setEnvelopeSensitivity (6.0f);
    filter.setEnvelopeAttack (1.5f);
    filter.setEnvelopeRelease (250.0f);
    filter.setOtaModel (model);

    NoiseInput input (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    // The block function runs the engine with denormals flushed; so does this.
    juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < 40; ++i) // past the smoothers' settling
    {
        input.copyInto (buffer);
        filter.process (buffer);
    }

    for (auto _ : state)
    {
        input.copyInto (buffer);
        filter.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (1)[blockSize - 1]);
    }
    setPerSampleCounter (state, blockSize);

    // How many Newton steps the solver took per sample (per stereo pair of samples
    // in lanes), counted outside the timed loop.
    if (model == KDV7Core::authentic)
    {
        KDV7Core::NewtonTally tally;
        filter.setNewtonTally (&tally);
        for (int i = 0; i < 40; ++i)
        {
            input.copyInto (buffer);
            filter.process (buffer);
        }
        filter.setNewtonTally (nullptr);

        double total = 0.0;
        for (auto count : tally.counts)
            total += static_cast<double> (count);
        const char* labels[] = { "newton0", "newton1", "newton2", "newton3", "unconverged" };
        for (size_t i = 0; i < tally.counts.size(); ++i)
            state.counters[labels[i]] = static_cast<double> (tally.counts[i]) / total;
    }
}

#if OSTREL_STEREO_LANES
// The Authentic solver of a stereo pair alone, on fixed coefficients: the length of
// its per-sample dependency chain, which bounds the whole engine from below.
void solverChain (benchmark::State& state, int factor)
{
    const int blockSize = hostBlock * factor;
    KDV7Core left, right;
    left.prepare (hostRate * factor, blockSize);
    right.prepare (hostRate * factor, blockSize);
    left.computeCoefficients (800.0f, resonanceQ);
    right.computeCoefficients (900.0f, resonanceQ);
    const auto l0 = left.coefficients();
    const auto r0 = right.coefficients();
    const KDV7Core::Coefficients<lanes::StereoLanes> c { lanes::stereo (l0.g1, r0.g1), lanes::stereo (l0.g2, r0.g2),
                                                        lanes::stereo (l0.k, r0.k), lanes::stereo (l0.a1, r0.a1) };
    KDV7Core::Integrators<lanes::StereoLanes> s { lanes::stereo (0.0f, 0.0f), lanes::stereo (0.0f, 0.0f) };

    NoiseInput input (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    input.copyInto (buffer);
    const float* l = buffer.getReadPointer (0);
    const float* r = buffer.getReadPointer (1);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        lanes::StereoLanes sum (0.0f);
        for (int i = 0; i < blockSize; ++i)
            sum = sum + KDV7Core::solveAuthentic (lanes::stereo (l[i], r[i]), c, s).lp;
        benchmark::DoNotOptimize (lanes::lane (sum, 0));
    }
    setPerSampleCounter (state, blockSize);
}
#endif

void baseline (benchmark::State& state, int factor)
{
    const int blockSize = hostBlock * factor;
    const double rate = hostRate * factor;
    juce::dsp::StateVariableTPTFilter<float> svf;
    svf.prepare ({ rate, (juce::uint32) blockSize, 2 });
    svf.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    svf.setResonance (resonanceQ);
    KDV7LFO lfo (0x9e3779b9u);
    lfo.prepare (rate);
    lfo.setRateHz (lfoHz);
    lfo.setWaveform (0);

    NoiseInput input (blockSize, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        input.copyInto (buffer);
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        for (int i = 0; i < blockSize; ++i)
        {
            svf.setCutoffFrequency (rangeHz * std::exp2 (depthOctaves * lfo.tick()));
            left[i] = svf.processSample (0, left[i]);
            right[i] = svf.processSample (1, right[i]);
        }
        benchmark::DoNotOptimize (right[blockSize - 1]);
    }
    setPerSampleCounter (state, blockSize);
}
} // namespace

void registerEngineBenchmarks()
{
    for (int factor : engineFactors)
    {
        benchmark::RegisterBenchmark (baselineName (factor).c_str(), baseline, factor);
#if OSTREL_STEREO_LANES
        benchmark::RegisterBenchmark (("engine/solver-chain/" + rateLabel (factor)).c_str(), solverChain, factor);
#endif
        for (int model = 0; model < 2; ++model)
            for (int mode : engineModes)
                benchmark::RegisterBenchmark (engineName (model, mode, factor).c_str(), engine, model, mode, factor);
    }
}
} // namespace ostrel::bench

#include "KDV7Filter.h"

#include "../ParameterIds.h"

namespace ostrel
{
KDV7Filter::KDV7Filter (std::uint32_t seed) noexcept
{
    seedRandomStates (seed);
}

void KDV7Filter::seedRandomStates (std::uint32_t seed) noexcept
{
    lfo.seedRandom (seed);
    cores[0].sampleHold.seedRandom (seed + 1u);
    cores[1].sampleHold.seedRandom (seed + 2u);
}

void KDV7Filter::prepare (double newSampleRate, int blockSize) noexcept
{
    sampleRate = newSampleRate;
    lfo.prepare (newSampleRate);
    for (auto& core : cores)
        core.prepare (newSampleRate, blockSize);

    const float pole = DcBlocker::poleForRate (newSampleRate);
    for (auto& b : inputDcBlockers)
        b.setPole (pole);
    for (auto& b : outputDcBlockers)
        b.setPole (pole);

    reset();
}

void KDV7Filter::reset() noexcept
{
    appliedMix = -1.0f;
    lfo.reset();
    for (auto& core : cores)
        core.reset();
    for (auto& b : inputDcBlockers)
        b.reset();
    for (auto& b : outputDcBlockers)
        b.reset();
}

void KDV7Filter::copyStateFrom (const KDV7Filter& other) noexcept
{
    lfo.copyStateFrom (other.lfo);
    appliedMix = other.appliedMix;
    for (size_t i = 0; i < cores.size(); ++i)
    {
        cores[i].copyStateFrom (other.cores[i]);
        inputDcBlockers[i].x1 = other.inputDcBlockers[i].x1;
        inputDcBlockers[i].y1 = other.inputDcBlockers[i].y1;
        outputDcBlockers[i].x1 = other.outputDcBlockers[i].x1;
        outputDcBlockers[i].y1 = other.outputDcBlockers[i].y1;
    }
}

void KDV7Filter::setMode (int newMode) noexcept
{
    pendingMode = newMode;
    modePending = true;
}

void KDV7Filter::setFilterType (int newType) noexcept
{
    pendingFilterType = newType;
    filterTypePending = true;
}

void KDV7Filter::setMix (float wetFraction) noexcept
{
    if (std::isfinite (wetFraction))
        mix = clampf (wetFraction, 0.0f, 1.0f);
}

void KDV7Filter::setLfoRate (float hz) noexcept { lfo.setRateHz (hz); }
void KDV7Filter::setLfoWaveform (int waveform) noexcept { lfo.setWaveform (waveform); }

void KDV7Filter::setRange (float hz) noexcept
{
    if (std::isfinite (hz))
        for (auto& core : cores)
            core.rangeSmoother.setTarget (clampf (hz, 80.0f, 3000.0f));
}

void KDV7Filter::setResonance (float q) noexcept
{
    constexpr auto& legal = parameterSpec (ParamIds::resonance);
    if (std::isfinite (q))
        for (auto& core : cores)
            core.resonanceSmoother.setTarget (clampf (q, legal.minimum, legal.maximum));
}

void KDV7Filter::setDepth (float octaves) noexcept
{
    if (std::isfinite (octaves))
        for (auto& core : cores)
            core.depthSmoother.setTarget (clampf (octaves, 0.5f, 4.0f));
}

void KDV7Filter::setEnvelopeSensitivity (float gain) noexcept
{
    for (auto& core : cores)
        core.envelopeFollower.setSensitivity (gain);
}

void KDV7Filter::setEnvelopeAttack (float ms) noexcept
{
    for (auto& core : cores)
        core.envelopeFollower.setAttackMs (ms);
}

void KDV7Filter::setEnvelopeRelease (float ms) noexcept
{
    for (auto& core : cores)
        core.envelopeFollower.setReleaseMs (ms);
}

void KDV7Filter::setOtaModel (int model) noexcept
{
    for (auto& core : cores)
        core.setOtaModel (model);
}

void KDV7Filter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);
    process (channels, numChannels, buffer.getNumSamples());
}

void KDV7Filter::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (modePending)
    {
        mode = pendingMode;
        for (auto& core : cores)
            core.mode = pendingMode;
        modePending = false;
    }
    if (filterTypePending)
    {
        filterType = pendingFilterType;
        for (auto& core : cores)
            core.filterType = pendingFilterType;
        filterTypePending = false;
    }

    const int used = std::min (numChannels, 2);
    const float theta = 1.5707964f * mix;
    const float wetGain = std::sin (theta);
    const float dryGain = std::cos (theta);

    // A changed mix glides from the weights heard last over this block, so
    // moving the control never steps the output.
    const bool gliding = appliedMix >= 0.0f && appliedMix != mix && numSamples > 0;
    const float fromWet = gliding ? std::sin (1.5707964f * appliedMix) : wetGain;
    const float fromDry = gliding ? std::cos (1.5707964f * appliedMix) : dryGain;
    if (numSamples > 0)
        appliedMix = mix;

    if (used <= 0)
    {
        for (int i = 0; i < numSamples; ++i)
            lfo.tick();
        return;
    }

    // Stereo runs both cores side by side in SIMD lanes: the controls of both, then
    // (in the Authentic voicing) both solvers. The controls read nothing of the filter
    // state, so running them first changes no result.
    const bool pairedSolve = OSTREL_CORE_PAIR_SIMD && used == 2
                             && cores[0].otaModel == KDV7Core::authentic
                             && cores[1].otaModel == KDV7Core::authentic;
    // The Smooth drive stages share their ring positions when both cores ran together.
    const bool pairedSmooth = OSTREL_CORE_PAIR_SIMD && used == 2
                              && cores[0].otaModel != KDV7Core::authentic
                              && cores[1].otaModel != KDV7Core::authentic
                              && cores[0].upIndex == cores[1].upIndex
                              && cores[0].downIndex == cores[1].downIndex;
#if OSTREL_CORE_PAIR_SIMD
    __m128 s1Pair, s2Pair;
    KDV7Core::loadStatePair (cores[0], cores[1], s1Pair, s2Pair);
    const bool pairedControls = used == 2 && KDV7Core::canPairControls (cores[0], cores[1]);
    auto controls = KDV7Core::loadControlPair (cores[0], cores[1]);
#endif

    for (int i = 0; i < numSamples; ++i)
    {
        lfo.tick();
        const float lfoOutput = lfo.smoothedOutput;
        const bool edge = lfo.risingEdge;
        const float glide = gliding ? (float) (i + 1) / (float) numSamples : 1.0f;
        const float wet = gliding ? fromWet + (wetGain - fromWet) * glide : wetGain;
        const float dry = gliding ? fromDry + (dryGain - fromDry) * glide : dryGain;

        float inputs[2] = { 0.0f, 0.0f };
        for (int ch = 0; ch < used; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            float x = channels[ch][i];
            x = std::isfinite (x) ? clampf (x, -10.0f, 10.0f) : 0.0f;
            if (dcBlockEnabled)
                x = inputDcBlockers[c].step (x);
            inputs[c] = x;
        }

#if OSTREL_CORE_PAIR_SIMD
        if (pairedControls)
            KDV7Core::updateControlsPair (cores[0], cores[1], controls, inputs[0], inputs[1], lfoOutput, edge);
        else
#endif
            for (int ch = 0; ch < used; ++ch)
                cores[static_cast<size_t> (ch)].updateControls (inputs[ch], lfoOutput, edge);

#if OSTREL_CORE_PAIR_SIMD
        if (pairedSolve)
            KDV7Core::runAuthenticPair (cores[0], cores[1], inputs[0], inputs[1], s1Pair, s2Pair);
        else if (pairedSmooth)
            KDV7Core::runSmoothPair (cores[0], cores[1], inputs[0], inputs[1], s1Pair, s2Pair);
        else
#endif
            for (int ch = 0; ch < used; ++ch)
                cores[static_cast<size_t> (ch)].runFilter (inputs[ch]);

        for (int ch = 0; ch < used; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            float response = cores[c].response();
            if (dcBlockEnabled)
                response = outputDcBlockers[c].step (response);

            channels[ch][i] = clampf (response * wet + inputs[c] * dry, -1.5f, 1.5f);
        }
    }

#if OSTREL_CORE_PAIR_SIMD
    if (pairedSolve || pairedSmooth)
        KDV7Core::storeStatePair (cores[0], cores[1], s1Pair, s2Pair);
    if (pairedControls)
        KDV7Core::storeControlPair (cores[0], cores[1], controls);
#endif
}
} // namespace ostrel

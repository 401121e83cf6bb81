/*
 * Runs the filter engine at 2^index times the host rate between a half-band up and down stage,
 * with a side key upsampled the same way, and delays its output so every path lines up with a
 * shared maximum latency. prepare must come first, then setUpLatencyCompensation, which depends on
 * the latency prepare measures. process upsamples, runs one engine or crossfades two, downsamples,
 * then feeds the delay while tracking how many trailing zeros it holds. isSilent and
 * advanceSilence use that count and the engines' own zero state to skip silent blocks.
 */
#include "OversamplingPath.h"

#include "EqualPowerLerp.h"
#include "ExactZeros.h"

namespace ostrel
{

void OversamplingPath::prepare (int index, int numChannels, double sampleRate, int blockSize)
{
    stageCount = index;
    // Each stage doubles the rate: index 2 gives factor 4, and index 0 runs at the host rate with
    // no oversamplers.
    factor = 1 << index;

    if (index == 0)
    {
        oversampler.reset();
        keyOversampler.reset();
        latencySamples = 0;
    }
    else
    {
        // The channel count is clamped to at least 1 and at most what the oversampler supports.
        oversamplerChannels = juce::jlimit (1, HalfBandOversampler::maxChannels, numChannels);
        oversampler = std::make_unique<HalfBandOversampler>();
        oversampler->prepare (oversamplerChannels, index, juce::jmax (1, blockSize));
        latencySamples = (int) oversampler->getLatencyInSamples();
        keyOversampler = std::make_unique<HalfBandOversampler>();
        // The key stage takes the main stage's kernel, so key and audio pass through the same
        // filters.
        keyOversampler->prepare (2, index, juce::jmax (1, blockSize), oversampler->getKernel());
    }
    keyHeard = false;

    // Both engines run at the oversampled rate; the cabinet runs at the host rate.
    filter.prepare (sampleRate * factor, blockSize);
    previousFilter.prepare (sampleRate * factor, blockSize);
    cabinet.prepare (sampleRate, blockSize);
}

void OversamplingPath::setUpLatencyCompensation (int maxLatency, double /*sampleRate*/, int /*blockSize*/)
{
    maxLatency = juce::jmax (0, maxLatency);
    // This path's latency plus its delay equals maxLatency: with a maximum of 32 and 12 of its
    // own, it delays by 20.
    compensationDelaySamples = maxLatency - latencySamples;

    compensationDelay.prepare (2, juce::jmax (0, compensationDelaySamples));
    // A freshly prepared line is counted as entirely zeros.
    zerosInDelays = delayCapacity();
}

bool OversamplingPath::isSilent (int numChannels) const noexcept
{
    if (stageCount != 0 && oversampler != nullptr)
    {
        // Channels the block does not carry still run at the high rate, on what they held.
        if (numChannels < oversamplerChannels || ! oversampler->holdsOnlyZeros())
            return false;
        if (keyOversampler != nullptr && ! keyOversampler->holdsOnlyZeros())
            return false;
    }
    // The delay may still hold sound it has not yet played out.
    if (compensationDelaySamples >= 1 && zerosInDelays < delayCapacity())
        return false;
    return filter.holdsOnlyZeros();
}

void OversamplingPath::advanceSilence (int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // The filter is advanced at the high rate over every oversampler channel, numSamples times
    // factor samples.
    if (stageCount != 0 && oversampler != nullptr && numChannels > 0)
        filter.advanceSilence (oversamplerChannels, numSamples * factor);
    else
        filter.advanceSilence (numChannels, numSamples);
    // The count saturates at the line's capacity.
    zerosInDelays = juce::jmin (delayCapacity(), zerosInDelays + numSamples);
}

void OversamplingPath::resetEngines() noexcept
{
    filter.reset();
    previousFilter.reset();
    cabinet.reset();
}

void OversamplingPath::resetAll() noexcept
{
    resetEngines();
    if (oversampler != nullptr)
        oversampler->reset();
    if (keyOversampler != nullptr)
        keyOversampler->reset();
    keyHeard = false;
    compensationDelay.reset();
    zerosInDelays = delayCapacity();
}

KDV7Filter::Key OversamplingPath::upsampleKey (KDV7Filter::Key key, int numSamples,
                                               std::array<const float*, 2>& pointers) noexcept
{
    if (! key.present())
    {
        // A key that comes back starts from rest, as the engine's blockers do.
        if (keyHeard && keyOversampler != nullptr)
            keyOversampler->reset();
        keyHeard = false;
        return {};
    }

    keyHeard = true;
    // Without oversampling, the key passes straight through.
    if (stageCount == 0 || keyOversampler == nullptr)
        return key;

    // At most two key channels are upsampled, matching the two-channel key stage.
    const int keyChannels = juce::jmin (key.numChannels, 2);
    keyOversampler->processUp (key.channels, keyChannels, numSamples);
    for (int ch = 0; ch < keyChannels; ++ch)
        pointers[(size_t) ch] = keyOversampler->getHighRateChannel (ch);
    return { pointers.data(), keyChannels };
}

void OversamplingPath::runEngines (juce::AudioBuffer<float>& target, int numChannels, int numSamples,
                                   CrossfadeWindow window, juce::AudioBuffer<float>& scratch, KDV7Filter::Key key) noexcept
{
    if (! window.active)
    {
        filter.process (target, key);
        return;
    }

    // The previous-settings engine gets its own copy of the input, so the two
    // engines never share a buffer even when the caller passes a switch buffer.
    const int copied = juce::jmin (numChannels, scratch.getNumChannels());
    const int n = juce::jmin (numSamples, scratch.getNumSamples());
    for (int ch = 0; ch < copied; ++ch)
    {
        // A cleared buffer gives zeros to the previous engine without reading its data.
        if (target.hasBeenCleared())
            juce::FloatVectorOperations::clear (scratch.getWritePointer (ch), n);
        else
            juce::FloatVectorOperations::copy (scratch.getWritePointer (ch), target.getReadPointer (ch), n);
    }

    // A view over the scratch channels, sized to the copied channels and samples.
    juce::AudioBuffer<float> previous (scratch.getArrayOfWritePointers(), copied, n);
    previousFilter.process (previous, key);
    filter.process (target, key);

    // The window's span is spread across the block at sample centres: start 0, span 1 and n 4 give
    // positions 0.125, 0.375, 0.625 and 0.875. The cosine weight falls on the old engine and the
    // sine weight on the new one.
    const float perSample = window.span / (float) n;
    for (int ch = 0; ch < copied; ++ch)
    {
        const float* old = scratch.getReadPointer (ch);
        float* out = target.getWritePointer (ch);
        for (int m = 0; m < n; ++m)
        {
            const auto w = equalPowerLerp (((float) m + 0.5f) * perSample + window.start);
            out[m] = w.cosWeight * old[m] + w.sinWeight * out[m];
        }
    }
}

void OversamplingPath::process (juce::AudioBuffer<float>& buffer, CrossfadeWindow window,
                                juce::AudioBuffer<float>& scratch, KDV7Filter::Key key) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    std::array<const float*, 2> keyPointers {};
    const KDV7Filter::Key engineKey = upsampleKey (key, numSamples, keyPointers);

    if (stageCount != 0 && oversampler != nullptr && numChannels > 0)
    {
        const int usable = juce::jmin (numChannels, oversamplerChannels);
        oversampler->processUp (buffer.getArrayOfReadPointers(), usable, numSamples);

        // The engines run over every channel the oversampler holds, whether
        // this block carries it or not, so their channel layout never changes.
        std::array<float*, HalfBandOversampler::maxChannels> pointers {};
        const int highChannels = oversamplerChannels;
        for (int ch = 0; ch < highChannels; ++ch)
            pointers[(size_t) ch] = oversampler->getHighRateChannel (ch);

        // A non-owning view: refers to the oversampler's memory, allocates nothing.
        const int highSamples = numSamples * factor;
        juce::AudioBuffer<float> highView (pointers.data(), highChannels, highSamples);
        runEngines (highView, juce::jmin (highChannels, numChannels), highSamples, window, scratch, engineKey);

        // Only the channels this block carries are written back at the host rate.
        oversampler->processDown (buffer.getArrayOfWritePointers(), usable, numSamples);
    }
    else
    {
        runEngines (buffer, numChannels, numSamples, window, scratch, engineKey);
    }

    if (compensationDelaySamples >= 1)
    {
        const int delayed = juce::jmin (numChannels, 2);
        // A line this block does not feed is not known to be empty.
        int zeros = delayed == compensationDelay.getNumChannels() ? numSamples : 0;
        for (int ch = 0; ch < delayed; ++ch)
            zeros = juce::jmin (zeros, trailingPositiveZeros (buffer.getReadPointer (ch), numSamples));
        zerosInDelays = zeros == numSamples ? juce::jmin (delayCapacity(), zerosInDelays + zeros) : zeros;

        for (int ch = 0; ch < delayed; ++ch)
        {
            float* data = buffer.getWritePointer (ch);
            // Each channel is delayed in place.
            compensationDelay.process (ch, data, data, numSamples);
        }
    }
}

} // namespace ostrel

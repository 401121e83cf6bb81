#include "WendleEffect.h"

#include "dsp/EnvelopeFollower.h"
#include "dsp/EqualPowerLerp.h"
#include "dsp/ExactZeros.h"
#include "dsp/SilentRunKernels.h"

#include <cmath>

namespace ostrel
{

WendleEffect::WendleEffect()
{
    latencySamples = preparePaths (44100.0, 512);
}

void WendleEffect::prepare (double sampleRate, int maxBlockSize, ChannelLayout layout)
{
    channelLayout = layout;
    const int numChannels = juce::jmax (channelLayout.outputs, 1);
    const int maxBlock = juce::jmax (maxBlockSize, 1);
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    latencySamples = preparePaths (hostSampleRate, maxBlock);

    currentPathIndex = targetPathIndex = qualityIndex();
    pathSwitchLength = pathSwitchPosition = pathSwitchDelay = 0;

    const int sideChannels = juce::jmax (2, channelLayout.inputs);
    switchBufferOld.setSize (numChannels, maxBlock);
    switchBufferNew.setSize (numChannels, maxBlock);
    oversampledScratch.setSize (numChannels, 8 * maxBlock);
    dryBuffer.setSize (sideChannels, maxBlock);
    cabinetDryBuffer.setSize (sideChannels, maxBlock);
    preparedBlockSize = maxBlock;

    lastMode = lastFilterType = lastWaveform = lastOtaModel = -1;
    morphPosition = morphLength = 0;
    sleptBlocks = 0;
    cabinetSleptBlocks = 0;

    outputGainSmoothed.setRampLength (0.03, hostSampleRate);
    outputGainSmoothed.setCurrentAndTarget (1.0f);

    const bool bypassed = settings.bypass;
    bypassGain.setRampLength (0.025, hostSampleRate);
    bypassGain.setCurrentAndTarget (bypassed ? 0.0f : 1.0f);
    bypassSettled = bypassed;
    hostBypassed = false;
    dryDelay.prepare (sideChannels, latencySamples);

    const int cabinetChoice = settings.cabinet.choice;
    cabinetBlend.setRampLength (0.02, hostSampleRate);
    cabinetBlend.setCurrentAndTarget (cabinetChoice > 0 ? 1.0f : 0.0f);
    lastCabinet = cabinetChoice;
    // Nothing was playing before: the microphones start where they are set
    // rather than gliding in from the reset position.
    for (auto& path : paths)
    {
        setCabinetMicrophones (path.cabinet);
        path.cabinet.settleMicrophones();
    }

    // Build the shared crossfade table here rather than inside the first block.
    juce::ignoreUnused (equalPowerLerp (0.0f));

    publishTailInputs();
}

int WendleEffect::preparePaths (double sampleRate, int maxBlock)
{
    const int numChannels = juce::jmax (channelLayout.outputs, 1);
    for (int k = 0; k < 4; ++k)
        paths[(size_t) k].prepare (k, numChannels, sampleRate, maxBlock);

    int maxLatency = 0;
    for (const auto& path : paths)
        maxLatency = juce::jmax (maxLatency, path.latencySamples);
    // Every path is aligned to the slowest one, so the latency never changes with quality.
    for (auto& path : paths)
        path.setUpLatencyCompensation (maxLatency, sampleRate, maxBlock);
    return maxLatency;
}

void WendleEffect::seedRandomStates (std::uint32_t seed) noexcept
{
    for (auto& path : paths)
    {
        path.filter.seedRandomStates (seed);
        path.previousFilter.seedRandomStates (seed);
    }
}

void WendleEffect::reset() noexcept
{
    for (auto& path : paths)
        path.resetAll();

    publishTailInputs();
}

void WendleEffect::publishTailInputs() noexcept
{
    const auto& engine = paths[(size_t) currentPathIndex].filter;
    tailResonance.store (engine.getResonanceTarget(), std::memory_order_relaxed);
    tailCutoffHz.store (engine.getModulatedCutoffHz(), std::memory_order_relaxed);
}

double WendleEffect::getTailLengthSeconds() const noexcept
{
    const double q = (double) tailResonance.load (std::memory_order_relaxed);
    const double fc = (double) tailCutoffHz.load (std::memory_order_relaxed);

    // Time for a resonance of this Q to ring down by 60 dB; NaN lands on the floor.
    if (! (fc >= 1.0) || ! std::isfinite (fc))
        return 0.001;

    const double seconds = std::log (1000.0) * q / (juce::MathConstants<double>::pi * fc);
    if (! (seconds >= 0.001))
        return 0.001;
    return juce::jmin (seconds, 2.0);
}

//==============================================================================
void WendleEffect::process (juce::AudioBuffer<float>& buffer, bool bypassedByHost,
                            const juce::AudioBuffer<float>* key) noexcept
{
    // Restores the caller's floating-point mode on every way out.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (preparedBlockSize <= 0)
    {
        // Never prepared: nothing is sized, so the input passes untouched.
        if (channelLayout.inputs == 1 && numChannels >= 2 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        return;
    }

    hostBypassed = bypassedByHost;

    const bool keyed = settings.sidechainKey && key != nullptr && key->getNumChannels() > 0
                       && key->getNumSamples() >= numSamples;
    const int keyChannels = keyed ? juce::jmin (key->getNumChannels(), 2) : 0;
    std::array<const float*, 2> keyPointers {};
    const auto keyFrom = [&] (int start) -> KDV7Filter::Key
    {
        if (! keyed)
            return {};
        for (int ch = 0; ch < keyChannels; ++ch)
            keyPointers[(size_t) ch] = key->getReadPointer (ch, start);
        return { keyPointers.data(), keyChannels };
    };

    if (numSamples <= preparedBlockSize)
    {
        processChunk (buffer, keyFrom (0));
        return;
    }

    // An oversized block would overrun every work buffer: run it in prepared-size slices.
    float* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);
        juce::AudioBuffer<float> slice (channels, numChannels, start, length);
        processChunk (slice, keyFrom (start));
    }
}

void WendleEffect::copyIntoSideBuffer (juce::AudioBuffer<float>& side, const juce::AudioBuffer<float>& source) noexcept
{
    const int channels = juce::jmin (side.getNumChannels(), source.getNumChannels());
    const int n = juce::jmin (side.getNumSamples(), source.getNumSamples());

    for (int ch = 0; ch < channels; ++ch)
    {
        if (source.hasBeenCleared())
            juce::FloatVectorOperations::clear (side.getWritePointer (ch), n);
        else
            juce::FloatVectorOperations::copy (side.getWritePointer (ch), source.getReadPointer (ch), n);
    }
}

void WendleEffect::applySettings (KDV7Filter& engine, const EngineSettings& s) noexcept
{
    engine.setMode (s.mode);
    engine.setFilterType (s.filterType);
    engine.setMix (s.mix);
    engine.setLfoRate (s.rateHz);
    engine.setLfoWaveform (s.waveform);
    engine.setRange (s.rangeHz);
    engine.setResonance (s.resonance);
    engine.setDepth (s.depth);
    engine.setEnvelopeSensitivity (s.sensitivity);
    engine.setEnvelopeAttack (s.attackMs);
    if (s.mode == 2)
        engine.setEnvelopeRelease (EnvelopeFollower::releaseMsForRate (s.rateHz));
    engine.setOtaModel (s.otaModel);
}

//==============================================================================
void WendleEffect::processChunk (juce::AudioBuffer<float>& buffer, KDV7Filter::Key key) noexcept
{
    const int numSamples = buffer.getNumSamples();

    routeInputChannels (buffer);
    if (! enterBypassStage (buffer))
        return;
    startQualitySwitch (numSamples);

    const auto& engine = settings.engine;
    effectiveLfoHz.store (engine.rateHz, std::memory_order_relaxed);
    // The path heard from the block's start; a quality switch may end inside it.
    auto& startPath = paths[(size_t) currentPathIndex];
    const auto window = beginSettingsCrossfade (engine, startPath, numSamples);
    applySettingsToRunningPaths (engine);

    runEngineStage (buffer, window, key);
    refreshPreviousEngines (engine, startPath, numSamples);
    advanceMorph (engine, numSamples);
    publishEnvelopeLevel (startPath);

    runCabinetStage (buffer, startPath);
    handOverCabinet (startPath);
    runOutputGainStage (buffer);
    runBypassStage (buffer);
    publishTailInputs();
}

void WendleEffect::routeInputChannels (juce::AudioBuffer<float>& buffer) const noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int totalIn = channelLayout.inputs;
    const int totalOut = channelLayout.outputs;

    if (totalIn == 1 && totalOut >= 2 && numChannels >= 2)
    {
        if (! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    }
    else if (totalOut > totalIn && ! buffer.hasBeenCleared())
    {
        for (int ch = totalIn; ch < juce::jmin (totalOut, numChannels); ++ch)
            buffer.clear (ch, 0, numSamples);
    }
}

bool WendleEffect::enterBypassStage (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool wantBypass = settings.bypass || hostBypassed;
    const bool targetIsBypass = bypassGain.getTarget() < 0.5f;
    if (wantBypass != targetIsBypass)
    {
        bypassGain.setTarget (wantBypass ? 0.0f : 1.0f);
        bypassSettled = false;
    }
    else if (bypassSettled)
    {
        delayDryInput (buffer, &buffer);
        return false;
    }

    const bool dryHeard = bypassGain.isMoving() || bypassGain.getCurrent() < 1.0f;
    delayDryInput (buffer, dryHeard ? &dryBuffer : nullptr);
    return true;
}

void WendleEffect::delayDryInput (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* into) noexcept
{
    // Runs on every block, heard or not, so the dry signal is current the
    // moment a bypass fade begins.
    const int n = juce::jmin (buffer.getNumSamples(), into != nullptr ? into->getNumSamples() : buffer.getNumSamples());
    int channels = juce::jmin (buffer.getNumChannels(), dryDelay.getNumChannels());
    if (into != nullptr)
        channels = juce::jmin (channels, into->getNumChannels());

    const bool silent = buffer.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = silent ? nullptr : buffer.getReadPointer (ch);
        if (into != nullptr)
            dryDelay.process (ch, source, into->getWritePointer (ch), n);
        else
            dryDelay.push (ch, source, n);
    }
}

void WendleEffect::startQualitySwitch (int numSamples) noexcept
{
    // The new path continues from the current path's state.
    const int q = qualityIndex();
    if (q == currentPathIndex || q == targetPathIndex)
        return;

    auto& from = paths[(size_t) currentPathIndex];
    auto& to = paths[(size_t) q];
    to.filter.copyStateFrom (from.filter);
    to.previousFilter.copyStateFrom (from.previousFilter);
    to.cabinet.copyStateFrom (from.cabinet);

    targetPathIndex = q;
    // Until its oversampler has refilled as well as its delay line, the new
    // path still plays what it held when it last ran (or silence).
    pathSwitchDelay = to.compensationDelaySamples + to.latencySamples;
    pathSwitchLength = pathSwitchDelay + numSamples;
    pathSwitchPosition = 0;
}

CrossfadeWindow WendleEffect::beginSettingsCrossfade (const EngineSettings& s, const OversamplingPath& startPath,
                                                             int numSamples) noexcept
{
    const bool switching = targetPathIndex != currentPathIndex;
    if (switching && morphPosition < morphLength)
    {
        lastOtaModel = s.otaModel;
        morphPosition = morphLength = 0;
    }

    bool late = false;
    // -1 means nothing was played since preparation: not a voicing change to morph from.
    if (lastOtaModel >= 0 && s.otaModel != lastOtaModel)
    {
        if (! switching && morphPosition == 0 && startPath.factor <= 7)
        {
            morphLength = juce::jmax ((int) (hostSampleRate * 0.025), numSamples);
            morphPosition = 0;
        }
        else
        {
            late = startPath.factor >= 8;
        }
    }

    if (morphPosition < morphLength)
        return { true, (float) morphPosition / (float) morphLength, (float) numSamples / (float) morphLength };
    if (s.mode != lastMode || s.filterType != lastFilterType || s.waveform != lastWaveform || late)
        return { true, 0.0f, 1.0f };
    return {};
}

void WendleEffect::applySettingsToRunningPaths (const EngineSettings& s) noexcept
{
    // The path heard and, during a switch, the one coming in.
    applySettings (paths[(size_t) currentPathIndex].filter, s);
    if (targetPathIndex != currentPathIndex)
        applySettings (paths[(size_t) targetPathIndex].filter, s);
}

void WendleEffect::runEngineStage (juce::AudioBuffer<float>& buffer, CrossfadeWindow window, KDV7Filter::Key key) noexcept
{
    engineSlept = false;
    if (targetPathIndex != currentPathIndex)
    {
        runQualitySwitch (buffer, window, key);
        return;
    }

    auto& path = paths[(size_t) currentPathIndex];
    engineSlept = canSleep (path, buffer, window, key);
    if (engineSlept)
    {
        // The block stays +0.0, as the full work would leave it; only what keeps time moves on.
        path.advanceSilence (buffer.getNumChannels(), buffer.getNumSamples());
        ++sleptBlocks;
        return;
    }
    path.process (buffer, window, oversampledScratch, key);
}

bool WendleEffect::canSleep (const OversamplingPath& path, const juce::AudioBuffer<float>& buffer,
                             CrossfadeWindow window, KDV7Filter::Key key) const noexcept
{
    if (! sleepInSilence || window.active || buffer.getNumSamples() <= 0)
        return false;
    // Wide lanes where the processor has them: a sleeping block reads all of its input.
    const auto wideScan = SilentRunKernels::zeroScan();
    const auto silent = [wideScan, n = buffer.getNumSamples()] (const float* data) {
        return wideScan != nullptr ? wideScan (data, n) : onlyPositiveZeros (data, n);
    };
    // The input first: signal usually shows in its first sample.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (! silent (buffer.getReadPointer (ch)))
            return false;
    // A key that sounds opens the filter on a silent input: the engine must hear it.
    for (int ch = 0; ch < (key.present() ? key.numChannels : 0); ++ch)
        if (! silent (key.channels[ch]))
            return false;
    return path.isSilent (buffer.getNumChannels());
}

void WendleEffect::refreshPreviousEngines (const EngineSettings& s, OversamplingPath& startPath,
                                                  int numSamples) noexcept
{
    // The previous-settings engine continues from where the current one ended,
    // with the settings a crossfade would start from. A morph that ends with
    // this block has been heard in full: the next crossfade starts from the
    // new voicing.
    EngineSettings previous = s;
    const bool morphing = morphPosition + numSamples < morphLength;
    if (morphing)
    {
        previous.mode = lastMode;
        previous.filterType = lastFilterType;
        previous.waveform = lastWaveform;
        previous.otaModel = lastOtaModel;
    }
    // A voicing alone morphs between engines on one state. When the mode, type or
    // waveform changed with it, the old engine's state belongs to other cutoffs and
    // another response: it continues on its own, or every block of the morph
    // would restart it from the new engine's state and click.
    const bool keepOwnState = morphing && (lastMode != s.mode || lastFilterType != s.filterType || lastWaveform != s.waveform);

    auto refresh = [&] (OversamplingPath& path)
    {
        if (! keepOwnState)
            path.previousFilter.copyStateFrom (path.filter);
        applySettings (path.previousFilter, previous);
    };
    refresh (startPath);
    if (&paths[(size_t) targetPathIndex] != &startPath)
        refresh (paths[(size_t) targetPathIndex]);
}

void WendleEffect::advanceMorph (const EngineSettings& s, int numSamples) noexcept
{
    if (morphPosition < morphLength)
    {
        morphPosition += numSamples;
        if (morphPosition < morphLength)
            return;
        morphPosition = morphLength = 0;
    }

    lastMode = s.mode;
    lastFilterType = s.filterType;
    lastWaveform = s.waveform;
    lastOtaModel = s.otaModel;
}

void WendleEffect::publishEnvelopeLevel (const OversamplingPath& path) noexcept
{
    const auto& engine = path.filter;
    envelopeLevel.store (juce::jmax (EnvelopeFollower::modulationOf (engine.getEnvelope (0)),
                                     EnvelopeFollower::modulationOf (engine.getEnvelope (1))),
                         std::memory_order_relaxed);
}

void WendleEffect::runQualitySwitch (juce::AudioBuffer<float>& buffer, CrossfadeWindow window, KDV7Filter::Key key) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin (buffer.getNumChannels(), switchBufferOld.getNumChannels());

    // Views of exactly this block's length, so each path sees N samples.
    juce::AudioBuffer<float> oldView (switchBufferOld.getArrayOfWritePointers(), numChannels, numSamples);
    juce::AudioBuffer<float> newView (switchBufferNew.getArrayOfWritePointers(), numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (buffer.hasBeenCleared())
        {
            oldView.clear (ch, 0, numSamples);
            newView.clear (ch, 0, numSamples);
        }
        else
        {
            oldView.copyFrom (ch, 0, buffer, ch, 0, numSamples);
            newView.copyFrom (ch, 0, buffer, ch, 0, numSamples);
        }
    }

    paths[(size_t) currentPathIndex].process (oldView, window, oversampledScratch, key);
    paths[(size_t) targetPathIndex].process (newView, window, oversampledScratch, key);

    // The old path alone is heard until the new path's compensation delay has
    // refilled with current audio; then one block-length equal-power fade.
    const int total = juce::jmax (pathSwitchLength, 1);
    int fade = total - pathSwitchDelay;
    if (fade < 2)
        fade = 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* oldData = oldView.getReadPointer (ch);
        const float* newData = newView.getReadPointer (ch);
        float* out = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const int p = pathSwitchPosition + i;
            if (p < pathSwitchDelay)
            {
                out[i] = oldData[i];
            }
            else
            {
                const auto w = equalPowerLerp (((float) (p - pathSwitchDelay) + 0.5f) / (float) fade);
                out[i] = oldData[i] * w.cosWeight + newData[i] * w.sinWeight;
            }
        }
    }

    pathSwitchPosition += numSamples;
    if (pathSwitchPosition >= pathSwitchLength)
    {
        currentPathIndex = targetPathIndex;
        pathSwitchLength = pathSwitchPosition = pathSwitchDelay = 0;
    }
}

void WendleEffect::runCabinetStage (juce::AudioBuffer<float>& buffer, OversamplingPath& path) noexcept
{
    const int choice = settings.cabinet.choice;
    const float rotorHz = settings.cabinet.rotorHz;

    if (choice != lastCabinet)
    {
        // Between the two rotating voicings the blend stays where it is.
        cabinetBlend.setTarget (choice > 0 ? 1.0f : 0.0f);
        lastCabinet = choice;
    }

    if (choice == 0 && ! cabinetBlend.isMoving())
        return;

    const int numSamples = buffer.getNumSamples();
    auto& cab = path.cabinet;
    cab.setMode (choice); // "Direct" while fading out runs the subtle voicing
    cab.setWetTarget (1.0f);
    cab.setRotorRate (rotorHz);
    setCabinetMicrophones (cab);

    const int channels = juce::jmin (cabinetDryBuffer.getNumChannels(), buffer.getNumChannels());
    const int n = juce::jmin (numSamples, cabinetDryBuffer.getNumSamples());
    if (engineSlept && cab.holdsOnlyZeros())
    {
        // The sleeping engine left +0.0, which the cabinet and any blend of it
        // with the dry +0.0 keep; the rotor and the glides still move on.
        if (buffer.getNumChannels() > 0 && numSamples > 0)
            cab.advanceSilence (buffer.getNumChannels(), numSamples);
        for (int i = 0; i < n; ++i)
            cabinetBlend.next();
        ++cabinetSleptBlocks;
        return;
    }

    copyIntoSideBuffer (cabinetDryBuffer, buffer);
    if (buffer.getNumChannels() > 0 && numSamples > 0)
        cab.process (buffer);

    for (int i = 0; i < n; ++i)
    {
        const auto w = equalPowerLerp (cabinetBlend.next());
        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            out[i] = cabinetDryBuffer.getSample (ch, i) * w.cosWeight + out[i] * w.sinWeight;
        }
    }
}

void WendleEffect::setCabinetMicrophones (RotaryCabinet& cabinet) const noexcept
{
    cabinet.setTwoMic (settings.cabinet.twoMics);
    cabinet.setMicSpacing (settings.cabinet.micSpacingDegrees);
    cabinet.setMicAngle (settings.cabinet.micAngleDegrees);
}

void WendleEffect::handOverCabinet (const OversamplingPath& startPath) noexcept
{
    // A switch that ended in this block hands the cabinet just heard to the new
    // path; the copy taken when the switch began is as old as the switch.
    auto& current = paths[(size_t) currentPathIndex];
    if (&current != &startPath)
        current.cabinet.copyStateFrom (startPath.cabinet);
}

void WendleEffect::runOutputGainStage (juce::AudioBuffer<float>& buffer) noexcept
{
    outputGainSmoothed.setTarget (settings.outputGain);

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;
    if (! outputGainSmoothed.isMoving() && juce::exactlyEqual (outputGainSmoothed.getCurrent(), 1.0f))
        return;

    const int channels = buffer.getNumChannels();
    for (int i = 0; i < numSamples; ++i)
    {
        const float g = outputGainSmoothed.next();
        for (int ch = 0; ch < channels; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }
}

void WendleEffect::runBypassStage (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! bypassGain.isMoving() && bypassGain.getCurrent() >= 1.0f)
        return;

    const int n = juce::jmin (dryBuffer.getNumSamples(), buffer.getNumSamples());
    const int channels = juce::jmin (dryBuffer.getNumChannels(), buffer.getNumChannels());
    for (int i = 0; i < n; ++i)
    {
        const auto w = equalPowerLerp (bypassGain.next());
        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            out[i] = out[i] * w.sinWeight + dryBuffer.getSample (ch, i) * w.cosWeight;
        }
    }

    if (! bypassGain.isMoving() && juce::exactlyEqual (bypassGain.getCurrent(), 0.0f))
    {
        // Fully bypassed: the engines restart from silence when the effect returns.
        for (auto& path : paths)
            path.resetEngines();
        bypassSettled = true;
    }
}

} // namespace ostrel

#include "PluginProcessor.h"
#include "dsp/ExactZeros.h"
#include "ChoiceParameter.h"
#include "ParameterText.h"
#include "PluginEditor.h"

#include "dsp/EqualPowerLerp.h"
#include "presets/EditorSizeFile.h"
#include "presets/StateChunk.h"

#include <cmath>
#include <cstring>

using namespace ostrel;

OstrelKDV7Processor::OstrelKDV7Processor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    presetManager.initializeFactoryPresets();
    presetManager.loadUserPresetsFromFile();
    editorSizePercent = EditorSizeFile::read (EditorSizeFile::getDefaultFile()).value_or (100);

    for (auto* id : listenerOrder)
        apvts.addParameterListener (id, this);

    primeParameterCache();

    // The latency is that of the oversamplers alone, the same at every rate:
    // report it before a host activates the plug-in and asks.
    setLatencySamples (preparePaths (44100.0, 512));
}

OstrelKDV7Processor::~OstrelKDV7Processor()
{
    for (auto* id : listenerOrder)
        apvts.removeParameterListener (id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstrelKDV7Processor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Hosts show and read the values in the panel's words. The speed reads as
    // a release time in Envelope mode, so its text looks up the mode; text
    // without a usable number leaves a value where it was.
    auto modeSlot = std::make_shared<const juce::RangedAudioParameter*> (nullptr);
    const auto currentMode = [modeSlot]
    {
        const auto* m = *modeSlot;
        return m != nullptr ? juce::roundToInt (m->convertFrom0to1 (m->getValue())) : 0;
    };

    for (const auto& p : parameterTable)
    {
        const juce::ParameterID pid { p.id, 1 };
        const std::string_view id { p.id };
        auto self = std::make_shared<const juce::RangedAudioParameter*> (nullptr);

        const auto textOf = [id, currentMode] (float v, int length)
        {
            const auto t = ParameterText::toText (id, v, currentMode());
            return length > 0 ? t.substring (0, length) : t;
        };
        // A host's typed value means what the same text typed into the panel means.
        const auto valueOf = [id, self, currentMode, fallback = p.defaultValue] (const juce::String& t)
        {
            const auto* me = *self;
            const float current = me != nullptr ? me->convertFrom0to1 (me->getValue()) : fallback;
            return ParameterText::fromTypedText (id, t, current, currentMode()).value_or (current);
        };

        std::unique_ptr<juce::RangedAudioParameter> param;
        switch (p.kind)
        {
            case ParamKind::Bool:
                param = std::make_unique<juce::AudioParameterBool> (
                    pid, p.name, p.defaultValue > 0.5f,
                    juce::AudioParameterBoolAttributes()
                        .withStringFromValueFunction ([textOf] (bool b, int length) { return textOf (b ? 1.0f : 0.0f, length); })
                        .withValueFromStringFunction ([valueOf] (const juce::String& t) { return valueOf (t) > 0.5f; }));
                break;

            case ParamKind::Choice:
            {
                juce::StringArray names;
                for (int i = 0; i < p.numChoices; ++i)
                    names.add (juce::String::fromUTF8 (p.choices[i]));
                param = std::make_unique<ChoiceParameter> (
                    pid, p.name, names, (int) p.defaultValue,
                    juce::AudioParameterChoiceAttributes()
                        .withStringFromValueFunction ([textOf] (int i, int length) { return textOf ((float) i, length); })
                        .withValueFromStringFunction ([valueOf] (const juce::String& t) { return juce::roundToInt (valueOf (t)); }));
                break;
            }

            case ParamKind::Float:
                param = std::make_unique<juce::AudioParameterFloat> (
                    pid, p.name, juce::NormalisableRange<float> (p.minimum, p.maximum, p.interval, p.skew), p.defaultValue,
                    juce::AudioParameterFloatAttributes()
                        .withStringFromValueFunction (textOf)
                        .withValueFromStringFunction (valueOf));
                break;
        }

        *self = param.get();
        if (id == ParamIds::mode)
            *modeSlot = param.get();
        layout.add (std::move (param));
    }

    return layout;
}

void OstrelKDV7Processor::primeParameterCache()
{
    for (auto* id : listenerOrder)
        if (auto* raw = apvts.getRawParameterValue (id))
            parameterChanged (id, raw->load());
}

namespace
{
    // The parameter table's ranges, bound when compiling.
    namespace Range
    {
        constexpr auto& speed             = parameterSpec (ParamIds::speed);
        constexpr auto& range             = parameterSpec (ParamIds::range);
        constexpr auto& resonance         = parameterSpec (ParamIds::resonance);
        constexpr auto& depth             = parameterSpec (ParamIds::depth);
        constexpr auto& sensitivity       = parameterSpec (ParamIds::sensitivity);
        constexpr auto& attack            = parameterSpec (ParamIds::attack);
        constexpr auto& mix               = parameterSpec (ParamIds::mix);
        constexpr auto& lfoWaveform       = parameterSpec (ParamIds::lfoWaveform);
        constexpr auto& quality           = parameterSpec (ParamIds::quality);
        constexpr auto& cabinet           = parameterSpec (ParamIds::cabinet);
        constexpr auto& cabinetRate       = parameterSpec (ParamIds::cabinetRate);
        constexpr auto& cabinetMicSpacing = parameterSpec (ParamIds::cabinetMicSpacing);
        constexpr auto& output            = parameterSpec (ParamIds::output);
    }
}

void OstrelKDV7Processor::parameterChanged (const juce::String& id, float v)
{
    // Called on the audio thread for automation: compare, convert, one store.
    // Choice values come snapped to their choices, so mode, tempo sync and
    // filter type need no limit of their own.
    if (id == ParamIds::bypass)                 cache.bypass = v > 0.5f;
    else if (id == ParamIds::mode)              cache.mode = (int) v;
    else if (id == ParamIds::speed)             cache.speed = limitToRange (v, Range::speed);
    else if (id == ParamIds::range)             cache.range = limitToRange (v, Range::range);
    else if (id == ParamIds::resonance)         cache.resonance = limitToRange (v, Range::resonance);
    else if (id == ParamIds::depth)             cache.depth = limitToRange (v, Range::depth);
    else if (id == ParamIds::sensitivity)       cache.sensitivity = limitToRange (v, Range::sensitivity);
    else if (id == ParamIds::attack)            cache.attack = limitToRange (v, Range::attack);
    else if (id == ParamIds::mix)               cache.mix = limitToRange (v, Range::mix) * 0.01f;
    else if (id == ParamIds::tempoSync)         cache.tempoSync = (int) v;
    else if (id == ParamIds::filterType)        cache.filterType = (int) v;
    else if (id == ParamIds::lfoWaveform)       cache.lfoWaveform = limitToRange ((int) v, Range::lfoWaveform);
    else if (id == ParamIds::quality)           cache.quality = limitToRange ((int) v, Range::quality);
    else if (id == ParamIds::cabinet)           cache.cabinet = limitToRange ((int) v, Range::cabinet);
    else if (id == ParamIds::cabinet2mic)       cache.cabinet2mic = v > 0.5f;
    else if (id == ParamIds::cabinetRate)       cache.cabinetRate = limitToRange (v, Range::cabinetRate);
    else if (id == ParamIds::cabinetMicSpacing) cache.cabinetMicSpacing = limitToRange (v, Range::cabinetMicSpacing);
    else if (id == ParamIds::cabinetMicAngle)
    {
        const float a = std::fmod (v, 360.0f);
        cache.cabinetMicAngle = a < 0.0f ? a + 360.0f : a;
    }
    else if (id == ParamIds::otaModel)          cache.otaModel = (int) v > 0 ? 1 : 0;
    else if (id == ParamIds::output)
    {
        // At most 100² × 0.0004 = 4 (+12 dB); 50 is unity.
        const float w = limitToRange (v, Range::output);
        cache.outputGain = w * w * 0.0004f;
    }
}

void OstrelKDV7Processor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int numChannels = juce::jmax (getTotalNumOutputChannels(), 1);
    const int maxBlock = juce::jmax (samplesPerBlock, 1);
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    const int latency = preparePaths (hostSampleRate, maxBlock);
    setLatencySamples (latency);

    currentPathIndex = targetPathIndex = cache.quality;
    pathSwitchLength = pathSwitchPosition = pathSwitchDelay = 0;

    const int sideChannels = juce::jmax (2, getMainBusNumInputChannels());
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

    const bool bypassed = cache.bypass;
    bypassGain.setRampLength (0.025, hostSampleRate);
    bypassGain.setCurrentAndTarget (bypassed ? 0.0f : 1.0f);
    bypassSettled = bypassed;
    hostBypassed = false;
    dryDelay.prepare (sideChannels, latency);

    const int cabinetChoice = cache.cabinet;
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
    juce::ignoreUnused (ostrel::equalPowerLerp (0.0f));

    publishTailInputs();
}

int OstrelKDV7Processor::preparePaths (double sampleRate, int maxBlock)
{
    const int numChannels = juce::jmax (getTotalNumOutputChannels(), 1);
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

void OstrelKDV7Processor::seedRandomStates (std::uint32_t seed) noexcept
{
    for (auto& path : paths)
    {
        path.filter.seedRandomStates (seed);
        path.previousFilter.seedRandomStates (seed);
    }
}

void OstrelKDV7Processor::releaseResources()
{
    for (auto& path : paths)
        path.resetAll();

    publishTailInputs();
}

void OstrelKDV7Processor::publishTailInputs() noexcept
{
    const auto& engine = paths[(size_t) currentPathIndex].filter;
    tailResonance.store (engine.getResonanceTarget(), std::memory_order_relaxed);
    tailCutoffHz.store (engine.getModulatedCutoffHz(), std::memory_order_relaxed);
}

double OstrelKDV7Processor::getTailLengthSeconds() const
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
void OstrelKDV7Processor::copyIntoSideBuffer (juce::AudioBuffer<float>& side, const juce::AudioBuffer<float>& source) noexcept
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

void OstrelKDV7Processor::processWithPath (OversamplingPath& path, juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept
{
    path.process (buffer, window, oversampledScratch);
}

float OstrelKDV7Processor::computeEffectiveRate (int mode, int tempoSync, float speed)
{
    float rate = speed;

    if (tempoSync > 0 && mode != 2)
    {
        if (auto* head = getPlayHead())
        {
            if (const auto position = head->getPosition())
            {
                if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                {
                    const double beats = ParamChoices::beatsPerCycle[tempoSync];
                    rate = limitToRange ((float) ((*bpm / 60.0) / beats), Range::speed);
                }
            }
        }
    }

    return rate;
}

void OstrelKDV7Processor::applySettings (ostrel::KDV7Filter& engine, const EngineSettings& s) noexcept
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
        engine.setEnvelopeRelease (s.releaseMs);
    engine.setOtaModel (s.otaModel);
}

//==============================================================================
void OstrelKDV7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockAs (buffer, false);
}

void OstrelKDV7Processor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockAs (buffer, true);
}

void OstrelKDV7Processor::processBlockAs (juce::AudioBuffer<float>& buffer, bool bypassedByHost)
{
    // Restores the caller's floating-point mode on every way out.
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (preparedBlockSize <= 0)
    {
        // Never prepared: nothing is sized, so the input passes untouched.
        if (getTotalNumInputChannels() == 1 && numChannels >= 2 && ! buffer.hasBeenCleared())
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        return;
    }

    hostBypassed = bypassedByHost;

    if (numSamples <= preparedBlockSize)
    {
        processChunk (buffer);
        return;
    }

    // An oversized block would overrun every work buffer: run it in prepared-size slices.
    float* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);
        juce::AudioBuffer<float> slice (channels, numChannels, start, length);
        processChunk (slice);
    }
}

void OstrelKDV7Processor::processChunk (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    routeInputChannels (buffer);
    if (! enterBypassStage (buffer))
        return;
    startQualitySwitch (numSamples);

    const auto settings = readEngineSettings();
    // The path heard from the block's start; a quality switch may end inside it.
    auto& startPath = paths[(size_t) currentPathIndex];
    const auto window = beginSettingsCrossfade (settings, startPath, numSamples);
    applySettingsToRunningPaths (settings);

    runEngineStage (buffer, window);
    refreshPreviousEngines (settings, startPath, numSamples);
    advanceMorph (settings, numSamples);
    publishEnvelopeLevel (startPath);

    runCabinetStage (buffer, startPath);
    handOverCabinet (startPath);
    runOutputGainStage (buffer);
    runBypassStage (buffer);
    publishTailInputs();
}

void OstrelKDV7Processor::routeInputChannels (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int totalIn = getTotalNumInputChannels();
    const int totalOut = getTotalNumOutputChannels();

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

bool OstrelKDV7Processor::enterBypassStage (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool wantBypass = cache.bypass || hostBypassed;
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

void OstrelKDV7Processor::delayDryInput (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* into) noexcept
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

void OstrelKDV7Processor::startQualitySwitch (int numSamples) noexcept
{
    // The new path continues from the current path's state.
    const int q = cache.quality;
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

OstrelKDV7Processor::EngineSettings OstrelKDV7Processor::readEngineSettings()
{
    EngineSettings s;
    s.mode = cache.mode;
    s.filterType = cache.filterType;
    s.waveform = cache.lfoWaveform;
    s.otaModel = cache.otaModel;
    s.mix = cache.mix;
    s.rangeHz = cache.range;
    s.resonance = cache.resonance;
    s.depth = cache.depth;
    s.sensitivity = cache.sensitivity;
    s.attackMs = cache.attack;
    s.rateHz = computeEffectiveRate (s.mode, cache.tempoSync, cache.speed);
    s.releaseMs = ostrel::EnvelopeFollower::releaseMsForRate (s.rateHz);

    effectiveLfoHz.store (s.rateHz, std::memory_order_relaxed);
    return s;
}

CrossfadeWindow OstrelKDV7Processor::beginSettingsCrossfade (const EngineSettings& s, const OversamplingPath& startPath,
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

void OstrelKDV7Processor::applySettingsToRunningPaths (const EngineSettings& s) noexcept
{
    // The path heard and, during a switch, the one coming in.
    applySettings (paths[(size_t) currentPathIndex].filter, s);
    if (targetPathIndex != currentPathIndex)
        applySettings (paths[(size_t) targetPathIndex].filter, s);
}

void OstrelKDV7Processor::runEngineStage (juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept
{
    engineSlept = false;
    if (targetPathIndex != currentPathIndex)
    {
        runQualitySwitch (buffer, window);
        return;
    }

    auto& path = paths[(size_t) currentPathIndex];
    engineSlept = canSleep (path, buffer, window);
    if (engineSlept)
    {
        // The block stays +0.0, as the full work would leave it; only what keeps time moves on.
        path.advanceSilence (buffer.getNumChannels(), buffer.getNumSamples());
        ++sleptBlocks;
        return;
    }
    processWithPath (path, buffer, window);
}

bool OstrelKDV7Processor::canSleep (const OversamplingPath& path, const juce::AudioBuffer<float>& buffer,
                                    CrossfadeWindow window) const noexcept
{
    if (! sleepInSilence || window.active || buffer.getNumSamples() <= 0)
        return false;
    // The input first: signal usually shows in its first sample.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (! ostrel::onlyPositiveZeros (buffer.getReadPointer (ch), buffer.getNumSamples()))
            return false;
    return path.isSilent (buffer.getNumChannels());
}

void OstrelKDV7Processor::refreshPreviousEngines (const EngineSettings& s, OversamplingPath& startPath,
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

void OstrelKDV7Processor::advanceMorph (const EngineSettings& s, int numSamples) noexcept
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

void OstrelKDV7Processor::publishEnvelopeLevel (const OversamplingPath& path) noexcept
{
    const auto& engine = path.filter;
    envelopeLevel.store (juce::jmax (ostrel::EnvelopeFollower::modulationOf (engine.getEnvelope (0)),
                                     ostrel::EnvelopeFollower::modulationOf (engine.getEnvelope (1))),
                         std::memory_order_relaxed);
}

void OstrelKDV7Processor::runQualitySwitch (juce::AudioBuffer<float>& buffer, CrossfadeWindow window) noexcept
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

    processWithPath (paths[(size_t) currentPathIndex], oldView, window);
    processWithPath (paths[(size_t) targetPathIndex], newView, window);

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
                const auto w = ostrel::equalPowerLerp (((float) (p - pathSwitchDelay) + 0.5f) / (float) fade);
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

void OstrelKDV7Processor::runCabinetStage (juce::AudioBuffer<float>& buffer, OversamplingPath& path) noexcept
{
    const int choice = cache.cabinet;
    const float rotorHz = cache.cabinetRate;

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
        const auto w = ostrel::equalPowerLerp (cabinetBlend.next());
        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = buffer.getWritePointer (ch);
            out[i] = cabinetDryBuffer.getSample (ch, i) * w.cosWeight + out[i] * w.sinWeight;
        }
    }
}

void OstrelKDV7Processor::setCabinetMicrophones (ostrel::RotaryCabinet& cabinet) const noexcept
{
    cabinet.setTwoMic (cache.cabinet2mic);
    cabinet.setMicSpacing (cache.cabinetMicSpacing);
    cabinet.setMicAngle (cache.cabinetMicAngle);
}

void OstrelKDV7Processor::handOverCabinet (const OversamplingPath& startPath) noexcept
{
    // A switch that ended in this block hands the cabinet just heard to the new
    // path; the copy taken when the switch began is as old as the switch.
    auto& current = paths[(size_t) currentPathIndex];
    if (&current != &startPath)
        current.cabinet.copyStateFrom (startPath.cabinet);
}

void OstrelKDV7Processor::runOutputGainStage (juce::AudioBuffer<float>& buffer) noexcept
{
    outputGainSmoothed.setTarget (cache.outputGain);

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

void OstrelKDV7Processor::runBypassStage (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! bypassGain.isMoving() && bypassGain.getCurrent() >= 1.0f)
        return;

    const int n = juce::jmin (dryBuffer.getNumSamples(), buffer.getNumSamples());
    const int channels = juce::jmin (dryBuffer.getNumChannels(), buffer.getNumChannels());
    for (int i = 0; i < n; ++i)
    {
        const auto w = ostrel::equalPowerLerp (bypassGain.next());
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

bool OstrelKDV7Processor::revertToPreset()
{
    bool reverted = false;
    settingsHistory.asOneStep ([&] { reverted = presetManager.revertToCurrentPreset(); });
    return reverted;
}

juce::AudioProcessorEditor* OstrelKDV7Processor::createEditor()
{
    return new OstrelKDV7Editor (*this);
}

void OstrelKDV7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    // The preset identity goes on the copy rather than the live tree: a host
    // may save from another thread while the editor reads that tree.
    const auto current = presetManager.getCurrentPresetIdentity();
    auto state = apvts.copyState();
    state.setProperty (StateChunk::presetNameProperty, current.name, nullptr);
    state.setProperty (StateChunk::presetSignatureProperty, current.signature, nullptr);
    state.setProperty (StateChunk::schemaVersionProperty, StateChunk::schemaVersion, nullptr);
    // A switch or choice a host left between its steps keeps that exact
    // normalised value beside the stored one, so a restore gives the host back
    // the number it set; the stored value alone still says what it means.
    for (const auto& spec : parameterTable)
    {
        auto child = state.getChildWithProperty (StateChunk::idProperty, juce::String (spec.id));
        const auto* parameter = apvts.getParameter (spec.id);
        if (! child.isValid() || parameter == nullptr)
            continue;
        // The tree may carry one from the block it was restored from.
        const float held = parameter->getValue();
        if (spec.kind != ParamKind::Float
            && ! juce::exactlyEqual (held, parameter->convertTo0to1 ((float) child[StateChunk::valueProperty])))
            child.setProperty (StateChunk::hostValueProperty, held, nullptr);
        else
            child.removeProperty (StateChunk::hostValueProperty, nullptr);
    }
    // The tree may still carry the size of the block it was restored from.
    if (const int size = getEditorSizePercent(); size != 100)
        state.setProperty (StateChunk::editorSizeProperty, size, nullptr);
    else
        state.removeProperty (StateChunk::editorSizeProperty, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void OstrelKDV7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateChunk::read (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto restored = StateChunk::createParameterTree (*xml, *this);
    // The parameter state takes this tree itself, not a copy, and its timer
    // writes to it on the message thread: read what was restored from our own.
    const auto snapshot = restored.createCopy();
    apvts.replaceState (restored);
    settleRestoredValues (snapshot);
    presetManager.restoreCurrentPreset (snapshot[StateChunk::presetNameProperty].toString(),
                                        snapshot[StateChunk::presetSignatureProperty].toString());

    const auto* size = snapshot.getPropertyPointer (StateChunk::editorSizeProperty);
    const auto sizeText = size != nullptr ? size->toString().trim() : juce::String();
    const auto percent = sizeText.isNotEmpty() && sizeText.containsOnly ("0123456789.") ? EditorSizeFile::limit (sizeText.getDoubleValue())
                                                                                       : std::nullopt;
    setEditorSizePercent (percent.value_or (100));
}

void OstrelKDV7Processor::setEditorSizePercent (int percent) noexcept
{
    editorSizePercent.store (juce::jlimit (EditorSizeFile::minPercent, EditorSizeFile::maxPercent, percent),
                             std::memory_order_relaxed);
}

void OstrelKDV7Processor::settleRestoredValues (const juce::ValueTree& restored)
{
    // The parameter state leaves a parameter alone when the restored value reads
    // the same as its own once snapped, or nearly the same: a switch a host had
    // set to 0.68 would go on reporting 0.68 where the state holds 1. Each is set
    // to exactly what was restored, and its listeners hear of it only if it moved.
    // A switch or choice goes back to the host's own off-step value when the
    // state kept one that still means what the stored value means.
    for (const auto& spec : parameterTable)
    {
        auto* parameter = apvts.getParameter (spec.id);
        const auto child = restored.getChildWithProperty (StateChunk::idProperty, juce::String (spec.id));
        const auto* stored = child.getPropertyPointer (StateChunk::valueProperty);
        if (parameter == nullptr || stored == nullptr)
            continue;

        const float before = parameter->getValue();
        const float exact = parameter->convertTo0to1 ((float) *stored);
        const float target = spec.kind == ParamKind::Float ? exact : StateChunk::hostValueFor (child, exact, spec.numChoices);
        static_cast<juce::AudioProcessorParameter&> (*parameter).setValue (target);
        // A choice learns the host's value from the message itself.
        const float after = spec.kind == ParamKind::Choice ? target : parameter->getValue();
        if (! juce::exactlyEqual (after, before))
            parameter->sendValueChangedMessageToListeners (after);
    }
}

bool OstrelKDV7Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || out.isDisabled())
        return false;
    if (out != juce::AudioChannelSet::stereo())
        return false;
    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelKDV7Processor();
}

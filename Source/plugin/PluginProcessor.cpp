#include "PluginProcessor.h"
#include "ChoiceParameter.h"
#include "ParameterText.h"
#include "editor/PluginEditor.h"

#include "presets/EditorSizeFile.h"
#include "presets/StateChunk.h"

#include <cmath>

using namespace ostrel;

namespace
{
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

// The standalone app has one device input and nothing to key from; every
// plug-in format offers the key as an input bus the host leaves off until it
// routes something there.
juce::AudioProcessor::BusesProperties OstrelKDV7Processor::busesFor (WrapperType wrapper)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (wrapper != wrapperType_Standalone)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
    return buses;
}

OstrelKDV7Processor::OstrelKDV7Processor()
    : juce::AudioProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs())),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    presetManager.initializeFactoryPresets();
    presetManager.loadUserPresetsFromFile();
    editorSizePercent = EditorSizeFile::read (EditorSizeFile::getDefaultFile()).value_or (100);

    for (auto* id : listenerOrder)
        apvts.addParameterListener (id, this);

    primeParameterCache();

    // The effect knows its latency before it is prepared: report it before a
    // host activates the plug-in and asks.
    effect.setChannelLayout (channelLayout());
    setLatencySamples (effect.getLatencySamples());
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

void OstrelKDV7Processor::parameterChanged (const juce::String& id, float v)
{
    cache.store (id, v);
}

void OstrelKDV7Processor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // No block runs yet, so there is no tempo to sync to.
    effect.setSettings (cache.toSettings (std::nullopt));
    effect.prepare (sampleRate, samplesPerBlock, channelLayout());
    setLatencySamples (effect.getLatencySamples());
    // The key is taken out of the host's buffer before the main bus is worked
    // on in place: with a mono main input the key's channels sit where the
    // effect writes its right channel.
    keyBuffer.setSize (2, juce::jmax (1, samplesPerBlock));
    keyBuffer.clear();
}

void OstrelKDV7Processor::releaseResources()
{
    effect.reset();
}

void OstrelKDV7Processor::numChannelsChanged()
{
    // An unprepared effect still routes a mono input to both outputs.
    effect.setChannelLayout (channelLayout());
}

ostrel::WendleEffect::ChannelLayout OstrelKDV7Processor::channelLayout() const noexcept
{
    return { getMainBusNumInputChannels(), getMainBusNumOutputChannels() };
}

int OstrelKDV7Processor::getKeyChannels() const noexcept
{
    const auto* bus = getBus (true, 1);
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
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
    if (effect.isPrepared())
        effect.setSettings (cache.toSettings (hostTempo()));

    auto mainBus = getBusBuffer (buffer, false, 0);
    const int keyChannels = effect.getSettings().sidechainKey ? juce::jmin (getKeyChannels(), keyBuffer.getNumChannels()) : 0;
    const int capacity = keyBuffer.getNumSamples();
    if (keyChannels == 0 || capacity == 0 || ! effect.isPrepared())
    {
        effect.process (mainBus, bypassedByHost);
        return;
    }

    const auto keyBus = getBusBuffer (buffer, true, 1);
    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int length = juce::jmin (capacity, numSamples - start);
        for (int ch = 0; ch < keyChannels; ++ch)
            keyBuffer.copyFrom (ch, 0, keyBus, ch, start, length);
        juce::AudioBuffer<float> key (keyBuffer.getArrayOfWritePointers(), keyChannels, length);
        juce::AudioBuffer<float> slice (mainBus.getArrayOfWritePointers(), mainBus.getNumChannels(), start, length);
        effect.process (slice, bypassedByHost, &key);
    }
}

std::optional<double> OstrelKDV7Processor::hostTempo() const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                return *bpm;
    return std::nullopt;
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

    auto restored = StateChunk::createParameterTree (*xml, *this);
    StateChunk::keepRouting (restored, *this);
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
    if (layouts.outputBuses.size() != 1 || layouts.inputBuses.size() > 2)
        return false;
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo()
        || ! isMonoOrStereo (layouts.getMainInputChannelSet()))
        return false;
    if (layouts.inputBuses.size() < 2)
        return true;
    const auto key = layouts.getChannelSet (true, 1);
    return key.isDisabled() || isMonoOrStereo (key);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelKDV7Processor();
}

#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstring>

using namespace ostrel;

OstrelKDV7Processor::OstrelKDV7Processor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout())
{
    for (auto* id : listenerOrder)
        apvts.addParameterListener (id, this);

    primeParameterCache();
}

OstrelKDV7Processor::~OstrelKDV7Processor()
{
    for (auto* id : listenerOrder)
        apvts.removeParameterListener (id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout OstrelKDV7Processor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& p : parameterTable)
    {
        const juce::ParameterID pid { p.id, 1 };

        switch (p.kind)
        {
            case ParamKind::Bool:
                layout.add (std::make_unique<juce::AudioParameterBool> (pid, p.name, p.defaultValue > 0.5f));
                break;

            case ParamKind::Choice:
            {
                juce::StringArray names;
                for (int i = 0; i < p.numChoices; ++i)
                    names.add (juce::String::fromUTF8 (p.choices[i]));
                layout.add (std::make_unique<juce::AudioParameterChoice> (pid, p.name, names, (int) p.defaultValue));
                break;
            }

            case ParamKind::Float:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    pid, p.name, juce::NormalisableRange<float> (p.minimum, p.maximum, p.interval, p.skew), p.defaultValue));
                break;
        }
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
    inline float limitBelowThenAbove (float v, float lo, float hi) noexcept
    {
        return v < lo ? lo : std::min (v, hi);
    }

    inline int truncateAndLimit (float v, int lo, int hi) noexcept
    {
        return juce::jlimit (lo, hi, (int) v);
    }
}

void OstrelKDV7Processor::parameterChanged (const juce::String& id, float v)
{
    // Called on the audio thread for automation: compare, convert, one store.
    if (id == ParamIds::bypass)                 cache.bypass = v > 0.5f;
    else if (id == ParamIds::mode)              cache.mode = (int) v;
    else if (id == ParamIds::speed)             cache.speed = limitBelowThenAbove (v, 0.05f, 15.0f);
    else if (id == ParamIds::range)             cache.range = limitBelowThenAbove (v, 80.0f, 3000.0f);
    else if (id == ParamIds::resonance)         cache.resonance = limitBelowThenAbove (v, 0.5f, 10.0f);
    else if (id == ParamIds::depth)             cache.depth = limitBelowThenAbove (v, 0.5f, 4.0f);
    else if (id == ParamIds::sensitivity)       cache.sensitivity = limitBelowThenAbove (v, 1.0f, 12.0f);
    else if (id == ParamIds::attack)            cache.attack = limitBelowThenAbove (v, 0.5f, 50.0f);
    else if (id == ParamIds::mix)               cache.mix = limitBelowThenAbove (v, 0.0f, 100.0f) * 0.01f;
    else if (id == ParamIds::tempoSync)         cache.tempoSync = (int) v;
    else if (id == ParamIds::filterType)        cache.filterType = (int) v;
    else if (id == ParamIds::lfoWaveform)       cache.lfoWaveform = truncateAndLimit (v, 0, 4);
    else if (id == ParamIds::quality)           cache.quality = truncateAndLimit (v, 0, 3);
    else if (id == ParamIds::cabinet)           cache.cabinet = truncateAndLimit (v, 0, 2);
    else if (id == ParamIds::cabinet2mic)       cache.cabinet2mic = v > 0.5f;
    else if (id == ParamIds::cabinetRate)       cache.cabinetRate = limitBelowThenAbove (v, 0.1f, 10.0f);
    else if (id == ParamIds::cabinetMicSpacing) cache.cabinetMicSpacing = limitBelowThenAbove (v, 0.0f, 180.0f);
    else if (id == ParamIds::cabinetMicAngle)
    {
        const float a = std::fmod (v, 360.0f);
        cache.cabinetMicAngle = a < 0.0f ? a + 360.0f : a;
    }
    else if (id == ParamIds::otaModel)          cache.otaModel = (int) v > 0 ? 1 : 0;
    else if (id == ParamIds::output)
    {
        const float w = limitBelowThenAbove (v, 0.0f, 100.0f);
        cache.outputGain = std::min (w * w * 0.0004f, 4.0f);
    }
}

void OstrelKDV7Processor::prepareToPlay (double, int)
{
}

void OstrelKDV7Processor::releaseResources()
{
}

double OstrelKDV7Processor::getTailLengthSeconds() const
{
    return 0.0;
}

void OstrelKDV7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}

juce::AudioProcessorEditor* OstrelKDV7Processor::createEditor()
{
    return new OstrelKDV7Editor (*this);
}

void OstrelKDV7Processor::getStateInformation (juce::MemoryBlock&)
{
}

void OstrelKDV7Processor::setStateInformation (const void*, int)
{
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

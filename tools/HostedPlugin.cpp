#include "HostedPlugin.h"

using namespace ostrel;


std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::String& bundlePath, double sampleRate,
                                                  int blockSize, juce::String& error)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        error = "the framework is not initialised (hold a juce::ScopedJuceInitialiser_GUI)";
        return {};
    }

    const juce::File bundle (bundlePath);
    if (! bundle.exists())
    {
        error = "no plug-in bundle at " + bundlePath;
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundlePath;
        return {};
    }

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->desc = *found.getFirst();

    juce::String createError;
    hosted->plugin = format.createInstanceFromDescription (hosted->desc, sampleRate, blockSize, createError);
    if (hosted->plugin == nullptr)
    {
        error = "could not instantiate the plug-in: " + createError;
        return {};
    }

    const auto& params = hosted->plugin->getParameters();
    for (int i = 0; i < numParameters; ++i)
    {
        if (i < params.size() && params[i]->getName (256) == juce::String (parameterTable[i].name))
        {
            hosted->byId[i] = params[i];
            continue;
        }
        for (auto* p : params)
            if (p->getName (256) == juce::String (parameterTable[i].name))
                hosted->byId[i] = p;
    }
    return hosted;
}

int HostedPlugin::tableIndexOf (const juce::String& id)
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameterTable[i].id)
            return i;
    return -1;
}

juce::AudioProcessorParameter* HostedPlugin::parameter (const juce::String& id) const
{
    const int i = tableIndexOf (id);
    return i < 0 ? nullptr : byId[i];
}

static juce::NormalisableRange<float> rangeFor (const ParamSpec& p)
{
    switch (p.kind)
    {
        case ParamKind::Bool:   return { 0.0f, 1.0f, 1.0f };
        case ParamKind::Choice: return { 0.0f, (float) (p.numChoices - 1), 1.0f };
        case ParamKind::Float:  break;
    }
    return { p.minimum, p.maximum, p.interval, p.skew };
}

float HostedPlugin::toNormalised (int tableIndex, float plain)
{
    const auto range = rangeFor (parameterTable[tableIndex]);
    return range.convertTo0to1 (range.snapToLegalValue (plain));
}

float HostedPlugin::fromNormalised (int tableIndex, float normalised)
{
    const auto range = rangeFor (parameterTable[tableIndex]);
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

bool HostedPlugin::parsePlainValue (int tableIndex, const juce::String& rawText, float& plainOut)
{
    const auto& p = parameterTable[tableIndex];
    const auto text = rawText.trim();
    if (text.isEmpty())
        return false;

    if (p.kind == ParamKind::Bool)
    {
        const auto t = text.toLowerCase();
        if (t == "on" || t == "true" || t == "yes") { plainOut = 1.0f; return true; }
        if (t == "off" || t == "false" || t == "no") { plainOut = 0.0f; return true; }
    }
    if (p.kind == ParamKind::Choice)
        for (int c = 0; c < p.numChoices; ++c)
            if (text.equalsIgnoreCase (juce::String::fromUTF8 (p.choices[c])))
            {
                plainOut = (float) c;
                return true;
            }

    // A number, and nothing but a number.
    const auto* s = text.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod (s, &end);
    if (end == s || *end != '\0' || ! std::isfinite (v))
        return false;
    plainOut = (float) v;
    return true;
}

bool HostedPlugin::setPlain (const juce::String& id, float plain)
{
    const int i = tableIndexOf (id);
    if (i < 0 || byId[i] == nullptr)
        return false;
    byId[i]->setValueNotifyingHost (toNormalised (i, plain));
    return true;
}

float HostedPlugin::getPlain (const juce::String& id) const
{
    const int i = tableIndexOf (id);
    if (i < 0 || byId[i] == nullptr)
        return 0.0f;
    return fromNormalised (i, byId[i]->getValue());
}

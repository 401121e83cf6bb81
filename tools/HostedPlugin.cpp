/*
 * Loads a built VST3 or LV2 through JUCE's plug-in formats and ties its hosted parameters to the
 * plug-in's own parameterTable. load picks the format from the path and finds the plug-in's
 * description. For LV2 it does this through the URI read from the manifest, after scanning the
 * bundle's parent folder. It then creates the instance and fills byId with one slot per table
 * entry. setPlain and getPlain go from a string ID to a table index to the byId slot.
 * hostedNormalised and hostedPlain convert values with the plug-in's own range for VST3, or with
 * an even linear spread for LV2.
 */
#include "HostedPlugin.h"

using namespace ostrel;


// The URI of the first plug-in a bundle's manifest declares: the subject just
// before its "a lv2:Plugin", as the framework's helper writes the manifest.
static juce::String lv2PluginUri (const juce::File& bundle)
{
    // For "<uri> a lv2:Plugin", this takes the last '<' and the last '>' before the type, and
    // returns uri.
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const int type = manifest.indexOf ("a lv2:Plugin");
    if (type < 0)
        return {};
    const auto before = manifest.substring (0, type);
    const int open = before.lastIndexOfChar ('<');
    const int close = before.lastIndexOfChar ('>');
    // A subject that is not written in angle brackets leaves no such pair and gives an empty
    // string.
    return open >= 0 && close > open ? before.substring (open + 1, close) : juce::String();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::String& bundlePath, double sampleRate,
                                                  int blockSize, juce::String& error)
{
    // Checks for the MessageManager without creating one, so a caller missing its initialiser gets
    // an error here.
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

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->lv2 = isLv2Path (bundlePath);
    if (hosted->lv2)
        hosted->format = std::make_unique<juce::LV2PluginFormat>();
    else
        hosted->format = std::make_unique<juce::VST3PluginFormat>();

    // An LV2 plug-in is named by its URI, found in the bundle's manifest once
    // the bundle's folder is scanned, as a host scans it. (Handed the bundle's
    // path, the framework first tries it as a URI, which lilv reports as an error.)
    auto identifier = bundle.getFullPathName();
    if (hosted->lv2)
    {
        identifier = lv2PluginUri (bundle);
        if (identifier.isEmpty())
        {
            error = "no LV2 plug-in described in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
            return {};
        }
        // Scanning the parent folder makes the bundle known to the LV2 format before its URI is
        // looked up below.
        hosted->format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                               false, false);
    }

    juce::OwnedArray<juce::PluginDescription> found;
    hosted->format->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "no " + hosted->format->getName() + " plug-in found in " + bundlePath;
        return {};
    }
    // Only the first description found is used.
    hosted->desc = *found.getFirst();

    juce::String createError;
    hosted->plugin = hosted->format->createInstanceFromDescription (hosted->desc, sampleRate, blockSize, createError);
    if (hosted->plugin == nullptr)
    {
        error = "could not instantiate the plug-in: " + createError;
        return {};
    }

    const auto& params = hosted->plugin->getParameters();
    if (hosted->lv2)
    {
        // The LV2 host lists the parameters in an order of its own, beside a
        // bypass of its own (the "enabled" port) that is also called Bypass:
        // each is matched by the ID at the end of its URI.
        for (int i = 0; i < numParameters; ++i)
            for (auto* p : params)
                if (auto* hostedParam = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (p))
                    if (hostedParam->getParameterID().endsWith (juce::String (":") + parameterTable[i].id))
                        hosted->byId[i] = p;
        // The LV2 path returns here, so its parameters are never matched by name.
        return hosted;
    }

    for (int i = 0; i < numParameters; ++i)
    {
        // The parameter at the same position is tried first. Otherwise every hosted parameter is
        // searched by display name, the last match wins, and an unmatched entry stays nullptr.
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

bool HostedPlugin::isLv2Path (const juce::String& bundlePath)
{
    // Trailing slashes are trimmed, so "Synth.LV2/" also counts as LV2 (the comparison ignores
    // case).
    return bundlePath.trimCharactersAtEnd ("/").endsWithIgnoreCase (".lv2");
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
    // Switches span 0..1 and choices span 0..numChoices-1, both in steps of 1, so four choices
    // give 0..3. Floats use the table's range, including its interval and skew.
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
    // The value is snapped before converting. With four choices, 2.4 snaps to 2 and gives 2/3 ≈
    // 0.667; a value out of range is clamped to the nearest end.
    return range.convertTo0to1 (range.snapToLegalValue (plain));
}

float HostedPlugin::fromNormalised (int tableIndex, float normalised)
{
    const auto range = rangeFor (parameterTable[tableIndex]);
    // The normalised input is clamped to 0..1 first, so a 1.2 gives the range's maximum.
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

float HostedPlugin::hostedNormalised (int tableIndex, float plain) const
{
    if (! lv2)
        return toNormalised (tableIndex, plain);
    const auto& p = parameterTable[tableIndex];
    const auto legal = rangeFor (p).snapToLegalValue (plain);
    // The LV2 spread ignores skew: on a 20..20000 range, plain 10010 gives 0.5 whatever the
    // table's skew is.
    return (legal - p.minimum) / (p.maximum - p.minimum);
}

float HostedPlugin::hostedPlain (int tableIndex, float normalised) const
{
    if (! lv2)
        return fromNormalised (tableIndex, normalised);
    const auto& p = parameterTable[tableIndex];
    // The normalised value is clamped, spread linearly, then snapped to the legal step.
    const auto plain = p.minimum + juce::jlimit (0.0f, 1.0f, normalised) * (p.maximum - p.minimum);
    return rangeFor (p).snapToLegalValue (plain);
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
        // These words are matched without regard to case. Any other text falls through to the
        // number parse, so "1" and "0" also work.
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
    // A value with trailing text such as "3dB", a value with no digits, or an infinite or NaN
    // value is rejected. The range is not checked here; setPlain snaps the value later.
    if (end == s || *end != '\0' || ! std::isfinite (v))
        return false;
    plainOut = (float) v;
    return true;
}

bool HostedPlugin::setPlain (const juce::String& id, float plain)
{
    const int i = tableIndexOf (id);
    // An unknown ID, or one with no hosted parameter matched, changes nothing and returns false.
    if (i < 0 || byId[i] == nullptr)
        return false;
    byId[i]->setValueNotifyingHost (hostedNormalised (i, plain));
    return true;
}

float HostedPlugin::getPlain (const juce::String& id) const
{
    const int i = tableIndexOf (id);
    // The same two cases read as 0, which cannot be told apart from a real value of 0.
    if (i < 0 || byId[i] == nullptr)
        return 0.0f;
    return hostedPlain (i, byId[i]->getValue());
}

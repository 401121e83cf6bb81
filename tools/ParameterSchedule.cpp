#include "ParameterSchedule.h"

#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>

bool ParameterSchedule::parseAssignment (const juce::String& assignment, const juce::String& flag,
                                         Change& out, juce::String& error)
{
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    if (! assignment.contains ("=") || id.isEmpty())
    {
        error = flag + " takes id=value, not '" + assignment + "'";
        return false;
    }
    const int index = HostedPlugin::tableIndexOf (id);
    if (index < 0)
    {
        error = "unknown parameter '" + id + "' (see --list-params)";
        return false;
    }
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false);
    if (! HostedPlugin::parsePlainValue (index, valueText, out.plain))
    {
        error = "bad value '" + valueText + "' for " + id;
        return false;
    }
    out.id = id;
    out.text = id + "=" + valueText.trim();
    return true;
}

bool ParameterSchedule::parseDecimal (const juce::String& text, double& value)
{
    // Digits with at most one point, so the framework's lenient parse has nothing to guess.
    const auto t = text.trim();
    if (! t.containsAnyOf ("0123456789") || ! t.containsOnly ("0123456789.")
        || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
        return false;
    const double v = t.getDoubleValue();
    if (! std::isfinite (v))
        return false;
    value = v;
    return true;
}

void ParameterSchedule::add (const Change& change)
{
    const auto at = std::upper_bound (list.begin(), list.end(), change.seconds,
                                      [] (double s, const Change& c) { return s < c.seconds; });
    list.insert (at, change);
}

bool ParameterSchedule::checkWithin (double lengthSeconds, juce::String& error) const
{
    for (const auto& c : list)
        if (c.seconds >= lengthSeconds)
        {
            error = "--at " + juce::String (c.seconds) + " " + c.text + " is not before the end of the input ("
                  + juce::String (lengthSeconds, 3, false) + " s)";
            return false;
        }
    return true;
}

bool ParameterSchedule::applyDue (HostedPlugin& plugin, juce::int64 blockStart, double sampleRate,
                                  juce::String& error)
{
    while (nextIndex < list.size() && (double) blockStart >= list[nextIndex].seconds * sampleRate)
    {
        const auto& c = list[nextIndex++];
        if (! plugin.setPlain (c.id, c.plain))
        {
            error = "the hosted plug-in has no parameter '" + c.id + "'";
            return false;
        }
    }
    return true;
}

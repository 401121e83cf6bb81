/*
 * Turns --at assignments into timed parameter changes, keeps them in time order and applies them
 * to a hosted plug-in as a render moves forward. parseAssignment and parseDecimal check the text,
 * add inserts each change by time, and checkWithin refuses changes that no block would reach.
 * applyDue is then called with each block's start sample. Its cursor nextIndex only moves forward,
 * so blocks must come in increasing order and each change is applied once.
 */
#include "ParameterSchedule.h"

#include "HostedPlugin.h"

#include <algorithm>
#include <cmath>

namespace
{
// What a parameter takes, in the terms --list-params shows it.
juce::String allowedValues (const ostrel::ParamSpec& p)
{
    if (p.kind == ostrel::ParamKind::Bool)
        return "off/on (or 0/1)";
    if (p.kind == ostrel::ParamKind::Choice)
    {
        juce::StringArray names;
        for (int c = 0; c < p.numChoices; ++c)
            names.add (juce::String (c) + "=" + juce::String::fromUTF8 (p.choices[c]));
        return "one of " + names.joinIntoString (", ");
    }
    // Three decimals with trailing zeros and then the point removed, so 0.5 shows as "0.5" and 20
    // as "20".
    const auto number = [] (float v)
    {
        return juce::String (v, 3, false).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    };
    return number (p.minimum) + " .. " + number (p.maximum);
}

// Out-of-range values are refused rather than clamped: a render made with a
// value the plug-in cannot hold would silently be a render of another value.
bool isAllowed (const ostrel::ParamSpec& p, float plain)
{
    // Bool and choice values must be whole numbers: 1.5 for a choice is refused even when it lies
    // within the range.
    if (p.kind != ostrel::ParamKind::Float && plain != std::round (plain))
        return false;
    return plain >= p.minimum && plain <= p.maximum;
}
} // namespace

bool ParameterSchedule::parseAssignment (const juce::String& assignment, const juce::String& flag,
                                         Change& out, juce::String& error)
{
    // Splits at the first "=": "mix = 0.5" gives id "mix" and value text " 0.5", and the change is
    // reported as "mix=0.5".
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
    const auto& spec = ostrel::parameterTable[index];
    if (! isAllowed (spec, out.plain))
    {
        error = id + "=" + valueText.trim() + " is out of range: " + id + " takes " + allowedValues (spec);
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
    // "2" and ".5" pass; ".", "1.2.3", "-1" and "1e3" fail before any conversion.
    if (! t.containsAnyOf ("0123456789") || ! t.containsOnly ("0123456789.")
        || t.indexOfChar ('.') != t.lastIndexOfChar ('.'))
        return false;
    const double v = t.getDoubleValue();
    // A long enough digit string converts to infinity, which is refused here.
    if (! std::isfinite (v))
        return false;
    value = v;
    return true;
}

void ParameterSchedule::add (const Change& change)
{
    // upper_bound finds the first change later than the new one, so it goes after every change at
    // the same time. Times 1, 2, 2 plus a new 2 give the new one fourth.
    const auto at = std::upper_bound (list.begin(), list.end(), change.seconds,
                                      [] (double s, const Change& c) { return s < c.seconds; });
    list.insert (at, change);
}

bool ParameterSchedule::checkWithin (double lengthSeconds, juce::String& error) const
{
    // A change at exactly the length is refused as well, since no block starts there.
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
    // A change at 0.25 s at 48 kHz is due at sample 12000. With 512-sample blocks it is passed
    // over for the block at 11776 and applied before the block at 12288.
    while (nextIndex < list.size() && (double) blockStart >= list[nextIndex].seconds * sampleRate)
    {
        const auto& c = list[nextIndex++];
        // nextIndex has already moved past a change that fails, so a later call does not retry it.
        if (! plugin.setPlain (c.id, c.plain))
        {
            error = "the hosted plug-in has no parameter '" + c.id + "'";
            return false;
        }
    }
    return true;
}

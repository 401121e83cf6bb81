#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class HostedPlugin;

// Parameter changes at given times of a render, applied between blocks: a
// change at t takes effect in the first block that starts at or after t.
class ParameterSchedule
{
public:
    struct Change
    {
        double seconds = 0.0;
        juce::String id;
        float plain = 0.0f;
        juce::String text; // "id=value" as given, for reports and pictures
    };

    // Parses "id=value" against the parameter table; on failure sets a one-line error.
    static bool parseAssignment (const juce::String& assignment, const juce::String& flag,
                                 Change& out, juce::String& error);

    // A plain non-negative decimal such as "2" or "0.25"; no signs, exponents, inf or nan.
    static bool parseDecimal (const juce::String& text, double& value);

    // Adds a change; changes at the same time keep the order they were added in.
    void add (const Change& change);

    // Fails with a one-line error when a change would never be applied.
    bool checkWithin (double lengthSeconds, juce::String& error) const;

    // Applies every change not yet applied whose time has come by this block's
    // first sample; returns false if the hosted plug-in lacks a parameter.
    bool applyDue (HostedPlugin& plugin, juce::int64 blockStart, double sampleRate, juce::String& error);

    const std::vector<Change>& changes() const noexcept { return list; }
    bool empty() const noexcept { return list.empty(); }

private:
    std::vector<Change> list;
    size_t nextIndex = 0;
};

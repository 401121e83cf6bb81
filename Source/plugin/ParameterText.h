#pragma once

// The parameters' values as text, the way the panel shows and reads them, so
// a host's automation lanes and generic editors speak the panel's language.
// Text out matches the panel's readouts (and what its "copy value" puts on the
// clipboard) character for character; text in follows what the panel accepts
// when a value is pasted: the first number, with the readout's unit converted.

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace ostrel
{
class ParameterText
{
public:
    // mode: the current mode index; the speed reads as a release time in Envelope mode.
    static juce::String toText (std::string_view id, float plainValue, int mode);

    // The plain value a text asks for, held to the range; nothing when the
    // text holds no usable number or name (the value is then left alone).
    static std::optional<float> fromText (std::string_view id, const juce::String& text);

    // A number with n decimals, rounded as the page rounds (ties away from
    // zero on the exact binary value), and never "-0.0".
    static juce::String fixed (double value, int decimals);
};
} // namespace ostrel

#pragma once

// The parameters' values as text, the way the panel shows and reads them, so
// a host's automation lanes and generic editors speak the panel's language.
// Text out matches the panel's readouts (and what its "copy value" puts on the
// clipboard) character for character. Text in comes two ways: a paste reads
// the first number with the readout's unit converted; typed text reads as the
// panel's value entry reads it, a bare number in the unit the readout shows.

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

    // The plain value typed text asks for, as the panel's value entry reads
    // it; currentPlain and mode pick the readout's unit ("2" is 2 kHz on a
    // range showing kHz, "-6" on the output is -6 dB).
    static std::optional<float> fromTypedText (std::string_view id, const juce::String& text, float currentPlain, int mode);

    // A number with n decimals, rounded as the page rounds (ties away from
    // zero on the exact binary value), and never "-0.0".
    static juce::String fixed (double value, int decimals);
};
} // namespace ostrel

#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

// Numbers read from text that came from outside, as the framework reads them
// but without its faults on hostile text: its integer reading wraps around on
// long digit runs, and its decimal reading overflows an int (undefined
// behaviour) on an exponent of ten or more digits and reads past the end of a
// text that ends in "n" or "i".
class NumberText
{
public:
    // The leading decimal integer ("1.9" -> 1, " -3x" -> -3, "abc" -> 0),
    // saturated to the int range so a huge number cannot become an arbitrary one.
    static int leadingInt (const juce::String& text) noexcept;

    // A property value as a double: text is read as the framework reads it
    // (leading number, "nan" and "inf" included), with any exponent beyond six
    // digits read as six nines of the same sign, which gives the same infinity
    // or zero; other values convert as the framework converts them.
    static double toDouble (const juce::var& value);
};

} // namespace ostrel

#include "NumberText.h"

#include <climits>
#include <cstdint>
#include <limits>

namespace ostrel
{

int NumberText::leadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    std::int64_t v = 0;
    for (juce::juce_wchar c = *p; c >= '0' && c <= '9'; c = *++p)
        v = std::min<std::int64_t> (v * 10 + (c - '0'), (std::int64_t) INT_MAX + 1);

    if (negative)
        return (int) -v;
    return (int) std::min<std::int64_t> (v, INT_MAX);
}

double NumberText::toDouble (const juce::var& value)
{
    if (! value.isString())
        return (double) value;

    const auto text = value.toString();
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;

    // The framework looks two characters ahead of an 'n' or 'i' without
    // checking for the end of the text.
    if (*p == 'n' || *p == 'N' || *p == 'i' || *p == 'I')
    {
        const auto word = juce::String (p).substring (0, 3);
        if (word.equalsIgnoreCase ("nan"))
            return std::numeric_limits<double>::quiet_NaN();
        if (word.equalsIgnoreCase ("inf"))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return 0.0;
    }

    while (p.isDigit() || *p == '.')
        ++p;
    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    const auto digitsStart = p;
    while (*p == '0')
        ++p;
    int count = 0;
    while (p.isDigit())
    {
        ++p;
        ++count;
    }
    if (count <= 6)
        return text.getDoubleValue();

    // Rebuild with a bounded exponent: the text before the exponent digits,
    // six nines, then whatever followed the digits.
    const auto head = juce::String (text.getCharPointer(), digitsStart);
    const auto tail = juce::String (p);
    return (head + "999999" + tail).getDoubleValue();
}

} // namespace ostrel

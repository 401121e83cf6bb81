#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ostrel
{

// Reads XML that came from outside (a host's state block, a file on disk)
// without trusting it, with a parser made for hostile input (expat) and limits
// beyond any document of ours: no document type (so no entity of any kind
// beyond the standard five and character references), no processing
// instruction inside the root, no more than maxDepth levels, maxElements
// elements or maxAttributesPerElement attributes on one element, and names as
// the framework itself reads them. Text is dropped: our documents carry none,
// and property trees have no place for it. Reading ends where the root closes.
class SafeXmlReader
{
public:
    static constexpr int maxDepth = 32;
    static constexpr int maxElements = 100000;
    static constexpr int maxAttributesPerElement = 64;
    static constexpr size_t maxBytes = 16 * 1024 * 1024;

    // The document in these bytes, or null when they are refused or do not
    // parse. The bytes are UTF-16 when they start with a UTF-16 byte-order
    // mark, else UTF-8 (a leading byte-order mark dropped), whatever the
    // declaration says; a zero byte (a zero unit in UTF-16) ends the text.
    // A malformed sequence, a lone surrogate, or a character XML has no place
    // for (as a byte or as a character reference, NUL aside) reads as U+FFFD.
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes);
};

} // namespace ostrel

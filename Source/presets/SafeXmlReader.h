#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ostrel
{

// Parses XML that came from outside (a host's state block, a file on disk)
// without trusting it. The framework's parser recurses once per nesting level,
// reads DTDs and expands entities, so a hostile or corrupt document could
// exhaust the stack or pull in other files. Documents are first checked by a
// flat scanner that follows the parser's own reading of the text; anything
// outside plain elements, attributes, text, comments, CDATA and the standard
// entities, nested deeper than maxDepth, or with more elements or attributes
// than any document of ours could carry, is refused before parsing, so what
// the parser and the property trees then build stays small.
class SafeXmlReader
{
public:
    static constexpr int maxDepth = 32;
    static constexpr int maxElements = 100000;
    static constexpr int maxAttributesPerElement = 256;

    // UTF-8 as is when valid (a leading byte-order mark is dropped); anything
    // else goes through the framework's guessing conversion, which never reads
    // past the given bytes.
    static juce::String decodeText (const void* data, size_t numBytes);

    // Null when the text is refused or does not parse.
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // The structural check alone.
    static bool isAcceptable (const char* utf8Text);
};

} // namespace ostrel

#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ostrel
{

// Parses XML that came from outside (a host's state block, a file on disk)
// without trusting it. The framework's parser recurses once per nesting level,
// reads DTDs and expands entities, reads past the end of the text on a
// dangling "&#x", and loops for ever on a processing instruction followed by
// text inside an element. So documents are first checked by a flat scanner
// that follows the parser's own reading of the text: anything beyond plain
// elements, attributes, text, comments, CDATA, the standard entities and
// character references to real characters (processing instructions only
// before the root, no attribute twice on one element), or nested deeper than
// maxDepth, or with more elements or attributes than any document of ours
// could carry, is refused before parsing.
class SafeXmlReader
{
public:
    static constexpr int maxDepth = 32;
    static constexpr int maxElements = 100000;
    static constexpr int maxAttributesPerElement = 64;

    // The text of a document's bytes: UTF-16 when it starts with a UTF-16
    // byte-order mark, else UTF-8 (a leading byte-order mark dropped) with
    // each malformed byte read as U+FFFD; a zero byte ends the text.
    static juce::String decodeText (const void* data, size_t numBytes);

    // Null when the text is refused or does not parse.
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // The structural check alone.
    static bool isAcceptable (const char* utf8Text);
};

} // namespace ostrel

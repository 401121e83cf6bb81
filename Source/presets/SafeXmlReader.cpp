#include "SafeXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace ostrel
{
namespace
{
    constexpr std::uint32_t replacementCharacter = 0xfffd;

    bool isXmlCharacter (std::uint32_t c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
            || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
    }

    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (! isXmlCharacter (c))
            c = replacementCharacter;

        if (c < 0x80)
        {
            out += (char) c;
            return;
        }

        const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        static constexpr unsigned char leads[] = { 0, 0xc0, 0xe0, 0xf0 };
        out += (char) (leads[extra] | (c >> (6 * extra)));
        for (int k = extra - 1; k >= 0; --k)
            out += (char) (0x80 | ((c >> (6 * k)) & 0x3f));
    }

    // Strict UTF-8: each malformed byte reads as U+FFFD. No overlong forms (one
    // could spell '<' or NUL), no surrogates, nothing beyond Unicode.
    std::string fromUtf8 (const unsigned char* bytes, size_t numBytes)
    {
        std::string text;
        text.reserve (numBytes);
        for (size_t i = 0; i < numBytes && bytes[i] != 0;)
        {
            const auto lead = bytes[i];
            const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0e ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
            bool valid = length > 0 && i + length <= numBytes;

            std::uint32_t code = length == 1 ? lead : (length == 2 ? lead & 0x1fu : length == 3 ? lead & 0x0fu : lead & 0x07u);
            for (size_t k = 1; valid && k < length; ++k)
            {
                valid = (bytes[i + k] & 0xc0) == 0x80;
                code = (code << 6) | (bytes[i + k] & 0x3fu);
            }

            static constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
            valid = valid && code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);

            appendUtf8 (text, valid ? code : replacementCharacter);
            i += valid ? length : 1;
        }
        return text;
    }

    std::string fromUtf16 (const unsigned char* bytes, size_t numBytes, bool bigEndian)
    {
        const auto unit = [&] (size_t i) -> std::uint32_t
        {
            const std::uint32_t a = bytes[2 * i], b = bytes[2 * i + 1];
            return bigEndian ? (a << 8) | b : (b << 8) | a;
        };

        std::string text;
        const size_t numUnits = numBytes / 2;
        text.reserve (numUnits);
        for (size_t i = 0; i < numUnits && unit (i) != 0; ++i)
        {
            auto code = unit (i);
            if (code >= 0xd800 && code <= 0xdbff && i + 1 < numUnits && unit (i + 1) >= 0xdc00 && unit (i + 1) <= 0xdfff)
                code = 0x10000 + ((code - 0xd800) << 10) + (unit (++i) - 0xdc00);
            appendUtf8 (text, code); // a lone surrogate becomes U+FFFD there
        }
        return text;
    }

    // The framework writes any character of a name as a character reference,
    // those XML has no place for included (a control character, a lone
    // surrogate); such a reference reads as U+FFFD, as the character itself
    // would, so that what the framework wrote stays readable. Elsewhere than
    // in a value (a comment, dropped text) the change is never seen.
    std::string replaceReferencesToNonCharacters (const std::string& text)
    {
        std::string result;
        result.reserve (text.size());
        std::string::size_type copied = 0;
        for (auto at = text.find ("&#"); at != std::string::npos; at = text.find ("&#", at + 2))
        {
            auto p = at + 2;
            const bool hex = p < text.size() && text[p] == 'x';
            if (hex)
                ++p;

            std::uint32_t code = 0;
            const auto digitsStart = p;
            for (; p < text.size(); ++p)
            {
                const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[p])
                                      : (text[p] >= '0' && text[p] <= '9' ? text[p] - '0' : -1);
                if (digit < 0)
                    break;
                code = std::min<std::uint32_t> (code * (hex ? 16 : 10) + (std::uint32_t) digit, 0x110000);
            }

            // NUL and references beyond Unicode stay as they are, for the parser to refuse.
            if (p > digitsStart && p < text.size() && text[p] == ';' && code != 0 && code < 0x110000 && ! isXmlCharacter (code))
            {
                result.append (text, copied, at - copied).append ("&#xFFFD;");
                copied = p + 1;
            }
        }
        return result.append (text, copied, std::string::npos);
    }

    // The framework takes only these for names; a name it would read
    // differently could not be written back as read.
    bool isFrameworkName (const char* name) noexcept
    {
        const auto isStart = [] (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
        const auto isRest = [&] (char c) { return isStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };

        if (! isStart (*name))
            return false;
        while (isRest (*++name)) {}
        return *name == 0;
    }

    class TreeBuilder
    {
    public:
        explicit TreeBuilder (XML_Parser p) : parser (p)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetProcessingInstructionHandler (parser, instruction);
            XML_SetStartDoctypeDeclHandler (parser, doctype);
            XML_SetCharacterDataHandler (parser, [] (void* userData, const XML_Char*, int) { of (userData).markReported(); });
            XML_SetCommentHandler (parser, [] (void* userData, const XML_Char*) { of (userData).markReported(); });
            XML_SetCdataSectionHandler (parser, [] (void* userData) { of (userData).markReported(); },
                                        [] (void* userData) { of (userData).markReported(); });
        }

        // Null unless the root closed, or the parser stopped on its end tag.
        std::unique_ptr<juce::XmlElement> takeDocument (const std::string& text)
        {
            if (refused || (! complete && ! stoppedInRootEndTag (text)))
                return {};
            return complete ? std::move (root) : close (open.back());
        }

    private:
        XML_Parser parser;
        // An element takes its children when it closes: the framework's
        // append walks the whole list, which would make a long list quadratic.
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        std::unique_ptr<juce::XmlElement> root;
        std::vector<OpenElement> open;
        int elements = 0;
        bool refused = false, complete = false;

        bool stopped() const noexcept { return refused || complete; }

        // The framework closes an element at the next '>' after any "</",
        // whatever name stands between. A damaged name on the root's end tag,
        // the document's last bytes, leaves the document readable as before;
        // after a damaged end tag anywhere else the parser cannot go on.
        bool stoppedInRootEndTag (const std::string& text) const
        {
            return open.size() == 1 && reported < text.size() && text.compare (reported, 2, "</") == 0
                && text.find ('>', reported + 2) != std::string::npos;
        }

        // Everything before this offset has been read as whole tokens.
        size_t reported = 0;

        void markReported()
        {
            reported = (size_t) (XML_GetCurrentByteIndex (parser) + XML_GetCurrentByteCount (parser));
        }

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static std::unique_ptr<juce::XmlElement> close (OpenElement& e)
        {
            for (auto child = e.children.rbegin(); child != e.children.rend(); ++child)
                e.element->prependChildElement (child->release());
            return std::move (e.element);
        }

        static TreeBuilder& of (void* userData) { return *static_cast<TreeBuilder*> (userData); }

        static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
        {
            auto& b = of (userData);
            if (b.stopped())
                return;

            b.markReported();
            if ((int) b.open.size() >= SafeXmlReader::maxDepth || ++b.elements > SafeXmlReader::maxElements || ! isFrameworkName (name))
                return b.refuse();

            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            for (int i = 0; attributes[i] != nullptr; i += 2)
            {
                // Property trees turn a "base64:" attribute into binary data under
                // another name; ours never carry one. (Expat refuses an attribute
                // given twice.)
                if (i / 2 >= SafeXmlReader::maxAttributesPerElement || ! isFrameworkName (attributes[i])
                    || std::strncmp (attributes[i], "base64:", 7) == 0)
                    return b.refuse();
                element->setAttribute (juce::Identifier (attributes[i]), juce::String::fromUTF8 (attributes[i + 1]));
            }

            b.open.push_back ({ std::move (element), {} });
        }

        static void XMLCALL endElement (void* userData, const XML_Char*)
        {
            auto& b = of (userData);
            if (b.stopped())
                return;

            b.markReported();
            auto closed = close (b.open.back());
            b.open.pop_back();
            if (! b.open.empty())
            {
                b.open.back().children.push_back (std::move (closed));
                return;
            }

            // What follows the root is never read.
            b.root = std::move (closed);
            b.complete = true;
            XML_StopParser (b.parser, XML_FALSE);
        }

        // Before the root an instruction is harmless; inside it, no document of
        // ours holds one.
        static void XMLCALL instruction (void* userData, const XML_Char*, const XML_Char*)
        {
            auto& b = of (userData);
            if (! b.stopped() && ! b.open.empty())
                b.refuse();
        }

        // A document type is where entities and external files would come from.
        static void XMLCALL doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            auto& b = of (userData);
            if (! b.stopped())
                b.refuse();
        }
    };
} // namespace

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || numBytes == 0 || numBytes > maxBytes)
        return {};

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    std::string text;
    if (numBytes >= 2 && juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes))
        text = fromUtf16 (bytes + 2, numBytes - 2, true);
    else if (numBytes >= 2 && juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
        text = fromUtf16 (bytes + 2, numBytes - 2, false);
    else
        text = fromUtf8 (bytes, numBytes);

    text = replaceReferencesToNonCharacters (text);

    // The declaration says nothing the text has not already settled, so it is
    // blanked out unread, as the framework skips it (space before it included):
    // a damaged one does not make the document unreadable.
    const auto start = text.find_first_not_of (" \t\r\n");
    if (start == std::string::npos)
        return {};
    if (text.compare (start, 5, "<?xml") == 0)
    {
        const auto end = text.find ("?>", start + 5);
        if (end == std::string::npos)
            return {};
        text.replace (start, end + 2 - start, end + 2 - start, ' ');
    }

    // The text is UTF-8 by now, whatever the declaration says.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                               XML_ParserFree);
    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get());
    XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE);
    return builder.takeDocument (text);
}

} // namespace ostrel

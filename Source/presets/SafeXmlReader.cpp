#include "SafeXmlReader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel
{
namespace
{
    bool isSpace (char c) noexcept     { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // The framework takes only these as the first character of a name.
    bool isNameStart (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }

    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }
    bool startsWith (const char* p, const char* prefix) noexcept { return std::strncmp (p, prefix, std::strlen (prefix)) == 0; }

    const char* skipSpace (const char* p) noexcept
    {
        while (isSpace (*p))
            ++p;
        return p;
    }

    // Position just past the terminator, or null when it never comes.
    const char* skipPast (const char* p, const char* terminator) noexcept
    {
        const char* found = std::strstr (p, terminator);
        return found != nullptr ? found + std::strlen (terminator) : nullptr;
    }

    // p is at '&'. Only the forms the parser consumes exactly as written are
    // let through; for the others it skips to the next ';', wherever that is.
    const char* skipEntity (const char* p) noexcept
    {
        ++p;
        for (const char* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto len = std::strlen (named);
            if (juce::CharPointer_UTF8 (p).compareIgnoreCaseUpTo (juce::CharPointer_UTF8 (named), (int) len) == 0)
                return p + len;
        }

        if (*p != '#')
            return nullptr;
        ++p;

        const bool hex = *p == 'x' || *p == 'X';
        if (hex)
            ++p;

        // No NUL (it would cut the text short) and nothing beyond Unicode. A lone
        // surrogate is let through: the framework writes one that way itself.
        int digits = 0;
        std::int64_t code = 0;
        for (;; ++p, ++digits)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (digit < 0)
                break;
            code = std::min<std::int64_t> (code * (hex ? 16 : 10) + digit, 0x110000);
        }

        if (digits == 0 || digits > (hex ? 8 : 12) || *p != ';')
            return nullptr;
        if (code == 0 || code >= 0x110000)
            return nullptr;
        return p + 1;
    }
} // namespace

juce::String SafeXmlReader::decodeText (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const unsigned char*> (data);
    if (bytes == nullptr || numBytes == 0)
        return {};

    numBytes = std::min (numBytes, (size_t) std::numeric_limits<int>::max());

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        // The framework's conversion reads UTF-16 in place, two bytes at a time,
        // so it gets a copy that starts on an aligned address.
        const juce::MemoryBlock aligned (bytes, numBytes);
        return juce::String::createStringFromData (aligned.getData(), (int) numBytes);
    }

    // Strict UTF-8: each malformed byte becomes U+FFFD. The framework's strings
    // trust a lead byte's length when stepping through text, so a malformed
    // sequence left in could make its parser step past the end.
    std::string clean;
    clean.reserve (numBytes);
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

        // No overlong forms (one could spell NUL), no surrogates, nothing beyond
        // Unicode: what the framework itself takes for UTF-8.
        static constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        valid = valid && code >= smallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);

        if (valid)
            clean.append (reinterpret_cast<const char*> (bytes + i), length);
        else
            clean.append ("\xef\xbf\xbd");
        i += valid ? length : 1;
    }

    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

bool SafeXmlReader::isAcceptable (const char* p)
{
    if (p == nullptr)
        return false;

    // Prolog: declaration, processing instructions, comments.
    for (;;)
    {
        p = skipSpace (p);
        if (startsWith (p, "<?"))
            p = skipPast (p + 2, "?>");
        else if (startsWith (p, "<!--"))
            p = skipPast (p + 4, "-->");
        else
            break;

        if (p == nullptr)
            return false;
    }

    if (*p != '<')
        return false;

    int depth = 0, elements = 0;

    while (p != nullptr)
    {
        const char c = *p;

        if (c == 0)
            return false; // the root never closed

        if (c == '&')
        {
            p = skipEntity (p);
            continue;
        }

        if (c != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))      { p = skipPast (p + 4, "-->"); continue; }
        if (startsWith (p, "<?"))
            return false; // inside an element the parser can loop for ever on one
        if (startsWith (p, "<![CDATA["))
        {
            if (depth == 0)
                return false;
            p = skipPast (p + 9, "]]>");
            continue;
        }
        if (p[1] == '!')
            return false; // DOCTYPE and other declarations

        if (p[1] == '/')
        {
            if (depth == 0)
                return false;
            p = std::strchr (p + 2, '>');
            if (p == nullptr)
                return false;
            ++p;
            if (--depth == 0)
                return true;
            continue;
        }

        // An element: name, then attributes, then "/>" or ">".
        ++p;
        if (! isNameStart (*p) || ++elements > maxElements)
            return false;
        while (isNameChar (*p))
            ++p;

        // Names of this element's attributes so far: a repeated one would be read
        // as the first and written back as the last.
        std::pair<const char*, size_t> names[maxAttributesPerElement];

        for (int attributes = 0;; ++attributes)
        {
            p = skipSpace (p);

            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                if (depth == 0)
                    return true;
                break;
            }

            if (*p == '>')
            {
                ++p;
                if (++depth > maxDepth)
                    return false;
                break;
            }

            if (! isNameStart (*p) || attributes >= maxAttributesPerElement)
                return false;
            const char* name = p;
            while (isNameChar (*p))
                ++p;

            // Property trees turn a "base64:" attribute into binary data under
            // another name; ours never carry one.
            const auto length = (size_t) (p - name);
            if (startsWith (name, "base64:"))
                return false;
            for (int i = 0; i < attributes; ++i)
                if (names[i].second == length && std::memcmp (names[i].first, name, length) == 0)
                    return false;
            names[attributes] = { name, length };

            p = skipSpace (p);
            if (*p != '=')
                return false;
            p = skipSpace (p + 1);

            const char quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;

            while (p != nullptr && *p != quote)
            {
                if (*p == 0 || *p == '<')
                    return false;
                p = *p == '&' ? skipEntity (p) : p + 1;
            }

            if (p == nullptr)
                return false;
            ++p;
        }
    }

    return false;
}

std::unique_ptr<juce::XmlElement> SafeXmlReader::parse (const juce::String& text)
{
    if (! isAcceptable (text.toRawUTF8()))
        return {};

    // Built from text, the document has no input source, so nothing outside
    // the text is ever read.
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();

    // Our documents carry no text, and property trees have no place for it.
    std::vector<juce::XmlElement*> pending;
    if (root != nullptr)
        pending.push_back (root.get());
    while (! pending.empty())
    {
        auto* element = pending.back();
        pending.pop_back();
        element->deleteAllTextElements();
        for (auto* child : element->getChildIterator())
            pending.push_back (child);
    }
    return root;
}

} // namespace ostrel

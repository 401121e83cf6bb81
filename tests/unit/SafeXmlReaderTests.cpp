// The reader of XML from outside: its limits at their edges, the text it makes
// of each encoding, what the framework writes reading back, the documents it
// refuses, and the committed fuzz seeds and preset fixtures read as ever.

#include <gtest/gtest.h>

#include "presets/SafeXmlReader.h"
#include "presets/StateChunk.h"
#include "presets/UserPresetFile.h"

#include <string>

using ostrel::SafeXmlReader;

namespace
{
// Passes the length along with the pointer, so bytes after an embedded zero stay in the input; the
// refusal table relies on this for its zero-byte rows.
std::unique_ptr<juce::XmlElement> parse (const std::string& bytes)
{
    return SafeXmlReader::parse (bytes.data(), bytes.size());
}

// Renders a tree on one line with no declaration, so a parsed document can be compared with a
// literal string in a single expectation.
juce::String singleLine (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Builds `levels` nested elements with no text. For example, nested (2) gives "<a><a></a></a>",
// with the root counted as one level; this is how the limit rows step from maxDepth to one more.
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

// Each attribute gets its own name (n0, n1, ...), so only the count can push a row over the limit
// and no duplicate name is refused instead: withAttributes (2) gives "<a n0=\"1\" n1=\"1\"/>".
std::string withAttributes (int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string (i) + "=\"1\"";
    return text + "/>";
}

// The loop starts at 1 because the root counts as an element: withElements (3) gives the root and
// two children, three elements in all.
std::string withElements (int count)
{
    std::string text = "<a>";
    for (int i = 1; i < count; ++i)
        text += "<b/>";
    return text + "</a>";
}

// Writes the byte-order mark for the chosen end, then each 16-bit unit as two bytes, high byte
// first when big-endian. Units are copied as given, so a surrogate pair or a lone surrogate
// reaches the reader exactly as the test wrote it.
std::string utf16 (const std::u16string& units, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (auto u : units)
    {
        const char high = (char) (u >> 8), low = (char) (u & 0xff);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// U+FFFD, which the expectations below use for every character the reader cannot carry into an
// attribute value.
const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
} // namespace

TEST (SafeXmlReader, LimitsHoldAtTheirEdges)
{
    // The trailing spaces after the root are only padding, so the two byte rows differ in length
    // alone: exactly maxBytes is accepted, and one byte more is refused.
    std::string padded = "<a/>";
    padded.resize (SafeXmlReader::maxBytes, ' ');

    struct Row { const char* what; std::string document; bool accepted; };
    const Row rows[] = {
        { "levels at the limit", nested (SafeXmlReader::maxDepth), true },
        { "one level more", nested (SafeXmlReader::maxDepth + 1), false },
        { "attributes at the limit", withAttributes (SafeXmlReader::maxAttributesPerElement), true },
        { "one attribute more", withAttributes (SafeXmlReader::maxAttributesPerElement + 1), false },
        { "elements at the limit", withElements (SafeXmlReader::maxElements), true },
        { "one element more", withElements (SafeXmlReader::maxElements + 1), false },
        { "bytes at the limit", padded, true },
        { "one byte more", padded + " ", false },
    };

    // A row counts as accepted when parse returns a tree; any refusal, whatever its cause, returns
    // null.
    for (const auto& r : rows)
        EXPECT_EQ (parse (r.document) != nullptr, r.accepted) << r.what;
}

TEST (SafeXmlReader, EachEncodingReadsAsItsCharacters)
{
    const auto guitar = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8");
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");

    struct Row { const char* what; std::string bytes; juce::String name; };
    const Row rows[] = {
        { "UTF-8 with a byte-order mark", "\xef\xbb\xbf<a n=\"\xc3\xa9\xf0\x9f\x8e\xb8\"/>", eAcute + guitar },
        { "a declaration naming another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"\xc3\xa9\"/>", eAcute },
        { "space before the declaration", " \r\n<?xml version=\"1.0\"?><a n=\"x\"/>", "x" },
        { "UTF-16, little end first, with a pair", utf16 (u"<a n=\"\u00e9\U0001F3B8\"/>", false), eAcute + guitar },
        { "UTF-16, big end first", utf16 (u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a n=\"\u00e9\"/>", true), eAcute },
        { "UTF-16 lone surrogates", utf16 (std::u16string (u"<a n=\"") + char16_t (0xd83c) + u"x" + char16_t (0xdfb8) + u"\"/>", false),
          replacement + "x" + replacement },
        { "malformed UTF-8", "<a n=\"\xe9 \xc0\xbc \xed\xa0\x80\"/>", replacement + " " + replacement + replacement + " "
                                                                     + replacement + replacement + replacement },
        { "control characters and non-characters as bytes", "<a n=\"\x01-\x1f-\xef\xbf\xbe\"/>",
          replacement + "-" + replacement + "-" + replacement },
        { "what follows the root is never read", "<a n=\"x\"/><b></c> &bogus; <!DOCTYPE a>", "x" },
        { "a damaged name on the root's end tag", "<a n=\"x\"><b></b></a\xf3>", "x" },
    };

    // ASSERT_NE ends the whole test at the first refused row, because the attribute lookup that
    // follows needs a tree.
    for (const auto& r : rows)
    {
        const auto xml = parse (r.bytes);
        ASSERT_NE (xml, nullptr) << r.what;
        EXPECT_EQ (xml->getStringAttribute ("n"), r.name) << r.what;
    }
}

TEST (SafeXmlReader, WhatTheFrameworkWritesReadsBack)
{
    // The framework writes every character of a value as a reference, those
    // XML has no place for included; they read as U+FFFD, the rest exactly.
    struct Row { juce::String written, read; };
    const Row rows[] = {
        { "<&>\"' \t\r\n", "<&>\"' \t\r\n" },
        { juce::String::fromUTF8 ("\xc3\x9c" "ber \xe2\x80\x94 \xf0\x9f\x8e\xb8"), juce::String::fromUTF8 ("\xc3\x9c" "ber \xe2\x80\x94 \xf0\x9f\x8e\xb8") },
        { juce::String::charToString (1) + "a" + juce::String::charToString (0x1f), replacement + "a" + replacement },
        { juce::String::charToString (0xd800) + "b", replacement + "b" },
        { juce::String::charToString (0xfffe) + juce::String::charToString (0xffff), replacement + replacement },
    };

    // Each row's text goes through the framework's own writer, so the escaping under test is the
    // framework's and not hand-written.
    juce::XmlElement root ("Root");
    for (int i = 0; i < (int) std::size (rows); ++i)
        root.createNewChildElement ("Item")->setAttribute ("name", rows[i].written);

    // toString with its default format adds the declaration and line breaks, and the reader must
    // take those as well.
    const auto text = root.toString().toStdString();
    const auto xml = parse (text);
    ASSERT_NE (xml, nullptr) << text;
    // Equal counts show that no Item was dropped, so the index comparison below pairs each read
    // value with its own row.
    ASSERT_EQ (xml->getNumChildElements(), (int) std::size (rows));
    for (int i = 0; i < (int) std::size (rows); ++i)
        EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("name"), rows[i].read) << i;
}

TEST (SafeXmlReader, KeepsElementsAndAttributesInOrderAndDropsTheRest)
{
    // A declaration, instructions, comments, text, CDATA and line breaks appear around and inside
    // the root. The expected rendering keeps b before a as written, holds only elements and
    // attributes, and shows the references in z resolved.
    const auto xml = parse ("<?xml version=\"1.0\"?><?app x?><!-- c --><Root b=\"2\" a=\"1\">text &amp; more<![CDATA[<x/>]]>"
                            "<!-- inside --><One z=\"&#x41;&#66;&lt;\"><Two/></One>\n<Three/></Root>");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (singleLine (*xml), "<Root b=\"2\" a=\"1\"><One z=\"AB&lt;\"><Two/></One><Three/></Root>");
}

TEST (SafeXmlReader, RefusesWhatNoDocumentOfOursHolds)
{
    // Each entry must be refused on its own. The second entry is built with an explicit length of
    // 12 because a plain literal would stop at its zero byte.
    const std::string documents[] = {
        "",
        std::string ("<a n=\"x\0y\"/>", 12), // a zero byte ends the text
        utf16 (std::u16string (u"<a n=\"x") + char16_t (0) + u"y\"/>", false),
        " \n ",
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a SYSTEM \"/etc/hostname\"><a/>",
        "<!DOCTYPE a [<!ENTITY e \"v\">]><a n=\"&e;\"/>",
        "<a n=\"&e;\"/>",
        "<a n=\"&AMP;\"/>",
        "<a><?x y?></a>",
        "<a n=\"&#0;\"/>",
        "<a n=\"&#x110000;\"/>",
        "<a n=\"x\" n=\"y\"/>",
        "<a base64:n=\"QUJD\"/>",
        "<Pr\xc3\xa9set/>",
        "<a n\xc3\xa9=\"1\"/>",
        "<a><b></a>",
        "<a>",
        "<a n=\"1\"",
        "text<a/>",
    };

    for (const auto& d : documents)
        EXPECT_EQ (parse (d), nullptr) << d;
}

TEST (SafeXmlReader, CommittedSeedsAndFixturesReadAsEver)
{
    // OSTREL_TEST_DATA_DIR comes from the build; the fuzz corpus is looked for beside that
    // directory, not inside it.
    const juce::File data (OSTREL_TEST_DATA_DIR);
    const auto corpus = data.getParentDirectory().getChildFile ("fuzz/corpus");

    // Uses EXPECT_TRUE rather than ASSERT_TRUE, so a missing file is reported by name and the test
    // goes on with an empty block for that row.
    const auto load = [] (const juce::File& f)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (f.loadFileAsData (block)) << f.getFullPathName();
        return block;
    };

    struct StateRow { const char* file; bool accepted; };
    const StateRow states[] = {
        { "length-beyond-block.bin", true },
        { "lower-case-root-odd-values.bin", true },
        { "new-instance.bin", true },
        { "preset-stereo-funk.bin", true },
        { "preset-then-changes.bin", true },
        { "regression-duplicate-attribute.bin", false },
        { "regression-invalid-utf8-value.bin", true },
        { "user-preset-named.bin", true },
    };
    // Each state seed goes through StateChunk::read, and a non-null result counts as accepted; the
    // duplicate-attribute regression seed must still be refused.
    for (const auto& r : states)
    {
        const auto block = load (corpus.getChildFile ("state-chunk").getChildFile (r.file));
        EXPECT_EQ (ostrel::StateChunk::read (block.getData(), (int) block.getSize()) != nullptr, r.accepted) << r.file;
    }

    using Status = ostrel::UserPresetFile::Status;
    // presets is a size_t so that it compares with contents.presets.size() as the same type.
    struct FileRow { juce::File file; Status status; size_t presets; };
    const FileRow files[] = {
        { corpus.getChildFile ("user-preset-file/regression-utf16-lone-surrogates.xml"), Status::loaded, 1 },
        { corpus.getChildFile ("user-preset-file/written-by-this-version.xml"), Status::loaded, 2 },
    };
    for (const auto& r : files)
    {
        const auto block = load (r.file);
        const auto contents = ostrel::UserPresetFile::parse (block.getData(), block.getSize());
        // Status is compared as an int so that a mismatch prints as a number.
        EXPECT_EQ ((int) contents.status, (int) r.status) << r.file.getFileName();
        EXPECT_EQ (contents.presets.size(), r.presets) << r.file.getFileName();
    }
}

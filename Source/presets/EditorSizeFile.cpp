/*
 * Reads and writes the remembered editor size as one EditorSize element with a percent attribute.
 * read checks the file's size before and after loading. parse then refuses text that is not plain
 * digits and dots, or that lies outside minPercent to maxPercent, before rounding. write clamps
 * the value and replaces the file whole.
 */
#include "EditorSizeFile.h"

#include "SafeXmlReader.h"
#include "UserPresetFile.h"

#include <cmath>

namespace ostrel
{

juce::File EditorSizeFile::getDefaultFile()
{
    return UserPresetFile::getDefaultFile().getSiblingFile ("EditorSize.xml");
}

std::optional<int> EditorSizeFile::limit (double percent)
{
    if (! std::isfinite (percent))
        return std::nullopt;
    // The inner clamp keeps huge values within int before rounding: 123.6 becomes 124, and 300
    // becomes 200.
    return juce::jlimit (minPercent, maxPercent, (int) std::lround (juce::jlimit (-1.0e6, 1.0e6, percent)));
}

std::optional<int> EditorSizeFile::parse (const void* data, size_t numBytes)
{
    const auto xml = SafeXmlReader::parse (data, numBytes);
    if (xml == nullptr || ! xml->hasTagName ("EditorSize") || ! xml->hasAttribute ("percent"))
        return std::nullopt;

    const auto text = xml->getStringAttribute ("percent").trim();
    // Signs and exponents are refused, so "-5" or "1e2" read as nothing.
    if (! text.containsOnly ("0123456789.") || text.isEmpty())
        return std::nullopt;

    // A size this version cannot show is not a choice the user made with it.
    const double value = text.getDoubleValue();
    if (value < minPercent || value > maxPercent)
        return std::nullopt;
    return limit (value);
}

std::optional<int> EditorSizeFile::read (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return std::nullopt;

    juce::MemoryBlock bytes;
    // The loaded bytes are checked against the limit again, in case the file changed between the
    // two steps.
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxFileBytes)
        return std::nullopt;

    return parse (bytes.getData(), bytes.getSize());
}

bool EditorSizeFile::write (const juce::File& file, int percent)
{
    juce::XmlElement root ("EditorSize");
    root.setAttribute ("percent", juce::jlimit (minPercent, maxPercent, percent));

    return UserPresetFile::replaceWholeWithXml (file, root);
}

} // namespace ostrel

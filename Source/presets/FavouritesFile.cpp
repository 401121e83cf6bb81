/*
 * Reads and writes the favourite preset names as a Favourites element with one Preset child per
 * name. read refuses missing or oversized files, checking before and after loading, and hands the
 * bytes to parse. Both parse and write pass each name through addName, so the list keeps the order
 * names were first seen, with empty names and repeats dropped.
 */
#include "FavouritesFile.h"

#include "SafeXmlReader.h"
#include "UserPresetFile.h"

#include <algorithm>

namespace ostrel
{

namespace
{
    void addName (std::vector<juce::String>& names, const juce::String& name)
    {
        // The linear search keeps the first occurrence, so ["A", "", "A", "B"] becomes ["A", "B"].
        // juce::String equality is case-sensitive, so "a" and "A" both stay.
        if (name.isNotEmpty() && std::find (names.begin(), names.end(), name) == names.end())
            names.push_back (name);
    }
}

juce::File FavouritesFile::getDefaultFile()
{
    return UserPresetFile::getDefaultFile().getSiblingFile ("Favourites.xml");
}

std::vector<juce::String> FavouritesFile::parse (const void* data, size_t numBytes)
{
    std::vector<juce::String> names;

    const auto xml = SafeXmlReader::parse (data, numBytes);
    // Bytes that do not parse, or a wrong root tag, give an empty list, the same as having no
    // file.
    if (xml == nullptr || ! xml->hasTagName ("Favourites"))
        return names;

    for (const auto* child : xml->getChildWithTagNameIterator ("Preset"))
        addName (names, child->getStringAttribute ("name"));

    return names;
}

std::vector<juce::String> FavouritesFile::read (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return {};

    juce::MemoryBlock bytes;
    // The loaded bytes are checked against the limit again, in case the file changed between the
    // two steps.
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxFileBytes)
        return {};

    return parse (bytes.getData(), bytes.getSize());
}

bool FavouritesFile::write (const juce::File& file, const std::vector<juce::String>& names)
{
    juce::XmlElement root ("Favourites");
    std::vector<juce::String> unique;
    for (const auto& name : names)
        addName (unique, name);
    for (const auto& name : unique)
        root.createNewChildElement ("Preset")->setAttribute ("name", name);

    return UserPresetFile::replaceWholeWithXml (file, root);
}

} // namespace ostrel

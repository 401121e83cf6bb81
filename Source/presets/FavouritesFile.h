#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel
{

// The starred preset names, kept beside the user presets so that every
// instance, every opening of the window and every host see the same stars.
// One small XML document, rewritten whole through a temporary file.
class FavouritesFile
{
public:
    // Far beyond any real list; a larger file is read as no favourites.
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    // Favourites.xml in the folder of the user preset file.
    static juce::File getDefaultFile();

    // The names in stored order, without empty names or repeats; an absent or
    // unreadable file has none.
    static std::vector<juce::String> read (const juce::File& file);
    static std::vector<juce::String> parse (const void* data, size_t numBytes);

    static bool write (const juce::File& file, const std::vector<juce::String>& names);
};

} // namespace ostrel

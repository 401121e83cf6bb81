#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel
{

// The window size the user last chose, as a percentage of the panel's own
// size, kept beside the user presets so that new instances open at it. One
// small XML document, rewritten whole through a temporary file.
class EditorSizeFile
{
public:
    static constexpr int minPercent = 75;
    static constexpr int maxPercent = 200;
    static constexpr juce::int64 maxFileBytes = 4096;

    // EditorSize.xml in the folder of the user preset file.
    static juce::File getDefaultFile();

    // The stored size, or nothing when the file is absent, unreadable or out of range.
    static std::optional<int> read (const juce::File& file);
    static std::optional<int> parse (const void* data, size_t numBytes);

    static bool write (const juce::File& file, int percent);

    // A size from outside (a state block, the page) brought into range; nothing when it is no number.
    static std::optional<int> limit (double percent);
};

} // namespace ostrel

#pragma once

#include "KDV7Preset.h"

#include <vector>

namespace ostrel
{

// The user's own presets on disk: one XML document per user account, shared by
// every instance, rewritten whole after each change.
class UserPresetFile
{
public:
    static constexpr int currentSchemaVersion = 3;

    // Far beyond any real preset collection; a larger file is not loaded into
    // memory but treated as unreadable (and so kept on the next write).
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    enum class Status
    {
        missing,     // no file (or the path is a folder)
        loaded,
        unreadable,  // could not be read or parsed, or too large
        newerSchema  // written by a later version: ignored as a whole
    };

    struct Contents
    {
        Status status = Status::missing;
        std::vector<KDV7Preset> presets;
    };

    // <application data>/OSTREL/Wendle/Presets/UserPresets.xml. On Linux the
    // application-data folder follows XDG_CONFIG_HOME when that is set.
    static juce::File getDefaultFile();

    static Contents read (const juce::File& file);

    // Reads a document already in memory: the bytes of a file.
    static Contents parse (const void* data, size_t numBytes);

    // The document for the user presets (isFactory false) of a list, in list order.
    static std::unique_ptr<juce::XmlElement> createXml (const std::vector<KDV7Preset>& presets);

    // Replaces the file through a temporary file in the same folder, so the old
    // file stays whole when anything fails. A file that is there but could not be
    // read is first kept beside it under a name of its own; if that copy cannot
    // be made, nothing is written.
    static bool write (const juce::File& file, const std::vector<KDV7Preset>& presets);

    // Writes a temporary file beside `file` and moves it over `file` only when all of it
    // landed, so a failed write leaves the old file whole.
    static bool replaceWhole (const juce::File& file, const void* data, size_t numBytes);

    // A small document beside the presets (favourites, window size), written the
    // same whole-or-nothing way; its folder is made when missing.
    static bool replaceWholeWithXml (const juce::File& file, const juce::XmlElement& root);

    // Where an unreadable file is kept; never the name of an existing file.
    static juce::File chooseKeptCopyName (const juce::File& file, Status status, juce::Time now);
};

} // namespace ostrel

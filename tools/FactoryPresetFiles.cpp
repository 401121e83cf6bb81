/*
 * Turns the factory bank into preset files that hosts can list. Each preset becomes a state chunk
 * through HostedState::chunkFor. For VST3, vst3PresetFile wraps that chunk and writeVst3Folder
 * writes one file per preset. For LV2, the chunks are base64-encoded into a single Turtle
 * document, and the bundle's existing manifest gets entries pointing at it. Both writers stop at
 * the first name or URI clash, or at the first failed write, and report it through the error
 * string.
 */
#include "FactoryPresetFiles.h"

#include "HostedState.h"
#include "presets/FactoryPresets.h"

#include <set>

using ostrel::KDV7Preset;

namespace
{
// The plug-in's component class as the VST3 wrapper registers it
// (0xABCDEF01, 0x9182FAEB, then the manufacturer and plug-in codes), written
// as preset files name it: 32 hex digits.
const char* const componentClassId = "ABCDEF019182FAEB4F73746C4F6B6476";

// A Turtle string literal.
juce::String quoted (const juce::String& text)
{
    // Backslashes are escaped first, so the backslashes added for quotes and newlines are not
    // doubled; a"b becomes "a\"b" with its surrounding quotes.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

// Different names can give the same slug, for example "Pad 1" and "pad-1" both give "pad-1", which
// is why addToLv2Bundle checks the URIs for duplicates.
juce::String slug (const juce::String& name)
{
    juce::String s;
    // Any character that is not an ASCII letter or digit becomes a hyphen, so "Deep Pad / 2" first
    // gives "deep-pad---2".
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("-"));
    // One replace pass turns "---" into "--", so the loop repeats until no double hyphen remains:
    // "deep-pad---2" ends as "deep-pad-2".
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

// Puts the file's path into error, so callers can pass a failed write straight on by returning
// false.
bool replaceFile (const juce::File& file, const void* data, size_t size, juce::String& error)
{
    if (! file.replaceWithData (data, size))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace

juce::String FactoryPresetFiles::vst3FileName (const juce::String& presetName)
{
    // Only '/' is replaced, so "Bass/Lead" becomes "Bass-Lead.vstpreset".
    return presetName.replaceCharacter ('/', '-') + ".vstpreset";
}

juce::MemoryBlock FactoryPresetFiles::vst3PresetFile (const juce::MemoryBlock& componentState)
{
    // Header ("VST3", version 1, class ID, where the chunk list starts), the
    // component state, then the list naming that one chunk.
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = (juce::int64) componentState.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (componentClassId, 32);
    // The list offset points past the state. A 100-byte state puts the list at 148 and makes a
    // 176-byte file, with integers written little-endian by MemoryOutputStream.
    out.writeInt64 (headerSize + stateSize);
    out.write (componentState.getData(), componentState.getSize());
    // The chunk list has one entry: the "Comp" chunk, stored at offset headerSize with stateSize
    // bytes.
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    return out.getMemoryBlock();
}

juce::String FactoryPresetFiles::lv2PresetUri (const juce::String& presetName)
{
    return juce::String (OSTREL_LV2_URI) + ":factory:" + slug (presetName);
}

juce::String FactoryPresetFiles::lv2PresetsDocument (const std::vector<KDV7Preset>& bank)
{
    // The wrapper restores a preset from its base64 state string, the form it
    // saves a host's state in.
    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    // Each preset's state is the base64 of its chunk, stored under the same StateString property
    // that HostedState looks for in a hosted LV2 state.
    for (const auto& preset : bank)
        ttl << "\n<" << lv2PresetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" OSTREL_LV2_URI "> ;\n"
            << "\trdfs:label " << quoted (preset.name) << " ;\n"
            << "\trdfs:comment " << quoted (preset.category) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" OSTREL_LV2_URI ":StateString> " << quoted (HostedState::chunkFor (preset).toBase64Encoding()) << "\n"
            << "\t] .\n";
    return ttl;
}

juce::String FactoryPresetFiles::lv2ManifestEntries (const std::vector<KDV7Preset>& bank)
{
    juce::String ttl ("\n# The factory presets.\n");
    // Each manifest entry declares the preset and points hosts at presetsFileName, a path relative
    // to the manifest, for its label and state.
    for (const auto& preset : bank)
        ttl << "<" << lv2PresetUri (preset.name) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" OSTREL_LV2_URI "> ;\n"
            << "\trdfs:seeAlso <" << presetsFileName << "> .\n";
    return ttl;
}

bool FactoryPresetFiles::writeVst3Folder (const juce::File& folder, juce::String& error)
{
    // createDirectory also succeeds when the folder already exists.
    if (const auto made = folder.createDirectory(); made.failed())
    {
        error = "cannot make " + folder.getFullPathName() + ": " + made.getErrorMessage();
        return false;
    }
    // A preset renamed or removed from the bank must not linger from an earlier build.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();

    std::set<juce::String> written;
    for (const auto& preset : ostrel::FactoryPresets::createBank())
    {
        const auto name = vst3FileName (preset.name);
        // A duplicate name stops the run partway, and the files written before it stay in the
        // folder.
        if (! written.insert (name).second)
        {
            error = "two factory presets share the file name " + name;
            return false;
        }
        const auto file = vst3PresetFile (HostedState::chunkFor (preset));
        if (! replaceFile (folder.getChildFile (name), file.getData(), file.getSize(), error))
            return false;
    }
    return true;
}

bool FactoryPresetFiles::addToLv2Bundle (const juce::File& bundle, juce::String& error)
{
    // Every URI is checked before anything is written, so a clash leaves the bundle as it was.
    const auto bank = ostrel::FactoryPresets::createBank();
    std::set<juce::String> uris;
    for (const auto& preset : bank)
        if (! uris.insert (lv2PresetUri (preset.name)).second)
        {
            error = "two factory presets share the URI " + lv2PresetUri (preset.name);
            return false;
        }

    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto text = manifest.loadFileAsString();
    // This confirms the manifest declares a plug-in before anything is written next to it.
    if (! text.contains ("a lv2:Plugin"))
    {
        error = "no plug-in manifest at " + manifest.getFullPathName();
        return false;
    }
    // Converting to a std::string gives UTF-8 bytes, which are written without a terminator.
    const auto document = lv2PresetsDocument (bank).toStdString();
    if (! replaceFile (bundle.getChildFile (presetsFileName), document.data(), document.size(), error))
        return false;
    // Run again on the same manifest (a step retried by hand), the entries still appear once.
    if (text.contains (lv2PresetUri (bank.front().name)))
        return true;
    // Appends as 8-bit text, without a byte order mark, using "\n" line endings.
    if (! manifest.appendText (lv2ManifestEntries (bank), false, false, "\n"))
    {
        error = "cannot append to " + manifest.getFullPathName();
        return false;
    }
    return true;
}

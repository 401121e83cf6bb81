/*
 * Loads, builds and saves the user's preset document. read caps the file size and hands the bytes
 * to parse, which goes through SafeXmlReader, turns away a schema newer than this one and collects
 * every Preset child. write builds the document with createXml, then, when a file is already there
 * that read reports as unreadable or newerSchema, first copies it to a name from
 * chooseKeptCopyName. Only then does replaceWhole write a temporary file and move it over the
 * target. replaceWholeWithXml uses the same last step for other small documents.
 */
#include "UserPresetFile.h"

#include "SafeXmlReader.h"

#include <type_traits>

namespace ostrel
{

juce::File UserPresetFile::getDefaultFile()
{
    // Stays an empty File unless XDG_CONFIG_HOME holds an absolute path; an empty or relative
    // value is ignored and the platform folder is used.
    juce::File base;

   #if JUCE_LINUX || JUCE_BSD
    // The framework only looks at ~/.config; by the base-directory rules the
    // variable wins, and it is what keeps test runs away from a real user's file.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (juce::File::isAbsolutePath (configHome))
        base = juce::File (configHome);
   #endif

    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    return base.getChildFile ("OSTREL").getChildFile ("Wendle").getChildFile ("Presets").getChildFile ("UserPresets.xml");
}

UserPresetFile::Contents UserPresetFile::parse (const void* data, size_t numBytes)
{
    Contents contents;
    // Every early return below reports unreadable; only a document that passes every check becomes
    // loaded.
    contents.status = Status::unreadable;

    const auto xml = SafeXmlReader::parse (data, numBytes);
    if (xml == nullptr)
        return contents;

    const auto root = juce::ValueTree::fromXml (*xml);
    if (! root.isValid())
        return contents;

    // A newer document yields no presets at all, and write then keeps a copy of it before
    // overwriting.
    if (KDV7Preset::readIntProperty (root, "schemaVersion", 1) > currentSchemaVersion)
    {
        contents.status = Status::newerSchema;
        return contents;
    }

    contents.status = Status::loaded;
    // Children of any other type are skipped; presets keep document order.
    for (const auto& child : root)
        if (child.hasType ("Preset"))
            contents.presets.push_back (KDV7Preset::fromValueTree (child));

    return contents;
}

UserPresetFile::Contents UserPresetFile::read (const juce::File& file)
{
    // A missing path or a folder gives the default Contents, status missing and no presets.
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return { Status::unreadable, {} };

    juce::MemoryBlock bytes;
    // Asks for one byte more than the limit, so an oversized file is detected without reading all
    // of it: a 20 MiB file stops at 16 MiB + 1 bytes, exceeds maxFileBytes and is unreadable.
    const auto numRead = in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1);
    if ((juce::int64) numRead > maxFileBytes || in.getStatus().failed())
        return { Status::unreadable, {} };

    return parse (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> UserPresetFile::createXml (const std::vector<KDV7Preset>& presets)
{
    juce::ValueTree root ("UserPresets");
    root.setProperty ("schemaVersion", currentSchemaVersion, nullptr);

    for (const auto& p : presets)
    {
        // Factory presets are never written to the user file.
        if (p.isFactory)
            continue;

        juce::ValueTree t ("Preset");
        t.setProperty ("name", p.name, nullptr);
        t.setProperty ("category", p.category, nullptr);
        t.setProperty ("description", p.description, nullptr);
        // Integers stay integers, floats go as doubles, switches as bools.
        KDV7Preset::forEachParameter (p, [&t] (const char* id, auto field)
        {
            using Field = decltype (field);
            if constexpr (std::is_same_v<Field, float>)
                t.setProperty (id, (double) field, nullptr);
            else
                t.setProperty (id, field, nullptr);
        });
        t.setProperty ("isFactory", false, nullptr);
        t.setProperty ("author", p.author, nullptr);
        root.appendChild (t, nullptr);
    }

    return root.createXml();
}

juce::File UserPresetFile::chooseKeptCopyName (const juce::File& file, Status status, juce::Time now)
{
    // The stem is the old name, a marker for the reason and the time formatted as %Y%m%d-%H%M%S;
    // the extension is added back after it.
    const auto stem = file.getFileNameWithoutExtension()
                    + (status == Status::newerSchema ? ".newer-version-" : ".unreadable-")
                    + now.formatted ("%Y%m%d-%H%M%S");
    const auto extension = file.getFileExtension();

    auto candidate = file.getSiblingFile (stem + extension);
    // Starts at 2, so a clash gives stem-2, then stem-3, until a name is free.
    for (int n = 2; candidate.exists(); ++n)
        candidate = file.getSiblingFile (stem + "-" + juce::String (n) + extension);
    return candidate;
}

bool UserPresetFile::write (const juce::File& file, const std::vector<KDV7Preset>& presets)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows when the temporary file will not open

    juce::MemoryOutputStream document;
    // The document is fully built in memory before anything on disk is touched.
    createXml (presets)->writeTo (document);

    // What this version could not read may still be the user's only copy.
    if (file.existsAsFile() && file.getSize() > 0)
    {
        // The existing file is read again to judge it; a loaded file is overwritten without a
        // copy, and an empty one skips this check.
        const auto status = read (file).status;
        if (status == Status::unreadable || status == Status::newerSchema)
        {
            const auto kept = chooseKeptCopyName (file, status, juce::Time::getCurrentTime());
            // A size mismatch counts as a failed copy: the partial copy is removed and nothing is
            // written, so the original stays the only version.
            if (! file.copyFileTo (kept) || kept.getSize() != file.getSize())
            {
                kept.deleteFile();
                return false;
            }
        }
    }

    return replaceWhole (file, document.getData(), document.getDataSize());
}

bool UserPresetFile::replaceWholeWithXml (const juce::File& file, const juce::XmlElement& root)
{
    juce::MemoryOutputStream document;
    root.writeTo (document);

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory(); // a failure shows when the temporary file will not open

    return replaceWhole (file, document.getData(), document.getDataSize());
}

bool UserPresetFile::replaceWhole (const juce::File& file, const void* data, size_t numBytes)
{
    juce::TemporaryFile temp (file);
    {
        // The inner scope closes the stream before the size is checked and the file is moved.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;

        const bool written = out.write (data, numBytes);
        out.flush();
        if (! written || out.getStatus().failed())
            return false;
    }

    // The stream does not report a short write of its last buffer: check what landed.
    if (temp.getFile().getSize() != (juce::int64) numBytes)
        return false;

    // Only a temporary file with every byte present replaces the target.
    return temp.getFile().replaceFileIn (file);
}

} // namespace ostrel

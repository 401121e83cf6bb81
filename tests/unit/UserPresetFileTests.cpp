// The user preset file: its document, reading what a disk may hold, keeping a
// file this version cannot read, and never losing the old file to a failed write.

#include "PresetTestSupport.h"

#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ostrel::test;
using ostrel::KDV7Preset;
using ostrel::UserPresetFile;
using Status = UserPresetFile::Status;

namespace
{
// Resolves a named fixture in the "presets" folder under the test data directory that the build
// passes in as OSTREL_TEST_DATA_DIR.
juce::File fixture (const char* name)
{
    return juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("presets").getChildFile (name);
}

// Builds a non-factory preset with "User" category and author, so write() keeps it; every field
// not set here keeps the value a fresh KDV7Preset carries.
KDV7Preset userPreset (const juce::String& name, float speed)
{
    KDV7Preset p;
    p.name = name;
    p.category = "User";
    p.author = "User";
    p.isFactory = false;
    p.speed = speed;
    return p;
}

// Keeps only the names, in order, so a whole read can be compared with one expectation, duplicates
// included.
std::vector<juce::String> namesOf (const std::vector<KDV7Preset>& presets)
{
    std::vector<juce::String> names;
    for (const auto& p : presets)
        names.push_back (p.name);
    return names;
}

// Lists plain files directly in the folder, not recursing, so a leftover temporary file or an
// extra kept copy shows up as a higher count.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

// Limits the size of any file this process writes, as a full disk or a quota
// would, with the signal that limit raises ignored.
struct ScopedFileSizeLimit
{
    // Only the soft limit changes, so the hard limit stays and the destructor can restore it. With
    // SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    // Restores the limit before the handler, so no write between the two steps can raise an
    // unignored SIGXFSZ.
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};

// Makes file permissions bind this thread even when it runs as root, by
// dropping the capabilities that override them until the object goes.
struct ScopedPermissionChecks
{
    // A non-root process is already bound by permissions, so it counts as active without touching
    // capabilities.
    ScopedPermissionChecks()
    {
        if (geteuid() != 0)
        {
            active = true;
            return;
        }

        header.version = _LINUX_CAPABILITY_VERSION_3;
        // Version 3 capabilities span two data words; the current set is saved whole so the
        // destructor can put it back unchanged.
        if (syscall (SYS_capget, &header, saved) != 0)
            return;

        __user_cap_data_struct reduced[2];
        std::memcpy (reduced, saved, sizeof (saved));
        // All three capability numbers fall below 32, so only the first data word needs clearing,
        // and only the effective set, which the destructor can raise again from the unchanged
        // permitted set.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        // If capset fails, active stays false and the caller skips the permission case rather than
        // trusting a folder that root could still write to.
        active = syscall (SYS_capset, &header, reduced) == 0;
        dropped = active;
    }

    ~ScopedPermissionChecks()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

    bool active = false, dropped = false;
    __user_cap_header_struct header {};
    __user_cap_data_struct saved[2] {};
};
} // namespace

TEST (UserPresetFile, LivesUnderTheConfigurationFolder)
{
    ScopedConfigHome home;
    // Both sides start from the folder ScopedConfigHome exposes as home, so the test checks only
    // the relative path.
    EXPECT_EQ (UserPresetFile::getDefaultFile(),
               home.home.getChildFile ("OSTREL/Wendle/Presets/UserPresets.xml"));
}

TEST (UserPresetFile, RoundTripKeepsEveryFieldExactly)
{
    ScopedConfigHome home;

    // The name mixes non-ASCII text with the five characters XML must escape, and the speed
    // carries a digit a short float format would lose, so only an exact round trip passes.
    auto a = userPreset (juce::String::fromUTF8 ("\xc3\x9c" "ber \xe2\x80\x94 <&> \"q\" 'a'"), 0.0500001f);
    a.description = "line one\nline two\ttab";
    a.mode = 2; a.range = 2999.9f; a.resonance = 0.707f; a.mix = 33.3f; a.tempoSync = 7; a.filterType = 4;
    a.bypass = true; a.depth = 3.14159f; a.sensitivity = 11.0f; a.attack = 0.5f; a.output = 100.0f; a.quality = 5;
    a.lfoWaveform = 4; a.cabinet = 2; a.cabinet2mic = true; a.cabinetRate = 0.1f; a.cabinetMicSpacing = 0.0f;
    a.cabinetMicAngle = 359.9f; a.otaModel = 1;
    // An empty name and an empty author must come back empty rather than be replaced by a default.
    auto b = userPreset ("", 15.0f);
    b.category = "Custom";
    b.author = "";
    auto factory = userPreset ("Factory record", 3.0f);
    factory.isFactory = true;

    ASSERT_TRUE (UserPresetFile::write (home.presetFile(), { a, factory, b }));

    const auto back = UserPresetFile::read (home.presetFile());
    ASSERT_EQ (back.status, Status::loaded);
    // The factory record sits between the two user records, so its absence also shows the
    // survivors keep their order: index 0 is a, index 1 is b.
    ASSERT_EQ (back.presets.size(), 2u) << "factory records are never written";

    const KDV7Preset* originals[] = { &a, &b };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& o = *originals[i];
        const auto& r = back.presets[i];
        EXPECT_EQ (parameterFields (r), parameterFields (o)) << i;
        EXPECT_EQ (r.name, o.name);
        EXPECT_EQ (r.category, o.category);
        EXPECT_EQ (r.description, o.description);
        EXPECT_EQ (r.author, o.author);
        EXPECT_FALSE (r.isFactory);
    }

    // write() leaves only the target file in the folder, so any temporary file it used is gone.
    EXPECT_EQ (filesIn (home.presetFolder()).size(), 1) << "no temporary file is left behind";
}

TEST (UserPresetFile, DocumentLayoutAndNumberForms)
{
    ScopedConfigHome home;
    auto p = userPreset ("Layout", 2.0f);
    p.range = 800.0f;
    p.bypass = true;
    p.quality = 3;
    ASSERT_TRUE (UserPresetFile::write (home.presetFile(), { p }));

    const auto text = home.presetFile().loadFileAsString();
    // The declaration is followed by CRLF, not a bare newline.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UserPresets");
    EXPECT_EQ (xml->getStringAttribute ("schemaVersion"), "3");
    ASSERT_EQ (xml->getNumChildElements(), 1);

    const auto* e = xml->getChildElement (0);
    EXPECT_EQ (e->getTagName(), "Preset");

    const char* order[] = { "name", "category", "description", "mode", "speed", "range", "resonance", "mix",
                            "tempoSync", "filterType", "bypass", "depth", "sensitivity", "attack", "output",
                            "quality", "lfoWaveform", "cabinet", "cabinet2mic", "cabinetRate",
                            "cabinetMicSpacing", "cabinetMicAngle", "otaModel", "isFactory", "author" };
    // The count is checked first so the loop below cannot index past the expected list; name and
    // order of every attribute are then fixed.
    ASSERT_EQ (e->getNumAttributes(), (int) std::size (order));
    for (int i = 0; i < e->getNumAttributes(); ++i)
        EXPECT_EQ (e->getAttributeName (i), order[i]) << i;

    struct Row { const char* attribute; const char* text; };
    // Floats are written at double precision: 0.707f prints as 0.7070000171661377, and a whole
    // float such as 800 keeps ".0". Integers and booleans print bare, with true as "1".
    // cabinetRate is never set here, so its text shows the value a fresh preset carries.
    const Row rows[] = { { "range", "800.0" }, { "resonance", "0.7070000171661377" }, { "speed", "2.0" },
                         { "mode", "0" }, { "quality", "3" }, { "bypass", "1" }, { "cabinet2mic", "0" },
                         { "isFactory", "0" }, { "author", "User" }, { "cabinetRate", "6.800000190734863" } };
    for (const auto& r : rows)
        EXPECT_EQ (e->getStringAttribute (r.attribute), r.text) << r.attribute;
}

TEST (UserPresetFile, WhatADiskMayHold)
{
    struct Row { const char* file; Status status; std::vector<juce::String> names; };
    const Row rows[] = {
        { "no-schema-version.xml", Status::loaded, { "Old One" } },
        { "schema-4.xml", Status::newerSchema, {} },
        { "mixed-elements.xml", Status::loaded, { "Bare", "Untitled", "Bad Speed" } },
        { "duplicates-and-factory-flag.xml", Status::loaded, { "Twin", "Sneaky", "Twin" } },
        { "other-root.xml", Status::loaded, { "Still Read" } },
        { "utf16-with-bom.xml", Status::loaded, { juce::String::fromUTF8 ("Wide \xe2\x80\x94 Text") } },
        { "truncated.xml", Status::unreadable, {} },
        { "entity-expansion.xml", Status::unreadable, {} },
        { "external-entity.xml", Status::unreadable, {} },
        { "dangling-character-reference.xml", Status::unreadable, {} },
        { "instruction-then-text.xml", Status::unreadable, {} },   // the parser would loop for ever
        { "duplicate-attribute.xml", Status::unreadable, {} },
        { "binary-garbage.xml", Status::unreadable, {} },
        { "no-such-file.xml", Status::missing, {} },
    };

    for (const auto& r : rows)
    {
        // Each fixture is read straight from the data folder, so no configuration home is needed;
        // an empty names list means the read returned no presets.
        const auto contents = UserPresetFile::read (fixture (r.file));
        EXPECT_EQ ((int) contents.status, (int) r.status) << r.file;
        EXPECT_EQ (namesOf (contents.presets), r.names) << r.file;
    }

    // The three "mixed-elements" records are read again to check field values. "Bare" gets the
    // "User" category, is not factory, and keeps every default parameter.
    const auto mixed = UserPresetFile::read (fixture ("mixed-elements.xml")).presets;
    ASSERT_EQ (mixed.size(), 3u);
    EXPECT_EQ (mixed[0].category, "User");
    EXPECT_FALSE (mixed[0].isFactory);
    EXPECT_EQ (parameterFields (mixed[0]), parameterFields (KDV7Preset()));
    EXPECT_FLOAT_EQ (mixed[2].speed, 0.05f);
    EXPECT_EQ (mixed[2].quality, 5);
    EXPECT_FLOAT_EQ (mixed[2].cabinetMicAngle, 270.0f);
}

TEST (UserPresetFile, HostileStructuresAreRefusedWithoutExhaustingTheParser)
{
    ScopedConfigHome home;

    // Each hostile document must come back unreadable, not crash or hang the reader.
    home.writePresetFile (deeplyNestedDocument ("UserPresets", "a"));
    EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::unreadable) << "deep nesting";

    juce::String wide ("<UserPresets><Preset name=\"x\"");
    // Builds one Preset element with 300 extra attributes on top of name.
    for (int i = 0; i < 300; ++i)
        wide << " a" << i << "=\"1\"";
    wide << "/></UserPresets>";
    home.writePresetFile (wide);
    EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::unreadable) << "attribute flood";

    // Character references to no character: NUL would cut the text short, the
    // others cannot be written back.
    for (const char* reference : { "&#0;", "&#x110000;", "&#99999999999;" })
    {
        home.writePresetFile (juce::String ("<UserPresets><Preset name=\"a") + reference + "b\"/></UserPresets>");
        EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::unreadable) << reference;
    }

    // Names the framework does not take for names, and its binary-data attributes.
    for (const char* document : { "<UserPresets><1Preset/></UserPresets>", "<UserPresets><Preset -x=\"1\"/></UserPresets>",
                                  "<UserPresets><Preset base64:name=\"QUJD\"/></UserPresets>" })
    {
        home.writePresetFile (document);
        EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::unreadable) << document;
    }

    // Bytes that are not UTF-8 (Latin-1, an overlong '<', a cut-off sequence,
    // an encoded surrogate, one right before a tag's end) each read as U+FFFD.
    {
        // The final "\xf3" sits just before the closing '>' of the root tag. The document must
        // still parse, and each bad byte or cut-off sequence becomes one replacement character in
        // the name.
        const char bytes[] = "<UserPresets><Preset name=\"Caf\xe9 \xc0\xbc \xf3\xed\xa0\x80\"/></UserPresets\xf3>";
        // The length is sizeof minus 1 so the array's terminating NUL is not written to the file.
        ASSERT_TRUE (home.presetFile().replaceWithData (bytes, sizeof (bytes) - 1));
        const auto replaced = UserPresetFile::read (home.presetFile()).presets;
        ASSERT_EQ (replaced.size(), 1u);
        EXPECT_EQ (replaced[0].name, juce::String::fromUTF8 ("Caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd"
                                                             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"));
    }

    // A lone surrogate is how the framework writes one found in a name, so a
    // file holding one must stay readable.
    home.writePresetFile ("<UserPresets><Preset name=\"&#x1F3B8;&#233;&#55296;\"/></UserPresets>");
    const auto odd = UserPresetFile::read (home.presetFile()).presets;
    ASSERT_EQ (odd.size(), 1u);
    // Only the first two characters are pinned, since the lone surrogate's read-back form is not
    // fixed; the write and re-read below show that whatever form it takes survives a second round.
    EXPECT_TRUE (odd[0].name.startsWith (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8\xc3\xa9")));
    ASSERT_TRUE (UserPresetFile::write (home.presetFile(), odd));
    EXPECT_EQ (namesOf (UserPresetFile::read (home.presetFile()).presets), namesOf (odd));

    // Larger than any real collection: not even loaded into memory.
    ASSERT_TRUE (home.presetFile().deleteFile());
    {
        juce::FileOutputStream out (home.presetFile());
        ASSERT_TRUE (out.openedOk());
        // Seeking to maxFileBytes and writing one byte makes the file exactly one byte over the
        // limit, without building the content in memory.
        ASSERT_TRUE (out.setPosition (UserPresetFile::maxFileBytes));
        out.writeByte (' ');
    }
    EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::unreadable) << "oversized";
}

TEST (UserPresetFile, AFileThisVersionCannotReadIsKeptBeforeTheFirstWrite)
{
    struct Row { const char* fixtureName; const char* keptPrefix; };
    const Row rows[] = { { "truncated.xml", "UserPresets.unreadable-" },
                         { "schema-4.xml", "UserPresets.newer-version-" } };

    for (const auto& r : rows)
    {
        ScopedConfigHome home;
        home.presetFolder().createDirectory();
        // The fixture is copied in before the processor exists, so construction sees the
        // unreadable or newer file.
        ASSERT_TRUE (fixture (r.fixtureName).copyFileTo (home.presetFile()));
        juce::MemoryBlock original;
        home.presetFile().loadFileAsData (original);

        OstrelKDV7Processor processor;
        // 41 presets means the file added none: only the built-in bank is listed.
        EXPECT_EQ (processor.getPresetManager().getNumPresets(), 41) << r.fixtureName;
        processor.getPresetManager().saveUserPreset ("New", "User", {});

        // The kept copy's prefix depends on why the file was unreadable: "unreadable-" for a
        // broken file, "newer-version-" for a newer schema.
        const auto kept = home.presetFolder().findChildFiles (juce::File::findFiles, false, juce::String (r.keptPrefix) + "*.xml");
        ASSERT_EQ (kept.size(), 1) << r.fixtureName;
        juce::MemoryBlock keptBytes;
        kept[0].loadFileAsData (keptBytes);
        // The kept copy is byte-for-byte the file as it was before the save, and the new file then
        // holds only the saved preset.
        EXPECT_EQ (keptBytes, original) << r.fixtureName;
        EXPECT_EQ (namesOf (UserPresetFile::read (home.presetFile()).presets), std::vector<juce::String> { "New" });

        // The file is readable now: later writes keep nothing more.
        processor.getPresetManager().saveUserPreset ("Newer", "User", {});
        // Two files remain, the preset file and the one kept copy, so a second save keeps no
        // further copy.
        EXPECT_EQ (filesIn (home.presetFolder()).size(), 2) << r.fixtureName;
    }
}

TEST (UserPresetFile, KeptCopiesNeverOverwriteEachOther)
{
    ScopedConfigHome home;
    home.presetFolder().createDirectory();
    // juce::Time takes a zero-based month, so the 11 given here appears as 12 in the file name.
    const auto when = juce::Time (2026, 11, 11, 14, 23, 5);

    const auto first = UserPresetFile::chooseKeptCopyName (home.presetFile(), Status::unreadable, when);
    EXPECT_EQ (first.getFileName(), "UserPresets.unreadable-20261211-142305.xml");
    ASSERT_TRUE (first.create());

    const auto second = UserPresetFile::chooseKeptCopyName (home.presetFile(), Status::unreadable, when);
    // The first name now exists as a file, so the same moment yields a "-2" suffix instead of
    // replacing it.
    EXPECT_EQ (second.getFileName(), "UserPresets.unreadable-20261211-142305-2.xml");
}

TEST (UserPresetFile, AFailedWriteLeavesTheOldFileWhole)
{
    ScopedConfigHome home;
    // Writes a one-preset file whose bytes every failure case below compares against.
    ASSERT_TRUE (UserPresetFile::write (home.presetFile(), { userPreset ("Keep Me", 2.0f) }));
    juce::MemoryBlock before;
    home.presetFile().loadFileAsData (before);

    std::vector<KDV7Preset> many;
    // Twenty presets make a document well over the old size plus 100 bytes, so the size limit cuts
    // it part-way through.
    for (int i = 0; i < 20; ++i)
        many.push_back (userPreset ("Preset " + juce::String (i), 1.0f + (float) i * 0.5f));

    // After a failed write, the file must match the old bytes exactly and the folder must hold
    // only that file.
    const auto expectOldFileWhole = [&] (const char* what)
    {
        juce::MemoryBlock after;
        home.presetFile().loadFileAsData (after);
        EXPECT_EQ (after, before) << what;
        EXPECT_EQ (filesIn (home.presetFolder()).size(), 1) << what << ": no temporary file is left behind";
    };

    {
        // A disk that fills up part-way through the new file.
        const ScopedFileSizeLimit limit ((rlim_t) before.getSize() + 100);
        EXPECT_FALSE (UserPresetFile::write (home.presetFile(), many));
    }
    expectOldFileWhole ("short write");

    // The short-write case has already run by this point, so a skip here affects only the
    // read-only case.
    const ScopedPermissionChecks permissions;
    if (! permissions.active)
        GTEST_SKIP() << "cannot make folder permissions bind this process";

    // A read-only folder stops write() from creating any new file beside the target. The folder is
    // made writable again before the check so the test's own cleanup can proceed.
    ASSERT_TRUE (home.presetFolder().setReadOnly (true));
    EXPECT_FALSE (UserPresetFile::write (home.presetFile(), many));
    home.presetFolder().setReadOnly (false);
    expectOldFileWhole ("read-only folder");
}

TEST (UserPresetFile, AMissingFolderIsCreatedOnlyByAWrite)
{
    ScopedConfigHome home;
    // Reading a file in a folder that does not exist reports missing.
    EXPECT_EQ ((int) UserPresetFile::read (home.presetFile()).status, (int) Status::missing);

    OstrelKDV7Processor processor;
    EXPECT_EQ (processor.getPresetManager().getNumPresets(), 41);
    // Constructing the processor reads presets but must not create the configuration folder.
    EXPECT_FALSE (home.home.getChildFile ("OSTREL").exists()) << "reading creates nothing";

    processor.getPresetManager().saveUserPreset ("First", "User", {});
    // The first save creates the missing folders as well as the file.
    EXPECT_TRUE (home.presetFile().existsAsFile());
}

TEST (UserPresetFile, FactoryFlaggedAndDuplicateRecordsThroughTheManager)
{
    ScopedConfigHome home;
    home.presetFolder().createDirectory();
    ASSERT_TRUE (fixture ("duplicates-and-factory-flag.xml").copyFileTo (home.presetFile()));

    OstrelKDV7Processor processor;
    auto& manager = processor.getPresetManager();
    const auto list = manager.getPresets();
    // 44 is the 41 bank presets plus the three records in the fixture, kept in file order: index
    // 41 is the first "Twin", 42 is "Sneaky", 43 is the second "Twin".
    ASSERT_EQ (list.size(), 44u);
    EXPECT_TRUE (list[42].isFactory) << "a record flagged as factory loads as one, after the bank";

    // Load, save-over and delete act on the first of two equal names.
    ASSERT_TRUE (manager.loadPresetByName ("Twin", false));
    // Index 41 and a speed of 2 identify the first "Twin"; the second one in the fixture has speed
    // 4.
    EXPECT_EQ (manager.getCurrentPresetIndex(), 41);
    EXPECT_NEAR (plainValue (processor, "speed"), 2.0f, 1.0e-4f);

    setPlain (processor, "speed", 6.0f);
    // Saving over "Twin" replaces only the first record with speed 6. The rewrite drops the
    // factory-flagged "Sneaky", leaving two records.
    manager.saveUserPreset ("Twin", "User", {});
    auto written = UserPresetFile::read (home.presetFile()).presets;
    EXPECT_EQ (namesOf (written), (std::vector<juce::String> { "Twin", "Twin" })) << "the factory-flagged record is dropped";
    ASSERT_EQ (written.size(), 2u);
    EXPECT_NEAR (written[0].speed, 6.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (written[1].speed, 4.0f);

    // Deleting removes the first "Twin", so the only record left is the one with speed 4.
    manager.deleteUserPreset ("Twin");
    written = UserPresetFile::read (home.presetFile()).presets;
    ASSERT_EQ (written.size(), 1u);
    EXPECT_FLOAT_EQ (written[0].speed, 4.0f);
}

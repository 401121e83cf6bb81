// The preset manager inside a real processor: loading applies every parameter,
// stepping walks the whole list, and user presets are saved, renamed, deleted
// and cleared with the user preset file rewritten each time.

#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

using namespace ostrel::test;
using ostrel::KDV7Preset;

namespace
{
// Members are built in order: home first, so the preset file location exists before the processor
// loads presets, and the processor is destroyed first because members are torn down in reverse
// order.
struct ManagerRig
{
    ScopedConfigHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<OstrelKDV7Processor> processor = std::make_unique<OstrelKDV7Processor>();

    ostrel::PresetManager& manager() { return processor->getPresetManager(); }

    // Sets a distinctive sound, then saves it as a user preset.
    void saveWithSpeed (const juce::String& name, float speed)
    {
        setPlain (*processor, "speed", speed);
        manager().saveUserPreset (name, "User", {});
    }

    // Reads the names back from the file on disk, not from the manager, so tests can check what
    // was actually written.
    std::vector<juce::String> userNamesInFile() const
    {
        std::vector<juce::String> names;
        for (const auto& p : ostrel::UserPresetFile::read (home.presetFile()).presets)
            names.push_back (p.name);
        return names;
    }

    int indexOf (const juce::String& name, bool factory)
    {
        const auto list = manager().getPresets();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name && list[i].isFactory == factory)
                return (int) i;
        return -1;
    }
};
} // namespace

TEST (PresetManager, NewInstanceNamesNoPresetAndStepsFromTheEnds)
{
    ManagerRig rig;
    // An empty home holds only the 41 factory presets; index -1 means no preset, and its name
    // reads as "Default".
    EXPECT_EQ (rig.manager().getNumPresets(), 41);
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), -1);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Default");

    // The parameters keep their layout defaults (mix 50, not the preset's 80).
    EXPECT_FLOAT_EQ (plainValue (*rig.processor, "mix"), 50.0f);
    EXPECT_FLOAT_EQ (plainValue (*rig.processor, "range"), 500.0f);
    EXPECT_FALSE (rig.home.presetFile().exists()) << "building the manager writes nothing";

    // From no preset, back is the last of the list and forward the first.
    rig.manager().stepPreset (false);
    // Stepping back from -1 goes to index 40, the last factory preset.
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 40);
    rig.manager().setCurrentPresetIndex (-1);
    // Stepping forward from -1 goes to index 0.
    rig.manager().stepPreset (true);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Classic Auto-Wah");
}

TEST (PresetManager, LoadingAPresetWritesAllTwentyParametersAndReachesTheCache)
{
    ManagerRig rig;
    const auto bank = ostrel::FactoryPresets::createBank();

    // Start far from every preset: bypass on, quality off, odd mic angle.
    setPlain (*rig.processor, "bypass", 1.0f);
    setPlain (*rig.processor, "quality", 0.0f);
    setPlain (*rig.processor, "cabinetMicAngle", 123.4f);
    setPlain (*rig.processor, "cabinetMicSpacing", 10.0f);

    for (const char* name : { "Stereo Funk", "Funky Bass Env", "Warm Synth Filter", "Eighth Note S/H" })
    {
        ASSERT_TRUE (rig.manager().loadPresetByName (name, true)) << name;
        EXPECT_EQ (rig.manager().getCurrentPresetName(), name);
        // Indexing the bank by the manager's index assumes factory presets fill the list in
        // createBank order.
        expectParametersMatch (*rig.processor, bank[(size_t) rig.manager().getCurrentPresetIndex()], name);
    }

    // The cache reflects the last preset loaded, "Eighth Note S/H", so these values show that
    // loading reaches it and not just the parameters.
    const auto& cache = rig.processor->getParameterCache();
    EXPECT_FALSE (cache.bypass);
    EXPECT_EQ (cache.quality, 2);
    EXPECT_EQ (cache.mode, 1);
    EXPECT_EQ (cache.tempoSync, 6);

    // A failed load leaves the current preset as it was; the name check below confirms it.
    EXPECT_FALSE (rig.manager().loadPresetByName ("No Such Preset", true));
    EXPECT_FALSE (rig.manager().loadPresetByName ("Stereo Funk", false)) << "no user preset of that name";
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Eighth Note S/H");
}

TEST (PresetManager, ApplyingLimitsValuesThroughTheParameters)
{
    ManagerRig rig;
    juce::ValueTree tree ("Preset");
    tree.setProperty ("quality", "5", nullptr);
    const auto record = KDV7Preset::fromValueTree (tree);
    // The record keeps the out-of-range 5 as read, so any limiting happens when it is applied.
    ASSERT_EQ (record.quality, 5);

    rig.manager().applyPreset (record);
    // Applying goes through the parameters, whose choice range ends at 3, so 5 is clamped to 3.
    EXPECT_FLOAT_EQ (plainValue (*rig.processor, "quality"), 3.0f) << "a stored 5 lands on the last choice, High";
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), -1) << "applying does not move the current preset";
}

TEST (PresetManager, SteppingWalksFactoryThenUserPresetsAndWraps)
{
    ManagerRig rig;

    // The first step lands on the first preset, forty-one more go round to it again.
    for (int i = 0; i < 42; ++i)
        rig.manager().stepPreset (true);
    // One step from -1 to 0, then 41 more steps around a list of 41 presets, gives 0 again.
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 0);

    rig.manager().stepPreset (false);
    // Back from index 0 wraps to index 40, the last factory preset.
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Warm Synth Filter");
    EXPECT_FLOAT_EQ (plainValue (*rig.processor, "otaModel"), 1.0f) << "stepping applies the preset";

    rig.saveWithSpeed ("Mine A", 3.0f);
    rig.saveWithSpeed ("Mine B", 4.0f);
    rig.manager().setCurrentPresetIndex (0);

    // The two user presets sit at 41 and 42, so back from 0 wraps to 42 ("Mine B") and applies its
    // speed.
    rig.manager().stepPreset (false);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Mine B");
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), 4.0f, 1.0e-4f);

    // Forward from the last entry, 42, wraps to index 0.
    rig.manager().stepPreset (true);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Classic Auto-Wah");
}

TEST (PresetManager, SavingTwiceUnderOneNameKeepsOnePresetWithTheSecondSettings)
{
    ManagerRig rig;

    rig.saveWithSpeed ("Pad", 2.0f);
    EXPECT_EQ (rig.manager().getNumPresets(), 42);
    // The new preset is appended after the 41 factory presets, at index 41.
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 41) << "a new name becomes current";

    const auto saved = rig.manager().getPresets().back();
    EXPECT_FALSE (saved.isFactory);
    EXPECT_EQ (saved.author, "User");
    EXPECT_EQ (saved.category, "User");
    EXPECT_NEAR (saved.speed, 2.0f, 1.0e-4f);

    rig.manager().loadPresetByName ("Funk Wah", true);
    // The save stores the whole current sound (Funk Wah with speed 7.5) over the existing "Pad"
    // record, and the preset count stays at 42.
    rig.saveWithSpeed ("Pad", 7.5f);
    EXPECT_EQ (rig.manager().getNumPresets(), 42);
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Funk Wah") << "overwriting leaves the current preset";
    EXPECT_NEAR (rig.manager().getPresets().back().speed, 7.5f, 1.0e-4f);

    const auto onDisk = ostrel::UserPresetFile::read (rig.home.presetFile());
    ASSERT_EQ (onDisk.presets.size(), 1u);
    EXPECT_NEAR (onDisk.presets[0].speed, 7.5f, 1.0e-4f);
    // 4.5 is Funk Wah's resonance, carried into the overwritten record.
    EXPECT_NEAR (onDisk.presets[0].resonance, 4.5f, 1.0e-4f) << "the rest of the sound was Funk Wah's";
}

TEST (PresetManager, AUserPresetMayShareAFactoryName)
{
    ManagerRig rig;
    // The user copy is kept apart from the factory "Funk Wah"; the count grows to 42.
    rig.saveWithSpeed ("Funk Wah", 9.0f);
    EXPECT_EQ (rig.manager().getNumPresets(), 42);

    ASSERT_TRUE (rig.manager().loadPresetByName ("Funk Wah", false));
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 41);
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), 9.0f, 1.0e-4f);

    ASSERT_TRUE (rig.manager().loadPresetByName ("Funk Wah", true));
    // The factory "Funk Wah" is index 3, with its own speed of 3; the isFactory flag picks between
    // the two copies.
    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), 3);
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), 3.0f, 1.0e-4f);
}

TEST (PresetManager, DeletingTheCurrentPresetSelectsANeighbourWithoutApplyingIt)
{
    ManagerRig rig;
    rig.saveWithSpeed ("One", 1.5f);
    rig.saveWithSpeed ("Two", 2.5f);
    rig.saveWithSpeed ("Three", 3.5f);

    // Current is the last record: the previous one becomes current.
    rig.manager().deleteUserPreset ("Three");
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Two");
    // The speed is still Three's 3.5, so selecting the neighbour did not apply it.
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), 3.5f, 1.0e-4f) << "nothing is applied";

    // Current is not the last: the index now denotes the following record.
    rig.manager().loadPresetByName ("One", false);
    // Deleting "One" at index 41 moves "Two" down to 41, so the unchanged index now points at
    // "Two".
    rig.manager().deleteUserPreset ("One");
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Two");
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), 1.5f, 1.0e-4f);

    EXPECT_EQ (rig.userNamesInFile(), std::vector<juce::String> { "Two" });

    // An unknown name and a factory name change nothing and do not write.
    const auto written = rig.home.presetFile().getLastModificationTime();
    // Moves the file's time back an hour, so any rewrite during the two deletes would show up as a
    // different time.
    ASSERT_TRUE (rig.home.presetFile().setLastModificationTime (written - juce::RelativeTime::hours (1)));
    rig.manager().deleteUserPreset ("Nope");
    rig.manager().deleteUserPreset ("Funk Wah");
    EXPECT_EQ (rig.manager().getNumPresets(), 42);
    EXPECT_EQ (rig.home.presetFile().getLastModificationTime(), written - juce::RelativeTime::hours (1));
}

TEST (PresetManager, RenameRules)
{
    ManagerRig rig;
    rig.saveWithSpeed ("Lead", 2.0f);
    rig.saveWithSpeed ("Keys", 3.0f);
    rig.manager().loadPresetByName ("Lead", false);
    const int leadIndex = rig.manager().getCurrentPresetIndex();

    struct Row { const char* oldName; const char* newName; bool renamed; const char* expectedName; };
    // Rows run in order on one preset: the first renames "Lead", so later rows refer to "Bright
    // Lead". Names are trimmed, must be non-empty, and must not match any factory or user name,
    // including the preset's own.
    const Row rows[] = {
        { "Lead", "  Bright Lead \t", true, "Bright Lead" },
        { "Bright Lead", "Funk Wah", false, nullptr },    // a factory name
        { "Bright Lead", "Keys", false, nullptr },        // another user preset's name
        { "Bright Lead", "Bright Lead", false, nullptr }, // its own name
        { "Bright Lead", "   ", false, nullptr },         // spaces only
        { "Bright Lead", "", false, nullptr },
        { "", "Something", false, nullptr },
        { "Missing", "Something", false, nullptr },
        { "Funk Wah", "My Funk", false, nullptr },        // factory presets are never renamed
        { "Bright Lead", "Lead \xe2\x80\x94 <two> & \"three\"", true, "Lead \xe2\x80\x94 <two> & \"three\"" },
    };

    for (const auto& r : rows)
    {
        const auto before = rig.manager().getPresets();
        const auto newName = juce::String::fromUTF8 (r.newName);
        EXPECT_EQ (rig.manager().renameUserPreset (juce::String::fromUTF8 (r.oldName), newName), r.renamed)
            << r.oldName << " -> " << r.newName;

        if (r.renamed)
        {
            // A rename keeps the record in place, so the same index holds the new name.
            EXPECT_EQ (rig.manager().getPresets()[(size_t) leadIndex].name, juce::String::fromUTF8 (r.expectedName));
            // "Bright Lead" was saved first, so it is the first record in the file.
            EXPECT_EQ (rig.userNamesInFile().front(), juce::String::fromUTF8 (r.expectedName)) << "the file follows";
        }
        else
        {
            const auto after = rig.manager().getPresets();
            // A refused rename must leave every name in the list unchanged.
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_EQ (after[i].name, before[i].name) << r.oldName << " -> " << r.newName;
        }
    }

    EXPECT_EQ (rig.manager().getCurrentPresetIndex(), leadIndex) << "a renamed current preset stays current";
}

TEST (PresetManager, ClearingRemovesUserPresetsAndRewritesAnEmptyFile)
{
    ManagerRig rig;
    // Clearing writes the file even when there is nothing to remove, so the file exists
    // afterwards.
    EXPECT_TRUE (rig.manager().clearAllUserPresets()) << "clearing with no user presets still writes";
    EXPECT_TRUE (rig.home.presetFile().existsAsFile());

    rig.saveWithSpeed ("A", 2.0f);
    rig.saveWithSpeed ("B", 3.0f);
    const float speedBefore = plainValue (*rig.processor, "speed");

    EXPECT_TRUE (rig.manager().clearAllUserPresets());
    EXPECT_EQ (rig.manager().getNumPresets(), 41);
    // With the user presets gone, current reads as "Classic Auto-Wah", the first factory preset,
    // and the sound is left as it was.
    EXPECT_EQ (rig.manager().getCurrentPresetName(), "Classic Auto-Wah");
    EXPECT_NEAR (plainValue (*rig.processor, "speed"), speedBefore, 1.0e-4f) << "the sound stays";

    const auto xml = juce::XmlDocument::parse (rig.home.presetFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UserPresets");
    // The cleared file is a valid, empty UserPresets document.
    EXPECT_EQ (xml->getStringAttribute ("schemaVersion"), "3");
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST (PresetManager, NamesAreStoredAsGivenAndSurviveTheFile)
{
    ManagerRig rig;
    // Unlike renaming, saving neither trims nor rejects names: empty names, padding, XML markup
    // and control characters must all come back byte for byte.
    const juce::String names[] = {
        juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xb8"),
        "<Preset name=\"x\"/> & ]]> --",
        " padded ",
        "",
        "line\nbreak\ttab",
    };

    for (const auto& n : names)
        rig.manager().saveUserPreset (n, "User", {});

    std::vector<juce::String> expected (std::begin (names), std::end (names));
    EXPECT_EQ (rig.userNamesInFile(), expected);

    // A new instance reads them back as they were, after the factory bank.
    OstrelKDV7Processor second;
    const auto list = second.getPresetManager().getPresets();
    ASSERT_EQ (list.size(), 41u + std::size (names));
    for (size_t i = 0; i < std::size (names); ++i)
        EXPECT_EQ (list[41 + i].name, names[i]);
}

TEST (PresetManager, RestoringFindsThePresetByNameThenBySignature)
{
    ManagerRig rig;
    auto& m = rig.manager();
    rig.saveWithSpeed ("Mine", 11.0f);
    const auto mineSignature = KDV7Preset::computeParameterSignature (m.getPresets().back());

    struct Row { const char* name; juce::String signature; int startIndex; int expectedIndex; };
    // A name that matches exactly always wins. An unknown or empty name falls back to the
    // signature. When neither matches, the starting index stays.
    const Row rows[] = {
        { "Robot Voice", "", 0, 15 },
        { "Robot Voice", mineSignature, 0, 15 },        // the name wins
        { "Gone", mineSignature, 0, 41 },               // renamed or deleted: found by its values
        { "Gone", "", 7, 7 },                           // nothing to go by: index stays
        { "", "0123456789abcdef", 7, 7 },
        { "", "3a836c7a4e4a2d58", 7, 0 },
        { "robot voice", "", 7, 7 },                    // names compare exactly
        { "Default", "", 9, 9 },
    };

    for (const auto& r : rows)
    {
        m.setCurrentPresetIndex (r.startIndex);
        m.restoreCurrentPreset (juce::String::fromUTF8 (r.name), r.signature);
        EXPECT_EQ (m.getCurrentPresetIndex(), r.expectedIndex) << r.name << " / " << r.signature;
    }

    // An index past the end of the list reads as no preset: the name is "Default" and the
    // signature is empty.
    m.setCurrentPresetIndex (99);
    EXPECT_EQ (m.getCurrentPresetName(), "Default");
    EXPECT_EQ (m.getCurrentPresetIdentity().signature, "");
}

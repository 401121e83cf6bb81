// Favourites kept beside the user presets: every instance sees the stars any
// other one set, a change starts from what is on disk, a rename moves the star,
// and the file takes any name and shrugs off a damaged copy.

#include "PresetTestSupport.h"

#include "presets/FavouritesFile.h"

using namespace ostrel::test;
using Names = std::vector<juce::String>;

namespace
{
struct TwoInstances
{
    ScopedConfigHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<OstrelKDV7Processor> first = std::make_unique<OstrelKDV7Processor>();
    std::unique_ptr<OstrelKDV7Processor> second = std::make_unique<OstrelKDV7Processor>();

    juce::File file() const { return ostrel::FavouritesFile::getDefaultFile(); }
};
} // namespace

TEST (Favourites, SharedByInstancesAndKeptWhenBothChange)
{
    TwoInstances rig;
    auto& a = rig.first->getPresetManager();
    auto& b = rig.second->getPresetManager();
    EXPECT_TRUE (a.getFavourites().empty());
    EXPECT_EQ (rig.file().getParentDirectory(), rig.home.presetFolder()) << "beside the user presets";

    // Each instance stars one without having seen the other's: both stay.
    EXPECT_TRUE (a.setFavourite ("Funk Wah", true));
    EXPECT_TRUE (b.setFavourite ("Slow Evolve", true));
    EXPECT_EQ (a.getFavourites(), (Names { "Funk Wah", "Slow Evolve" }));
    EXPECT_EQ (b.getFavourites(), a.getFavourites());

    // Starring twice keeps one; unstarring what is not starred changes nothing.
    b.setFavourite ("Funk Wah", true);
    a.setFavourite ("Gone Away", false);
    EXPECT_EQ (b.getFavourites(), (Names { "Funk Wah", "Slow Evolve" }));
    b.setFavourite ("Funk Wah", false);
    EXPECT_EQ (a.getFavourites(), (Names { "Slow Evolve" }));
    EXPECT_FALSE (a.setFavourite ({}, true)) << "no empty name";

    // An import adds only what is new, in its order.
    a.addFavourites ({ "Slow Evolve", "", "Mine", "Funk Wah", "Mine" });
    EXPECT_EQ (b.getFavourites(), (Names { "Slow Evolve", "Mine", "Funk Wah" }));

    // A new instance, as after a host restart, finds them.
    rig.first.reset();
    rig.first = std::make_unique<OstrelKDV7Processor>();
    EXPECT_EQ (rig.first->getPresetManager().getFavourites(), (Names { "Slow Evolve", "Mine", "Funk Wah" }));
}

TEST (Favourites, RenamingAUserPresetMovesItsStarOnlyWhenTheRenameHappens)
{
    TwoInstances rig;
    auto& m = rig.first->getPresetManager();
    m.saveUserPreset ("Lead", "User", {});
    m.saveUserPreset ("Keys", "User", {});
    m.setFavourite ("Lead", true);
    m.setFavourite ("Funk Wah", true);

    EXPECT_TRUE (m.renameUserPreset ("Lead", "  Bright Lead "));
    EXPECT_EQ (m.getFavourites(), (Names { "Bright Lead", "Funk Wah" }));

    EXPECT_FALSE (m.renameUserPreset ("Bright Lead", "Keys"));   // taken: nothing moves
    EXPECT_FALSE (m.renameUserPreset ("Funk Wah", "My Funk"));   // factory presets keep their names
    EXPECT_EQ (rig.second->getPresetManager().getFavourites(), (Names { "Bright Lead", "Funk Wah" }));
}

TEST (Favourites, FileTakesAnyNameAndReadsDamageAsNone)
{
    ScopedConfigHome home;
    const auto file = ostrel::FavouritesFile::getDefaultFile();

    const Names names { "A & B <C>", "\"quoted\" 'too'", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f \xe2\x98\x85")), "  spaced  " };
    ASSERT_TRUE (ostrel::FavouritesFile::write (file, names));
    EXPECT_EQ (ostrel::FavouritesFile::read (file), names);

    struct Row { const char* what; const char* text; Names expected; };
    const Row rows[] = {
        { "not XML", "{\"Funk Wah\": 1}", {} },
        { "another root", "<UserPresets><Preset name=\"Funk Wah\"/></UserPresets>", {} },
        { "cut short", "<Favourites><Preset name=\"Funk", {} },
        { "repeats and empties dropped", "<Favourites><Preset name=\"X\"/><Preset/><Preset name=\"X\"/><Other name=\"Y\"/></Favourites>", { "X" } },
        { "an entity bomb", "<!DOCTYPE f [<!ENTITY a \"aaaa\">]><Favourites><Preset name=\"&a;\"/></Favourites>", {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (file.replaceWithText (row.text));
        EXPECT_EQ (ostrel::FavouritesFile::read (file), row.expected);
    }

    // A damaged file is replaced by the next change rather than blocking it.
    juce::ScopedJuceInitialiser_GUI framework;
    OstrelKDV7Processor processor;
    ASSERT_TRUE (file.replaceWithText ("<Favourites><Preset name="));
    EXPECT_TRUE (processor.getPresetManager().setFavourite ("Funk Wah", true));
    EXPECT_EQ (ostrel::FavouritesFile::read (file), (Names { "Funk Wah" }));

    // Too large to be ours: read as none.
    const juce::String entry ("<Preset name=\"x\"/>");
    const auto copies = (int) (ostrel::FavouritesFile::maxFileBytes / entry.length()) + 1;
    ASSERT_TRUE (file.replaceWithText ("<Favourites>" + juce::String::repeatedString (entry, copies) + "</Favourites>"));
    EXPECT_TRUE (ostrel::FavouritesFile::read (file).empty());
}

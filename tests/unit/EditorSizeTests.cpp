// The editor's window size: the user's default in its file beside the user
// presets, and the size in the state block, which older blocks lack.

#include "PresetTestSupport.h"

#include "editor/PluginEditor.h"
#include "presets/EditorSizeFile.h"

using namespace ostrel::test;
using ostrel::EditorSizeFile;

namespace
{
struct SizeRig
{
    ScopedConfigHome home;
    juce::ScopedJuceInitialiser_GUI framework;
};

// Serialises the processor's full state through getStateInformation, the same block a host would
// store.
juce::MemoryBlock stateOf (OstrelKDV7Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Gives null when the block is not XML in JUCE's binary wrapping, so callers assert on the result
// before using it.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace

TEST (EditorSize, TheDefaultFileReadsOnlyASizeThisVersionCanShow)
{
    // File rows: only 75 to 200 is accepted and a fraction is cut down (112.4 gives 112);
    // out-of-range values, exponent notation, an empty value, a wrong tag or unclosed XML give no
    // size.
    const struct
    {
        const char* text;
        std::optional<int> percent;
    } rows[] = {
        { "<EditorSize percent=\"150\"/>", 150 },
        { "<EditorSize percent=\"75\"/>", 75 },
        { "<EditorSize percent=\"200\"/>", 200 },
        { "<EditorSize percent=\"112.4\"/>", 112 },
        { "<EditorSize percent=\"74\"/>", std::nullopt },
        { "<EditorSize percent=\"201\"/>", std::nullopt },
        { "<EditorSize percent=\"-100\"/>", std::nullopt },
        { "<EditorSize percent=\"1e3\"/>", std::nullopt },
        { "<EditorSize percent=\"\"/>", std::nullopt },
        { "<EditorSize/>", std::nullopt },
        { "<Favourites percent=\"150\"/>", std::nullopt },
        { "<EditorSize percent=\"150\"", std::nullopt },
        { "", std::nullopt },
    };
    // The length comes from strlen, so the terminator is not part of the parsed text, and the
    // empty row parses zero bytes.
    for (const auto& r : rows)
        EXPECT_EQ (EditorSizeFile::parse (r.text, std::strlen (r.text)), r.percent) << r.text;
}

TEST (EditorSize, ANewInstanceOpensAtTheSizeTheUserLastChose)
{
    SizeRig rig;
    const auto file = EditorSizeFile::getDefaultFile();
    EXPECT_EQ (file.getParentDirectory(), rig.home.presetFolder());

    {
        OstrelKDV7Processor p;
        EXPECT_EQ (p.getEditorSizePercent(), 100) << "no file: 100 %";
    }

    ASSERT_TRUE (EditorSizeFile::write (file, 150));
    EXPECT_EQ (EditorSizeFile::read (file), std::optional<int> (150));
    {
        OstrelKDV7Processor p;
        EXPECT_EQ (p.getEditorSizePercent(), 150);
        auto* editor = p.createEditor();
        ASSERT_NE (editor, nullptr);
        // 150 % of a 1100 by 510 base gives 1650 by 765; the limits are 75 % (825) and 200 %
        // (2200) of the base width.
        EXPECT_EQ (editor->getWidth(), 1650);
        EXPECT_EQ (editor->getHeight(), 765);
        EXPECT_TRUE (editor->isResizable());
        ASSERT_NE (editor->getConstrainer(), nullptr);
        EXPECT_NEAR (editor->getConstrainer()->getFixedAspectRatio(), 1100.0 / 510.0, 1e-9);
        EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 825);
        EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 2200);
        delete editor;
        EXPECT_EQ (EditorSizeFile::read (file), std::optional<int> (150)) << "closing without a change writes nothing else";
    }

    // Rewritten through a temporary file (the same whole-or-nothing write as the user presets').
    ASSERT_TRUE (EditorSizeFile::write (file, 75));
    EXPECT_EQ (EditorSizeFile::read (file), std::optional<int> (75));
    // A temporary file with the same name prefix, if one remained after the rename, would make
    // this count 2.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "EditorSize*").size(), 1) << "no temporary file left behind";

    // A damaged file is no choice: back to 100 %.
    ASSERT_TRUE (file.replaceWithText ("<EditorSize percent=\"ab"));
    OstrelKDV7Processor p;
    EXPECT_EQ (p.getEditorSizePercent(), 100);
}

TEST (EditorSize, TheStateCarriesTheSizeAndABlockWithoutItOpensAt100)
{
    SizeRig rig;
    // The user's default is another size: a project's own size, or 100 % for a block without one, wins.
    ASSERT_TRUE (EditorSizeFile::write (EditorSizeFile::getDefaultFile(), 200));

    OstrelKDV7Processor saved;
    saved.setEditorSizePercent (125);
    const auto at125 = stateOf (saved);
    const auto xml = xmlOf (at125);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("editorSizePercent"), "125");
    // The schema version stays at 1 and the child count equals the parameter count, so the size is
    // only an extra attribute.
    EXPECT_EQ (xml->getStringAttribute ("stateSchemaVersion"), "1") << "added beside, nothing changed";
    EXPECT_EQ (xml->getNumChildElements(), ostrel::numParameters);

    // At 100 % the block is laid out exactly as before the size existed, even after a restore that carried one.
    OstrelKDV7Processor other;
    other.setStateInformation (at125.getData(), (int) at125.getSize());
    EXPECT_EQ (other.getEditorSizePercent(), 125);
    other.setEditorSizePercent (100);
    EXPECT_FALSE (xmlOf (stateOf (other))->hasAttribute ("editorSizePercent"));

    // State rows are clamped to 75..200 rather than dropped (400 gives 200) and fractions round
    // (137.6 gives 138). Non-numbers, negatives and empty values fall back to 100, not to the
    // user's default.
    const struct
    {
        const char* what;
        const char* attribute; // null: none
        int percent;
    } rows[] = {
        { "an older block", nullptr, 100 },
        { "150", "150", 150 },
        { "below the smallest size", "50", 75 },
        { "beyond the largest size", "400", 200 },
        { "a fraction", "137.6", 138 },
        { "not a number", "big", 100 },
        { "negative", "-125", 100 },
        { "empty", "", 100 },
    };
    for (const auto& r : rows)
    {
        // Each row starts from a fresh copy of the 125 % state, so one row's attribute never
        // carries into the next.
        auto doc = xmlOf (at125);
        ASSERT_NE (doc, nullptr);
        doc->removeAttribute ("editorSizePercent");
        if (r.attribute != nullptr)
            doc->setAttribute ("editorSizePercent", r.attribute);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*doc, block);

        OstrelKDV7Processor reopened;
        // Confirms that construction already read the 200 from the file, so the value after the
        // restore can only come from the block.
        ASSERT_EQ (reopened.getEditorSizePercent(), 200) << "the user's default before the restore";
        reopened.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (reopened.getEditorSizePercent(), r.percent) << r.what;
        // A bad size attribute must not stop the parameters in the same block from loading.
        EXPECT_NEAR (plainValue (reopened, "mix"), plainValue (saved, "mix"), 1e-4f) << r.what << ": the parameters still load";
    }
}

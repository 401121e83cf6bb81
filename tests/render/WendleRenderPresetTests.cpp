// The render tool's presets and state files: a preset loaded by name renders
// exactly as the state saved from it, user presets are found after the factory
// ones, and bad names and files are refused with one line.

#include "RenderToolRig.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <optional>

using namespace ostrel::rendertest;

namespace
{
// Gives the tool (a child process) its own configuration folder for the test.
struct ScopedConfigHome
{
    // Points the tool's configuration folder at the given test folder by setting XDG_CONFIG_HOME
    // with overwrite on, which the tool inherits as a child process, and records where it will
    // look for user presets; the previous value is kept so the destructor can put it back.
    explicit ScopedConfigHome (const juce::File& folder)
    {
        // When the variable was unset, previous stays empty, so the destructor unsets it instead
        // of setting it to an empty string.
        if (const char* v = std::getenv ("XDG_CONFIG_HOME"))
            previous = std::string (v);
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        presetFolder = folder.getChildFile ("OSTREL/Wendle/Presets");
    }

    ~ScopedConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

    // Wraps the given Preset elements in a UserPresets document; a failed ASSERT_TRUE returns from
    // this void helper and fails the calling test.
    void writeUserPresets (const juce::String& presetElements) const
    {
        ASSERT_TRUE (presetFolder.createDirectory().wasOk());
        // Replaces the whole file, so each call gives the complete user preset list and keeps
        // nothing from earlier calls.
        ASSERT_TRUE (presetFolder.getChildFile ("UserPresets.xml")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserPresets schemaVersion=\"3\">"
                                           + presetElements + "</UserPresets>\n"));
    }

    std::optional<std::string> previous;
    juce::File presetFolder;
};

// The document of a state file, after checking its block layout.
std::unique_ptr<juce::XmlElement> readStateFile (const juce::File& f)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (f.loadFileAsData (block)) << f.getFullPathName();
    // Under 10 bytes there is no room for the two 4-byte header words and the trailing zero, so
    // nothing is parsed and callers' ASSERT_NE on the result stops the test.
    if (block.getSize() < 10)
        return {};

    const auto* b = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (b), 0x21324356u);
    // The second word is the text length: 8 header bytes, the text and one terminator make the
    // file, so a 100-byte file must declare 91 and any extra bytes fail this check.
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (b + 4), block.getSize() - 9) << "nothing after the chunk";
    EXPECT_EQ (b[block.getSize() - 1], 0);
    // Returns null when the text does not parse.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Finds the parameter child by its id attribute; a missing one is reported by EXPECT_NE and yields
// -1.0, so a following EXPECT_NEAR fails too instead of dereferencing null.
double paramValue (const juce::XmlElement& state, const char* id)
{
    const auto* child = state.getChildByAttribute ("id", id);
    EXPECT_NE (child, nullptr) << id;
    return child != nullptr ? child->getDoubleAttribute ("value") : -1.0;
}
} // namespace

TEST_F (RenderTool, ListsFactoryThenUserPresetsWithTheirCategories)
{
    const ScopedConfigHome config (file ("config"));
    config.writeUserPresets ("<Preset name=\"Mine\" category=\"User\"/><Preset name=\"Funk Wah\" category=\"Live\"/>");

    const auto r = run ({ "--list-presets" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto lines = juce::StringArray::fromLines (r.out.trimEnd());
    // 43 lines are 41 factory presets followed by the 2 user presets in the order they appear in
    // the file.
    ASSERT_EQ (lines.size(), 43);
    EXPECT_EQ (lines[0], "Classic Auto-Wah\tFilter");
    EXPECT_EQ (lines[13], "Random Bleeps\tSample/Hold");
    EXPECT_EQ (lines[40], "Warm Synth Filter\tSmooth Tone");
    EXPECT_EQ (lines[41], "Mine\tUser");
    EXPECT_EQ (lines[42], "Funk Wah\tLive");
}

// Three renders of the same noise: with the preset while saving its state, from that saved state,
// and with defaults as the control.
TEST_F (RenderTool, APresetRendersExactlyAsTheStateSavedFromIt)
{
    const ScopedConfigHome config (file ("config"));
    const auto input = writeNoise ("in.wav", 1.0).getFullPathName();

    render ({ "--in", input, "--preset", "Slow Evolve", "--state-out", file ("slow.state").getFullPathName(),
              "--out", file ("preset.wav").getFullPathName() });
    render ({ "--in", input, "--state-in", file ("slow.state").getFullPathName(), "--out", file ("state.wav").getFullPathName() });
    render ({ "--in", input, "--out", file ("default.wav").getFullPathName() });

    const auto state = readStateFile (file ("slow.state"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "Parameters");
    EXPECT_EQ (state->getStringAttribute ("currentPresetName"), "Slow Evolve");
    EXPECT_EQ (state->getStringAttribute ("currentPresetSignature"), "cf9bb9c66e5a4c5f");
    EXPECT_NEAR (paramValue (*state, "speed"), 0.3, 1.0e-4);
    EXPECT_NEAR (paramValue (*state, "mix"), 85.0, 1.0e-4);
    EXPECT_NEAR (paramValue (*state, "output"), 55.0, 1.0e-4);

    const auto fromPreset = readWav (file ("preset.wav"));
    const auto fromState = readWav (file ("state.wav"));
    const auto fromDefaults = readWav (file ("default.wav"));
    ASSERT_EQ (fromPreset.getNumSamples(), fromState.getNumSamples());
    bool identical = true, differsFromDefaults = false;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fromPreset.getNumSamples(); ++i)
        {
            // Compared with == rather than a tolerance, since the state render must reproduce the
            // preset render exactly.
            identical = identical && fromPreset.getSample (ch, i) == fromState.getSample (ch, i);
            // Without this, a preset that failed to apply would still pass, because the first two
            // renders would then match by both being defaults.
            differsFromDefaults = differsFromDefaults || fromPreset.getSample (ch, i) != fromDefaults.getSample (ch, i);
        }
    EXPECT_TRUE (identical) << "a saved sound renders bit for bit like its preset";
    EXPECT_TRUE (differsFromDefaults) << "the preset was not applied";
}

TEST_F (RenderTool, PresetNamesResolveFactoryFirstThenUserAndSetsComeAfter)
{
    const ScopedConfigHome config (file ("config"));
    // The user "Funk Wah" shares a factory name, so the second case expects the factory speed 3.0,
    // not 9.0.
    config.writeUserPresets ("<Preset name=\"Funk Wah\" speed=\"9.0\"/><Preset name=\"Mine\" speed=\"11.0\" range=\"2000\"/>");

    struct Case { juce::StringArray args; const char* currentPreset; double speed; };
    const Case cases[] = {
        { { "--preset", "Mine" }, "Mine", 11.0 },
        { { "--preset", "Funk Wah" }, "Funk Wah", 3.0 }, // the factory one
        { { "--preset", "Slow Evolve", "--set", "speed=2" }, "Slow Evolve", 2.0 },
    };

    for (const auto& c : cases)
    {
        auto args = c.args;
        // Each case overwrites the same out.state, so a state file is read only after its own run
        // succeeded.
        args.addArray ({ "--state-out", file ("out.state").getFullPathName() });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << args.joinIntoString (" ") << "\n" << r.err;
        EXPECT_TRUE (r.out.contains (juce::String ("preset: ") + c.currentPreset)) << r.out;

        const auto state = readStateFile (file ("out.state"));
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("currentPresetName"), c.currentPreset);
        EXPECT_NEAR (paramValue (*state, "speed"), c.speed, 1.0e-4) << args.joinIntoString (" ");
    }
}

TEST_F (RenderTool, BadPresetsAndStateFilesAreRefusedWithOneLine)
{
    const ScopedConfigHome config (file ("config"));
    ASSERT_TRUE (file ("garbage.state").replaceWithText ("this is no state chunk"));
    juce::MemoryBlock truncated;
    {
        // A valid state is halved into cut.state, so its header still reads but the declared
        // length no longer matches the size.
        const auto r = run ({ "--preset", "Funk Wah", "--state-out", file ("good.state").getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.err;
        file ("good.state").loadFileAsData (truncated);
        truncated.setSize (truncated.getSize() / 2);
        ASSERT_TRUE (file ("cut.state").replaceWithData (truncated.getData(), truncated.getSize()));
    }

    struct Case { juce::StringArray args; const char* message; };
    // The lowercase "funk wah" case shows that names are matched case-sensitively.
    const Case cases[] = {
        { { "--preset", "No Such Preset", "--out", file ("x.wav").getFullPathName() }, "no preset named 'No Such Preset'" },
        { { "--preset", "funk wah", "--out", file ("x.wav").getFullPathName() }, "no preset named" },
        { { "--state-in", file ("missing.state").getFullPathName(), "--out", file ("x.wav").getFullPathName() }, "cannot read" },
        { { "--state-in", file ("garbage.state").getFullPathName(), "--out", file ("x.wav").getFullPathName() }, "not an Ostrel Wendle state chunk" },
        { { "--state-in", file ("cut.state").getFullPathName(), "--out", file ("x.wav").getFullPathName() }, "not an Ostrel Wendle state chunk" },
        { { "--state-out", file ("no/such/folder/x.state").getFullPathName() }, "its folder does not exist" },
        { { "--preset" }, "--preset needs a value" },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.args);
        // Exit code 2 marks a refusal, and crashed separates it from a signal.
        EXPECT_EQ (r.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_FALSE (r.crashed);
        EXPECT_TRUE (r.err.contains (c.message)) << r.err;
        // After trimming the trailing newline, the error must be exactly one line.
        EXPECT_EQ (juce::StringArray::fromLines (r.err.trimEnd()).size(), 1) << r.err;
        // Cases without --out never name x.wav, so this check still holds for them.
        EXPECT_FALSE (file ("x.wav").exists()) << "nothing rendered after a refusal";
    }
}

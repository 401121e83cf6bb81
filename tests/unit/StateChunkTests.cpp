// The host state chunk: its exact bytes, the round trip of every parameter and
// of the current preset, and blocks a host or a damaged project may hand back.

#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

#include <atomic>
#include <thread>

using namespace ostrel::test;

namespace
{
// Holds the scoped objects each test creates before its processors, which are torn down after
// them, plus short wrappers for saving and restoring state.
struct StateRig
{
    // Declared before framework, so it is made first and torn down last.
    ScopedConfigHome home;
    juce::ScopedJuceInitialiser_GUI framework;

    static juce::MemoryBlock stateOf (OstrelKDV7Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void restore (OstrelKDV7Processor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }
};

// Skips the 8-byte header (magic and stored length) and drops the trailing zero byte: a 100-byte
// block gives 91 bytes of text.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Goes through the framework's parser and copyXmlToBinary, so the block gets the framework's
// header. Unparsable text is reported and gives an empty block.
juce::MemoryBlock chunkFromText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// A block with the magic and a stored length around any text, as a damaged
// project or a foreign host might hold it.
juce::MemoryBlock rawChunk (const std::string& bytes)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // writeInt writes little-endian, so the magic lands in the byte order the layout test checks.
    out.writeInt (0x21324356);
    // The stored length counts the text and the zero written below: the bytes "abc" give 4.
    out.writeInt ((int) bytes.size() + 1);
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    out.flush();
    return block;
}

// Builds a block with one byte per listed value, for headers written by hand.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
        block.append (&v, 1);
    return block;
}

// Collects normalised values in getParameters() order; they are compared exactly, so any change at
// all shows, even one off the steps.
std::vector<float> normalisedValues (OstrelKDV7Processor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// Every parameter at a value other than its default, choices included.
const std::pair<const char*, float> unusualValues[] = {
    { "bypass", 1 }, { "mode", 2 }, { "speed", 7.25f }, { "range", 1234.5f }, { "resonance", 8.5f },
    { "sensitivity", 3.5f }, { "attack", 22.0f }, { "depth", 0.75f }, { "mix", 12.3f }, { "tempoSync", 7 },
    { "filterType", 4 }, { "lfoWaveform", 4 }, { "quality", 0 }, { "cabinet", 2 }, { "cabinet2mic", 1 },
    { "cabinetRate", 0.35f }, { "cabinetMicSpacing", 45.6f }, { "cabinetMicAngle", 271.9f }, { "otaModel", 1 },
    { "output", 88.8f }, { "envelopeKey", 1 },
};
} // namespace

TEST (StateChunk, ExactLayoutOfANewInstancesState)
{
    StateRig rig;
    OstrelKDV7Processor processor;
    const auto block = StateRig::stateOf (processor);
    const auto* b = static_cast<const unsigned char*> (block.getData());

    // The block must be larger than the header plus the terminator, so the byte reads below stay
    // inside it.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (b[0], 0x56);
    EXPECT_EQ (b[1], 0x43);
    EXPECT_EQ (b[2], 0x32);
    EXPECT_EQ (b[3], 0x21);
    // Reads the length little-endian whatever the machine's byte order.
    const juce::uint32 length = (juce::uint32) b[4] | ((juce::uint32) b[5] << 8) | ((juce::uint32) b[6] << 16) | ((juce::uint32) b[7] << 24);
    // For the processor's own block, the stored length counts only the text: neither the 8 header
    // bytes nor the trailing zero.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (b[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // containsAnyOf fails on either character, so the text must hold neither a carriage return nor
    // a line feed.
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    // Fixes the declaration, the order of the root's attributes and the first child, whose id
    // sorts first.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters currentPresetName=\"Default\" "
                                  "currentPresetSignature=\"\" stateSchemaVersion=\"1\"><PARAM id=\"attack\" value=\""))
        << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The ids are sorted in byte order, so "cabinet2mic" comes before "cabinetMicAngle"; there are
    // 21 ids in all.
    const char* order[] = { "attack", "bypass", "cabinet", "cabinet2mic", "cabinetMicAngle", "cabinetMicSpacing",
                            "cabinetRate", "depth", "envelopeKey", "filterType", "lfoWaveform", "mix", "mode", "otaModel", "output",
                            "quality", "range", "resonance", "sensitivity", "speed", "tempoSync" };
    ASSERT_EQ (xml->getNumChildElements(), (int) std::size (order));

    for (int i = 0; i < xml->getNumChildElements(); ++i)
    {
        const auto* child = xml->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Only id and value: a new instance has no off-step host value to keep.
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getStringAttribute ("id"), order[i]);
    }

    // Whole numbers are written with ".0"; quality's default of 2 appears as "2.0".
    EXPECT_EQ (xml->getChildByAttribute ("id", "quality")->getStringAttribute ("value"), "2.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "bypass")->getStringAttribute ("value"), "0.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "mix")->getStringAttribute ("value"), "50.0");
    EXPECT_EQ (xml->getChildByAttribute ("id", "envelopeKey")->getStringAttribute ("value"), "0.0");
    EXPECT_NEAR (xml->getChildByAttribute ("id", "resonance")->getDoubleAttribute ("value"), 0.707, 1.0e-6);
}

TEST (StateChunk, RoundTripRestoresEveryParameterAndTheCurrentPreset)
{
    StateRig rig;
    OstrelKDV7Processor source;
    // The preset is loaded first and then every value is moved off it, so the chunk carries a
    // preset name whose values differ from the ones saved.
    ASSERT_TRUE (source.getPresetManager().loadPresetByName ("Stereo Funk", true));
    for (const auto& [id, value] : unusualValues)
        setPlain (source, id, value);

    const auto block = StateRig::stateOf (source);
    // The chunk must stay under 2 KiB; its size is also recorded as a test property for the
    // report.
    EXPECT_LT (block.getSize(), 2048u);
    RecordProperty ("stateChunkBytes", (int) block.getSize());

    OstrelKDV7Processor restored;
    StateRig::restore (restored, block);

    for (const auto& [id, value] : unusualValues)
    {
        // The tolerance is relative for large values: range 1234.5 allows about 0.012.
        EXPECT_NEAR (plainValue (restored, id), plainValue (source, id), 1.0e-5f * std::max (1.0f, std::abs (value))) << id;
        // A second check, against the value that was written, with room for choices to round, so a
        // source that never took the value also fails here.
        EXPECT_NEAR (plainValue (restored, id), value, 0.051f) << id; // the unusual value, not a default
    }
    EXPECT_EQ (restored.getPresetManager().getCurrentPresetName(), "Stereo Funk");
    // The restore must reach the processor's parameter cache, not only the parameter objects.
    EXPECT_EQ (restored.getParameterCache().mode, 2) << "restored values reach the cache";
    EXPECT_EQ (restored.getParameterCache().quality, 0);

    // Saving the restored instance again gives the same chunk.
    EXPECT_EQ (xmlTextOf (StateRig::stateOf (restored)), xmlTextOf (block));
}

// The envelope key is routing: a project's block carries it, an older block
// gives "Input", and neither a preset block nor a preset load touches it.
TEST (StateChunk, EnvelopeKeyComesWithProjectsAndStaysThroughPresets)
{
    StateRig rig;
    const auto keyOf = [] (OstrelKDV7Processor& p) { return plainValue (p, "envelopeKey"); };
    // Three PARAM children shared by every case; none of them is envelopeKey.
    const juce::String twentyOf = R"(<PARAM id="mode" value="2"/><PARAM id="range" value="1500"/><PARAM id="otaModel" value="1"/>)";

    OstrelKDV7Processor processor;
    EXPECT_EQ (keyOf (processor), 0.0f) << "Input by default";
    EXPECT_FALSE (processor.getParameterCache().sidechainKey);

    struct Case { const char* what; juce::String attributes, extraChildren; float keyAfter; };
    const Case cases[] = {
        { "older project: no key, no mark", "", "", 0.0f },
        { "project with Input", "", R"(<PARAM id="envelopeKey" value="0"/>)", 0.0f },
        { "preset block", R"( presetOnly="1")", "", 1.0f },
        { "preset block naming a key", R"( presetOnly="1")", R"(<PARAM id="envelopeKey" value="0"/>)", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Before each restore the key is set to 1 and mode to 0, so each case shows whether the
        // restore changed them.
        setPlain (processor, "envelopeKey", 1.0f);
        setPlain (processor, "mode", 0.0f);
        StateRig::restore (processor, chunkFromText ("<Parameters currentPresetName=\"Env Sweep\"" + c.attributes + ">"
                                                     + twentyOf + c.extraChildren + "</Parameters>"));
        EXPECT_EQ (plainValue (processor, "mode"), 2.0f) << "the sound is restored";
        EXPECT_EQ (plainValue (processor, "otaModel"), 1.0f);
        EXPECT_EQ (keyOf (processor), c.keyAfter);
        // The cache's sidechainKey flag follows the parameter, with 1 meaning on.
        EXPECT_EQ (processor.getParameterCache().sidechainKey, c.keyAfter > 0.5f) << "the block loop hears it";

        // The mark is the preset block's alone: the next project save carries the key.
        const auto saved = xmlTextOf (StateRig::stateOf (processor));
        EXPECT_FALSE (saved.contains ("presetOnly")) << saved;
        OstrelKDV7Processor reopened;
        StateRig::restore (reopened, StateRig::stateOf (processor));
        EXPECT_EQ (keyOf (reopened), c.keyAfter);
    }

    // Loading a preset, editing, and the preset's modified mark all leave it out.
    setPlain (processor, "envelopeKey", 1.0f);
    // A factory preset load leaves the key at 1, and changing the key afterwards does not mark the
    // preset as modified.
    ASSERT_TRUE (processor.getPresetManager().loadPresetByName ("Stereo Funk", true));
    EXPECT_EQ (keyOf (processor), 1.0f);
    EXPECT_FALSE (processor.isPresetModified());
    setPlain (processor, "envelopeKey", 0.0f);
    EXPECT_FALSE (processor.isPresetModified());
    // Loading another preset with the key at 0 leaves the key at 0.
    ASSERT_TRUE (processor.getPresetManager().loadPresetByName ("Classic Auto-Wah", true));
    EXPECT_EQ (keyOf (processor), 0.0f);
}

TEST (StateChunk, CurrentPresetIsFoundByNameThenBySignature)
{
    StateRig rig;

    // A user preset sharing a factory name: the name search takes the factory one.
    {
        OstrelKDV7Processor source;
        setPlain (source, "speed", 9.0f);
        // A user preset saved under a factory preset's name becomes current at index 41. Once
        // restored, the name search picks the factory preset at index 3 instead.
        source.getPresetManager().saveUserPreset ("Funk Wah", "User", {});
        ASSERT_EQ (source.getPresetManager().getCurrentPresetIndex(), 41);

        OstrelKDV7Processor restored;
        StateRig::restore (restored, StateRig::stateOf (source));
        EXPECT_EQ (restored.getPresetManager().getCurrentPresetIndex(), 3);
        // The chunk's values win over the preset's, so speed stays at 9.
        EXPECT_NEAR (plainValue (restored, "speed"), 9.0f, 1.0e-4f) << "values come from the chunk, not the preset";
        // Removes the user preset so the later blocks of this test do not find it in the list.
        source.getPresetManager().clearAllUserPresets();
    }

    // A user preset renamed since the save is found by its unchanged values.
    {
        OstrelKDV7Processor source;
        setPlain (source, "range", 2222.0f);
        source.getPresetManager().saveUserPreset ("Before", "User", {});
        const auto block = StateRig::stateOf (source);
        // The chunk still names "Before", and the rename leaves only the preset's values to find
        // it by.
        ASSERT_TRUE (source.getPresetManager().renameUserPreset ("Before", "After"));

        OstrelKDV7Processor restored;
        // Setting index 5 beforehand shows that the restore moved the current preset, to the
        // renamed one.
        restored.getPresetManager().setCurrentPresetIndex (5);
        StateRig::restore (restored, block);
        EXPECT_EQ (restored.getPresetManager().getCurrentPresetName(), "After");
    }

    // No current preset: "Default" and no signature, and the index stays on restore.
    {
        OstrelKDV7Processor source;
        // An index of -1 means there is no current preset.
        source.getPresetManager().setCurrentPresetIndex (-1);
        const auto block = StateRig::stateOf (source);
        const auto xml = juce::parseXML (xmlTextOf (block));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("currentPresetName"), "Default");
        EXPECT_TRUE (xml->hasAttribute ("currentPresetSignature"));
        EXPECT_EQ (xml->getStringAttribute ("currentPresetSignature"), "");

        OstrelKDV7Processor restored;
        // Set beforehand, so an index still at 17 shows the restore left it alone.
        restored.getPresetManager().setCurrentPresetIndex (17);
        StateRig::restore (restored, block);
        EXPECT_EQ (restored.getPresetManager().getCurrentPresetIndex(), 17);
    }
}

TEST (StateChunk, DocumentsAHostMayHandBack)
{
    StateRig rig;

    struct Row
    {
        const char* what;
        const char* xml;
        // A row with an empty list must leave every normalised value as it was.
        std::vector<std::pair<const char*, float>> expected; // empty: the block is ignored
        int expectedIndex;
    };

    // An expectedIndex of 9 is the index each processor is put on before the restore, so those
    // rows expect it unchanged. The lower-case root is accepted and finds its preset by name,
    // another root is ignored whole, and children missing from an accepted block return to their
    // defaults, as mix does in the fourth row.
    const Row rows[] = {
        { "lower-case root", "<parameters currentPresetName=\"Robot Voice\"><PARAM id=\"speed\" value=\"7.0\"/></parameters>",
          { { "speed", 7.0f } }, 15 },
        { "other root", "<State currentPresetName=\"Robot Voice\"><PARAM id=\"speed\" value=\"7.0\"/></State>", {}, 9 },
        { "mix as text that is no number", "<Parameters><PARAM id=\"mix\" value=\"abc\"/><PARAM id=\"speed\" value=\"3.0\"/></Parameters>",
          { { "speed", 3.0f }, { "mix", 0.0f }, { "range", 500.0f } }, 9 },
        { "missing mix child returns mix to its default", "<Parameters><PARAM id=\"speed\" value=\"3.0\"/><PARAM id=\"depth\" value=\"3.5\"/></Parameters>",
          { { "speed", 3.0f }, { "mix", 50.0f }, { "depth", 3.5f }, { "quality", 2.0f }, { "bypass", 0.0f } }, 9 },
        { "old state without preset identity or version",
          "<Parameters><PARAM id=\"mode\" value=\"2.0\"/><PARAM id=\"quality\" value=\"3.0\"/></Parameters>",
          { { "mode", 2.0f }, { "quality", 3.0f } }, 9 },
        { "values out of range and not numbers",
          "<Parameters><PARAM id=\"speed\" value=\"nan\"/><PARAM id=\"range\" value=\"1e999\"/><PARAM id=\"quality\" value=\"9\"/>"
          "<PARAM id=\"mode\" value=\"-4\"/><PARAM id=\"depth\" value=\"abc\"/><PARAM id=\"output\" value=\"-inf\"/>"
          "<PARAM id=\"cabinetMicSpacing\" value=\"1e4294967298\"/></Parameters>",
          { { "speed", 1.0f }, { "range", 3000.0f }, { "quality", 3.0f }, { "mode", 0.0f }, { "depth", 0.5f }, { "output", 0.0f },
            { "cabinetMicSpacing", 180.0f } }, 9 },
        { "unknown children and attributes", "<Parameters stateSchemaVersion=\"99\" extra=\"1\"><PARAM id=\"nope\" value=\"5\"/>"
          "<Other/><PARAM id=\"range\" value=\"900\"/></Parameters>",
          { { "range", 900.0f } }, 9 },
        { "signature only", "<Parameters currentPresetName=\"\" currentPresetSignature=\"3a836c7a4e4a2d58\"/>", { { "mix", 50.0f } }, 0 },
    };

    for (const auto& r : rows)
    {
        OstrelKDV7Processor p;
        // mix 77 and speed 11 differ from their defaults, so an ignored block can be told apart
        // from one that resets them.
        setPlain (p, "mix", 77.0f);
        setPlain (p, "speed", 11.0f);
        p.getPresetManager().setCurrentPresetIndex (9);
        const auto before = normalisedValues (p);

        StateRig::restore (p, chunkFromText (r.xml));

        if (r.expected.empty())
            EXPECT_EQ (normalisedValues (p), before) << r.what;
        for (const auto& [id, value] : r.expected)
        {
            const float actual = plainValue (p, id);
            EXPECT_FALSE (std::isnan (actual)) << r.what << ": " << id;
            // The tolerance is relative for values above 1: range 3000 allows 0.3.
            EXPECT_NEAR (actual, value, 1.0e-4f * std::max (1.0f, value)) << r.what << ": " << id;
        }
        EXPECT_EQ (p.getPresetManager().getCurrentPresetIndex(), r.expectedIndex) << r.what;
        // The cache must not take a NaN either, not even from the row whose speed is "nan".
        EXPECT_FALSE (std::isnan (p.getParameterCache().speed)) << r.what;
    }
}

TEST (StateChunk, DamagedBlocksChangeNothing)
{
    StateRig rig;
    OstrelKDV7Processor source;
    for (const auto& [id, value] : unusualValues)
        setPlain (source, id, value);
    const auto valid = StateRig::stateOf (source);

    // Copies the valid block and writes length into bytes 4 to 7 little-endian, leaving the text
    // as it was.
    auto withLength = [&] (juce::uint32 length)
    {
        auto copy = valid;
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (copy.getData()) + 4, &le, 4);
        return copy;
    };

    // 4096 random bytes from a fixed seed, so this row is the same on every run.
    juce::MemoryBlock randomText (4096);
    juce::Random random (7);
    random.fillBitsRandomly (randomText.getData(), randomText.getSize());

    struct Row { const char* what; juce::MemoryBlock block; };
    // Each row must be refused whole, leaving values and preset index untouched: 0x80000000 has
    // the sign bit set, and the half block ends partway through the text.
    const Row rows[] = {
        { "empty", {} },
        { "header only", bytes ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }) },
        { "wrong magic", [&] { auto copy = valid; static_cast<char*> (copy.getData())[0] = 0x57; return copy; }() },
        { "stored length zero", withLength (0) },
        { "stored length negative", withLength (0x80000000u) },
        { "cut in the middle", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "not XML", rawChunk ("no xml here!") },
        { "document type with entities",
          rawChunk ("<!DOCTYPE Parameters [<!ENTITY a \"2.0\">]><Parameters><PARAM id=\"speed\" value=\"&a;\"/></Parameters>") },
        { "dangling character reference", rawChunk ("<Parameters><PARAM id=\"speed\" value=\"2\"/>&#x") },
        { "instruction then text inside an element", rawChunk ("<Parameters><PARAM id=\"speed\" value=\"2\"/><?x?>text</Parameters>") },
        { "one attribute twice", rawChunk ("<Parameters><PARAM id=\"speed\" value=\"2.\" value=\"3.0\"/></Parameters>") },
        { "deep nesting", rawChunk (deeplyNestedDocument ("Parameters", "PARAM").toStdString()) },
        { "random text", rawChunk (std::string (static_cast<const char*> (randomText.getData()), randomText.getSize())) },
    };

    for (const auto& r : rows)
    {
        OstrelKDV7Processor p;
        // Index 12 and speed 4.5 give a state that any partial restore would disturb.
        p.getPresetManager().setCurrentPresetIndex (12);
        setPlain (p, "speed", 4.5f);
        const auto before = normalisedValues (p);

        StateRig::restore (p, r.block);
        EXPECT_EQ (normalisedValues (p), before) << r.what;
        EXPECT_EQ (p.getPresetManager().getCurrentPresetIndex(), 12) << r.what;
    }

    // A stored length beyond the block: the bytes present are used.
    OstrelKDV7Processor p;
    // 1 << 30 is far beyond the block, yet the restore is expected to use the bytes present and
    // give back every value from source.
    StateRig::restore (p, withLength (1u << 30));
    for (const auto& [id, value] : unusualValues)
        EXPECT_NEAR (plainValue (p, id), plainValue (source, id), 1.0e-4f * std::max (1.0f, value)) << id;
}

TEST (StateChunk, RestoringWhatWasJustSavedChangesNothing)
{
    StateRig rig;

    // Values as text that is odd but readable: invalid UTF-8 before a number,
    // a sign, spaces, an exponent, a value beyond the range.
    const char text[] = "<Parameters><PARAM id=\"mix\" value=\"\xc9" "5.0\"/><PARAM id=\"speed\" value=\"+7\"/>"
                        "<PARAM id=\"range\" value=\"  1.2e3 \"/><PARAM id=\"output\" value=\"9999\"/></Parameters>";
    OstrelKDV7Processor p;
    StateRig::restore (p, rawChunk (std::string (text)));
    const auto restored = normalisedValues (p);
    // "+7" reads as 7, "  1.2e3 " as 1200, and 9999 is held at output's top value of 100.
    EXPECT_NEAR (plainValue (p, "speed"), 7.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (p, "range"), 1200.0f, 0.01f);
    EXPECT_NEAR (plainValue (p, "output"), 100.0f, 1.0e-4f);

    // Saving and restoring again must leave the normalised values bit for bit, so what the first
    // restore produced survives its own written form.
    StateRig::restore (p, StateRig::stateOf (p));
    EXPECT_EQ (normalisedValues (p), restored);
}

TEST (StateChunk, SavingAndRestoringOffTheMessageThreadWhileTheListChanges)
{
    StateRig rig;
    OstrelKDV7Processor processor;
    auto& manager = processor.getPresetManager();
    // Saved once on this thread; the host thread restores this same block on each round.
    const auto block = StateRig::stateOf (processor);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    // Saves and restores in a loop while this thread edits the user preset list, as a host calling
    // from another thread might.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (block.getData(), (int) block.getSize());
            rounds.fetch_add (1);
        }
    });

    // Saves, renames and deletes interleave. At i = 3 "Preset 3" is renamed, so the delete at i =
    // 4 names a preset no longer there, while at i = 8 "Preset 7" still exists and is deleted.
    for (int i = 0; i < 30; ++i)
    {
        manager.saveUserPreset ("Preset " + juce::String (i), "User", {});
        if (i % 3 == 0)
            manager.renameUserPreset ("Preset " + juce::String (i), "Renamed " + juce::String (i));
        if (i % 4 == 0)
            manager.deleteUserPreset ("Preset " + juce::String (i - 1));
        (void) manager.getCurrentPresetName();
    }

    stop = true;
    host.join();
    // The host thread must have finished at least one round for the test to mean anything.
    EXPECT_GT (rounds.load(), 0);

    // After all the changes, the current index must still point into the list.
    const int index = manager.getCurrentPresetIndex();
    EXPECT_GE (index, 0);
    EXPECT_LT (index, manager.getNumPresets());
}

TEST (StateChunk, AHostsOffStepValueComesBackOnlyWhereItMeansTheStoredStep)
{
    StateRig rig;
    OstrelKDV7Processor p;
    auto& apvts = p.getValueTreeState();

    // What a restore leaves each parameter at, by its stored value and kept host value.
    struct Case { const char* id; const char* value; const char* hostValue; float expected; };
    // Each case gives a stored value and a host value for one parameter. The host value of a
    // choice parameter is kept only when it falls on the stored item: filterType's five items put
    // 0.7 at item 3, which matches the stored 3.
    const Case cases[] = {
        { "bypass", "0.0", "0.324", 0.324f },     // agrees: off below half way
        { "bypass", "1.0", "0.68", 0.68f },
        { "bypass", "1.0", "0.324", 1.0f },       // says off where the state says on
        { "mode", "1.0", "0.62", 0.62f },         // three items: 0.62 is the middle one
        { "mode", "2.0", "0.62", 1.0f },
        { "filterType", "3.0", "0.7", 0.7f },     // five items: 0.7 * 4 = 2.8, item 3
        { "otaModel", "0.0", "nan", 0.0f },       // not a number, out of range, or text
        { "otaModel", "1.0", "1.5", 1.0f },
        { "quality", "2.0", "loud", 2.0f / 3.0f },
        { "mix", "40.0", "0.9", 0.4f },           // continuous values keep no host value
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " value " + c.value + " hostValue " + c.hostValue);
        const auto text = juce::String ("<Parameters><PARAM id=\"") + c.id + "\" value=\"" + c.value
                        + "\" hostValue=\"" + c.hostValue + "\"/></Parameters>";
        StateRig::restore (p, rawChunk (text.toStdString()));
        auto* parameter = apvts.getParameter (c.id);
        // getValue is what the host sees, and it must equal the expected value.
        EXPECT_FLOAT_EQ (parameter->getValue(), c.expected);
        // The sound follows the stored value alone.
        EXPECT_FLOAT_EQ (apvts.getRawParameterValue (c.id)->load(), (float) juce::String (c.value).getDoubleValue());

        // Saved again, the kept value goes with it, and only while it is off-step.
        const auto block = StateRig::stateOf (p);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (saved, nullptr);
        const auto* param = saved->getChildByAttribute ("id", c.id);
        ASSERT_NE (param, nullptr);
        // Off-step means the kept value differs from the stored value's normalised position.
        // Stored mode 1 sits at 0.5, but the host value 0.62 is kept, so it is off-step and saved;
        // stored mix 40 gives 0.4, which is on step.
        const bool offStep = ! juce::exactlyEqual (c.expected, parameter->convertTo0to1 ((float) param->getDoubleAttribute ("value")));
        // The hostValue attribute is written exactly when the value is off-step.
        EXPECT_EQ (param->hasAttribute ("hostValue"), offStep);
        if (offStep)
            EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("hostValue"), c.expected);
    }
}

// The modified mark on the processor: whether the values still sign as the
// current preset, through loads, host automation, saving, reverting, undo,
// A/B switches and a project reopened in a new instance.

#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

using namespace ostrel::test;

namespace
{
// Keeps the private configuration folder and the JUCE GUI framework alive for one test. Each test
// declares it before any processor, so the processors are destroyed first. Members are destroyed
// in reverse order, so the framework shuts down before the folder is removed.
struct MarkRig
{
    ScopedConfigHome home;
    juce::ScopedJuceInitialiser_GUI framework;
};

// An edit as the panel makes it: inside a gesture, so it is an undo step.
void edit (OstrelKDV7Processor& p, const char* id, float v)
{
    // The value v is in the parameter's plain units and is converted to the 0 to 1 range before it
    // is sent, as setPlain does. The gesture around it is the only difference from a host
    // automation write.
    auto& param = parameter (p, id);
    param.beginChangeGesture();
    param.setValueNotifyingHost (param.convertTo0to1 (v));
    param.endChangeGesture();
}
} // namespace

TEST (PresetModifiedMark, EveryFactoryPresetReadsUnmodifiedRightAfterItsLoad)
{
    // A record value off a parameter's grid would come back different and
    // show the mark on a preset nobody touched.
    MarkRig rig;
    OstrelKDV7Processor p;
    auto& manager = p.getPresetManager();
    for (const auto& preset : manager.getPresets())
    {
        setPlain (p, "speed", 13.7f); // something else first, so each load moves values
        // The load must succeed for every name the manager lists. ASSERT stops the test at the
        // first failing name, which the message prints.
        ASSERT_TRUE (manager.loadPresetByName (preset.name, true)) << preset.name;
        // Loading puts each record value through the parameter's conversion and back. Reading
        // unmodified here shows the values survive that round trip unchanged.
        EXPECT_FALSE (p.isPresetModified()) << preset.name;
    }
}

TEST (PresetModifiedMark, FollowsTheValuesThroughLoadsAutomationSaveRevertUndoAndCompare)
{
    MarkRig rig;
    OstrelKDV7Processor p;
    auto& manager = p.getPresetManager();
    auto& history = p.getSettingsHistory();
    auto& slots = p.getSettingsSlots();
    // Index 3 depends on the order of the bank. The name check stops the test if that order
    // changes, so funk.speed below belongs to the right record.
    const auto funk = manager.getPresets()[3];
    ASSERT_EQ (funk.name, "Funk Wah");

    // One scripted step: an action, then the mark and the current preset name expected once it has
    // run. Steps share one processor, so each one starts from the state the previous steps left.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool modified;
        const char* preset;
    };

    // The mark compares values, not change history. Automating speed to 4 sets it, and moving
    // speed back to funk.speed clears it without any undo. An empty B slot starts out unmodified.
    // After B is edited, switching back to A clears the mark and returning to B brings it back.
    // Undoing that switch returns to A, so the mark clears again. After the current index is set
    // to -1, the name reads "Default" and no value change sets the mark.
    const Step steps[] = {
        // A new instance starts at the parameters' defaults, which are no preset's values.
        { "new instance",                 [] {},                                                          false, "Default" },
        { "load",                         [&] { history.asOneStep ([&] { manager.loadPresetByName ("Funk Wah", true); }); }, false, "Funk Wah" },
        { "host automates speed",         [&] { setPlain (p, "speed", 4.0f); },                          true,  "Funk Wah" },
        { "host moves it back",           [&] { setPlain (p, "speed", funk.speed); },                    false, "Funk Wah" },
        { "bypass is one of the values",  [&] { setPlain (p, "bypass", 1.0f); },                         true,  "Funk Wah" },
        { "revert",                       [&] { EXPECT_TRUE (p.revertToPreset()); },                      false, "Funk Wah" },
        { "undo the revert",              [&] { EXPECT_TRUE (history.undo()); },                          true,  "Funk Wah" },
        { "redo it",                      [&] { EXPECT_TRUE (history.redo()); },                          false, "Funk Wah" },
        { "panel edit",                   [&] { edit (p, "range", 1500.0f); },                           true,  "Funk Wah" },
        { "save as a user preset",        [&] { manager.saveUserPreset ("Mine", "User", {}); },          false, "Mine" },
        { "edit after the save",          [&] { edit (p, "mix", 33.0f); },                               true,  "Mine" },
        { "save over it",                 [&] { manager.saveUserPreset ("Mine", "User", {}); },          false, "Mine" },
        { "switch to an empty B",         [&] { slots.switchTo (1); },                                    false, "Mine" },
        { "edit B",                       [&] { edit (p, "depth", 3.0f); },                              true,  "Mine" },
        { "back to A",                    [&] { slots.switchTo (0); },                                    false, "Mine" },
        { "B again",                      [&] { slots.switchTo (1); },                                    true,  "Mine" },
        { "undo the switch",              [&] { EXPECT_TRUE (history.undo()); },                          false, "Mine" },
        { "step to the next preset",      [&] { manager.stepPreset (true); },                             false, "Classic Auto-Wah" },
        { "no current preset: no mark",   [&] { manager.setCurrentPresetIndex (-1); setPlain (p, "speed", 9.0f); }, false, "Default" },
    };

    // EXPECT, not ASSERT, keeps running later steps after a failure. The step name in each message
    // shows the first step whose state went wrong.
    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ (p.isPresetModified(), s.modified) << s.what;
        EXPECT_EQ (manager.getCurrentPresetName(), s.preset) << s.what;
    }
}

TEST (PresetModifiedMark, RevertRestoresEveryValueOfThePresetAsOneUndoStep)
{
    MarkRig rig;
    OstrelKDV7Processor p;
    auto& manager = p.getPresetManager();
    ASSERT_TRUE (manager.loadPresetByName ("Bell Resonance", true));
    // A copy of the record the manager holds as current right after the load. It is compared with
    // the parameters once they have been reverted.
    const auto bell = manager.getPresets()[(size_t) manager.getCurrentPresetIndex()];

    // Two panel edits, each its own undo step, and one host write outside any gesture. The revert
    // must take back both kinds.
    edit (p, "range", 321.0f);
    edit (p, "filterType", 1.0f);
    setPlain (p, "cabinetMicAngle", 90.0f);
    ASSERT_TRUE (p.isPresetModified());

    ASSERT_TRUE (p.revertToPreset());
    expectParametersMatch (p, bell, "reverted");
    EXPECT_FALSE (p.isPresetModified());

    // One undo takes back the whole revert, not one value of it.
    ASSERT_TRUE (p.getSettingsHistory().undo());
    // Tolerances allow for the plain to normalised and back conversion. The choice value of
    // filterType is compared exactly.
    EXPECT_NEAR (plainValue (p, "range"), 321.0f, 0.5f);
    EXPECT_EQ (plainValue (p, "filterType"), 1.0f);
    EXPECT_NEAR (plainValue (p, "cabinetMicAngle"), 90.0f, 0.01f);
    EXPECT_TRUE (p.isPresetModified());

    // Nothing to go back to: nothing changes.
    manager.setCurrentPresetIndex (-1);
    // With no current preset, revert reports false and leaves the edited range in place.
    EXPECT_FALSE (p.revertToPreset());
    EXPECT_NEAR (plainValue (p, "range"), 321.0f, 0.5f);
}

TEST (PresetModifiedMark, AProjectReopensWithTheMarkItWasSavedWith)
{
    MarkRig rig;
    // Serialises the processor's whole state into a block, as a host does when it saves a project.
    const auto stateOf = [] (OstrelKDV7Processor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };

    // A row names how the saved instance is prepared and the mark it must show before saving and
    // again after the restore.
    struct Row
    {
        const char* what;
        std::function<void (OstrelKDV7Processor&)> prepare;
        bool modified;
    };
    const Row rows[] = {
        { "a preset as loaded", [] (OstrelKDV7Processor& p) { p.getPresetManager().loadPresetByName ("Underwater", true); }, false },
        { "a preset, then automated",
          [] (OstrelKDV7Processor& p) { p.getPresetManager().loadPresetByName ("Underwater", true); setPlain (p, "resonance", 7.0f); }, true },
        { "a user preset as saved",
          [] (OstrelKDV7Processor& p) { setPlain (p, "range", 2345.0f); p.getPresetManager().saveUserPreset ("Project Sound", "User", {}); }, false },
    };

    for (const auto& r : rows)
    {
        // Each row builds a new saved instance, so the presets and edits of earlier rows do not
        // carry over.
        OstrelKDV7Processor saved;
        r.prepare (saved);
        ASSERT_EQ (saved.isPresetModified(), r.modified) << r.what;
        const auto block = stateOf (saved);

        // The fresh instance sits on another preset, unmodified, before the restore.
        OstrelKDV7Processor reopened;
        // Loading another preset first means the restore has to change the current preset and its
        // mark, not just leave a fresh instance as it was.
        reopened.getPresetManager().loadPresetByName ("Fast Sweep", true);
        ASSERT_FALSE (reopened.isPresetModified());
        reopened.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (reopened.getPresetManager().getCurrentPresetName(), saved.getPresetManager().getCurrentPresetName()) << r.what;
        EXPECT_EQ (reopened.isPresetModified(), r.modified) << r.what;
    }
}

// Undo and redo on the processor: edits made as the panel makes them (a
// gesture around the changes), host automation (changes without a gesture)
// and preset loads, with the values after every undo and redo.

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// One operation of a case, together with the state expected after it.
struct Op
{
    // Drag splits its changes into one gesture per run of the same id. Both opens gestures for all
    // its ids together, Host sets values with no gesture, and Preset steps to the next preset
    // inside asOneStep.
    enum Kind { Drag, Host, Both, Preset, Undo, Redo } kind;
    std::vector<std::pair<const char*, float>> changes; // Drag/Host: id and the values it passes through, in order
    // Only the parameters named here are checked; the others may hold anything.
    std::map<std::string, float> expect;                // plain values after the operation
    // Checked against the result of undo or redo. For every other kind the result stays true, so
    // this must be left true there.
    bool succeeds = true;                               // for Undo and Redo
};

struct Case
{
    const char* name;
    std::vector<Op> ops;
};

float plain (OstrelKDV7Processor& p, const char* id)
{
    auto* param = p.getValueTreeState().getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

// There is no gesture around the change: on its own this is how host automation arrives, and drag
// wraps it in gestures to act as the panel does.
void set (OstrelKDV7Processor& p, const char* id, float v)
{
    auto* param = p.getValueTreeState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

// As the editor passes the page's beginGesture / setParameter / endGesture.
void drag (OstrelKDV7Processor& p, const std::vector<std::pair<const char*, float>>& changes)
{
    // Each parameter's gesture begins at its first change, and all of them end after the last
    // change, so with several ids the gestures overlap rather than follow one another.
    std::vector<juce::RangedAudioParameter*> touched;
    for (const auto& [id, v] : changes)
    {
        auto* param = p.getValueTreeState().getParameter (id);
        if (std::find (touched.begin(), touched.end(), param) == touched.end())
        {
            param->beginChangeGesture();
            touched.push_back (param);
        }
        set (p, id, v);
    }
    for (auto* param : touched)
        param->endChangeGesture();
}

const std::vector<Case>& cases()
{
    // The values the undos return to are those of a new processor: range 500, mix 50, depth 2,
    // resonance 0.707, speed 1, sensitivity 6, filterType 0 and output 50.
    static const std::vector<Case> table {
        { "a whole drag is one step; undo and redo walk back and forth",
          { { Op::Drag, { { "range", 800 }, { "range", 1200 }, { "range", 1500 } }, { { "range", 1500 } } },
            { Op::Drag, { { "mix", 60 }, { "mix", 70 } }, { { "mix", 70 } } },
            { Op::Undo, {}, { { "mix", 50 }, { "range", 1500 } } },
            { Op::Undo, {}, { { "mix", 50 }, { "range", 500 } } },
            { Op::Undo, {}, { { "range", 500 } }, false },
            { Op::Redo, {}, { { "range", 1500 }, { "mix", 50 } } },
            { Op::Redo, {}, { { "range", 1500 }, { "mix", 70 } } },
            { Op::Redo, {}, { { "mix", 70 } }, false } } },
        { "a new edit after an undo drops the redo",
          { { Op::Drag, { { "depth", 3 } }, { { "depth", 3 } } },
            { Op::Undo, {}, { { "depth", 2 } } },
            { Op::Drag, { { "resonance", 4 } }, { { "resonance", 4 } } },
            { Op::Redo, {}, { { "depth", 2 }, { "resonance", 4 } }, false },
            { Op::Undo, {}, { { "depth", 2 }, { "resonance", 0.707f } } } } },
        { "host automation is not a step, and undo leaves what it moved",
          { { Op::Host, { { "depth", 3 } }, { { "depth", 3 } } },
            { Op::Undo, {}, { { "depth", 3 } }, false },
            { Op::Drag, { { "range", 900 } }, { { "range", 900 } } },
            { Op::Host, { { "depth", 1 }, { "range", 950 } }, { { "depth", 1 }, { "range", 950 } } },
            { Op::Undo, {}, { { "range", 500 }, { "depth", 1 } } },
            { Op::Redo, {}, { { "range", 900 }, { "depth", 1 } } } } },
        { "two controls moved in one overlapping gesture undo together; a switch click is a step",
          { { Op::Both, { { "speed", 3 }, { "sensitivity", 9 } }, { { "speed", 3 }, { "sensitivity", 9 } } },
            { Op::Drag, { { "filterType", 2 } }, { { "filterType", 2 } } },
            { Op::Undo, {}, { { "filterType", 0 }, { "speed", 3 } } },
            { Op::Undo, {}, { { "speed", 1 }, { "sensitivity", 6 } } } } },
        { "a gesture that ends where it began leaves no step",
          { { Op::Drag, { { "output", 70 } }, { { "output", 70 } } },
            { Op::Drag, { { "mix", 80 }, { "mix", 50 } }, { { "mix", 50 } } },
            { Op::Undo, {}, { { "output", 50 }, { "mix", 50 } } } } },
    };
    return table;
}
} // namespace

TEST (SettingsHistory, EditSequencesUndoAndRedoToTheExpectedValues)
{
    for (const auto& c : cases())
    {
        // A new processor for each case, so no history carries over from the case before.
        OstrelKDV7Processor processor;
        auto& history = processor.getSettingsHistory();
        for (size_t k = 0; k < c.ops.size(); ++k)
        {
            const auto& op = c.ops[k];
            bool result = true;
            switch (op.kind)
            {
                case Op::Drag:
                    // Each id in its own gesture unless the case asks for both at once.
                    {
                        std::vector<std::pair<const char*, float>> run;
                        for (const auto& change : op.changes)
                        {
                            // Ids are compared as strings, not as pointers, so equal literals
                            // count as one run: range, range, range becomes one gesture, and mix,
                            // mix becomes another.
                            if (! run.empty() && std::string (run.back().first) != change.first)
                            {
                                drag (processor, run);
                                run.clear();
                            }
                            run.push_back (change);
                        }
                        drag (processor, run);
                    }
                    break;
                case Op::Both:   drag (processor, op.changes); break;
                // Several ids here are applied one after another, each without a gesture.
                case Op::Host:   for (const auto& [id, v] : op.changes) set (processor, id, v); break;
                case Op::Preset: history.asOneStep ([&] { processor.getPresetManager().stepPreset (true); }); break;
                case Op::Undo:   result = history.undo(); break;
                case Op::Redo:   result = history.redo(); break;
            }
            // result is only changed by Undo and Redo, so every other kind passes with succeeds at
            // its default.
            EXPECT_EQ (result, op.succeeds) << c.name << ", step " << k;
            // The tolerance is relative above 1 and absolute below it: range 1500 allows 1.5, and
            // resonance 0.707 allows 0.001.
            for (const auto& [id, v] : op.expect)
                EXPECT_NEAR (plain (processor, id.c_str()), v, 1e-3f * std::max (1.0f, std::abs (v))) << c.name << ", step " << k << ", " << id;
        }
    }
}

TEST (SettingsHistory, PresetLoadIsOneStepAndAHundredAndFiftyStepsAreKept)
{
    OstrelKDV7Processor processor;
    auto& history = processor.getSettingsHistory();
    // Takes the plain values of every parameter in parameterTable order, so whole states can be
    // compared at once.
    auto snapshot = [&]
    {
        std::vector<float> v;
        for (const auto& p : ostrel::parameterTable)
            v.push_back (plain (processor, p.id));
        return v;
    };

    const auto start = snapshot();
    history.asOneStep ([&] { processor.getPresetManager().stepPreset (true); });
    const auto loaded = snapshot();
    // The rest of the test needs the preset load to be a visible step; a step that changed nothing
    // would prove nothing.
    ASSERT_NE (loaded, start) << "the next preset should change something";
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (snapshot(), start);
    // The preset load was the only step, so nothing is left to undo before it.
    EXPECT_FALSE (history.canUndo());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (snapshot(), loaded);

    // 150 single-knob steps: every one undoes, in order, back to the loaded preset.
    for (int i = 1; i <= 150; ++i)
        drag (processor, { { "range", 80.0f + 10.0f * (float) i } });
    // After drag i+1 is undone, range holds drag i's value, 80 + 10 i (1570 after the first undo).
    // The last undo, at i == 0, returns to the loaded preset, which the test reads at index 3 of
    // the snapshot.
    for (int i = 149; i >= 0; --i)
    {
        ASSERT_TRUE (history.undo()) << i;
        EXPECT_NEAR (plain (processor, "range"), i == 0 ? loaded[3] : 80.0f + 10.0f * (float) i, 0.05f) << i;
    }
    EXPECT_EQ (snapshot(), loaded);
    // The 150 drags and the preset load make 151 steps, and the oldest one must still be undoable.
    EXPECT_TRUE (history.undo()) << "the preset load is still there behind them";
    EXPECT_EQ (snapshot(), start);
}

TEST (SettingsHistory, UndoWaitsWhileAGestureIsOpenAndIsNotRecordedItself)
{
    OstrelKDV7Processor processor;
    auto& history = processor.getSettingsHistory();
    // One finished drag gives one step to undo later.
    drag (processor, { { "depth", 3.0f } });

    auto* range = processor.getValueTreeState().getParameter ("range");
    range->beginChangeGesture();
    set (processor, "range", 2000.0f);
    // With range's gesture still open, the undo is refused and the earlier depth step stays
    // applied.
    EXPECT_FALSE (history.undo()) << "not under the user's hand";
    EXPECT_NEAR (plain (processor, "depth"), 3.0f, 1e-3f);
    // Ending the gesture turns range's change into a second step.
    range->endChangeGesture();

    // Undo's own changes are bracketed as gestures for the host; they must not become steps.
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    EXPECT_NEAR (plain (processor, "range"), 500.0f, 0.05f);
    EXPECT_NEAR (plain (processor, "depth"), 2.0f, 1e-3f);
    // Having nothing more to undo shows that the undos' own gestures added no steps; likewise the
    // redos stop after two.
    EXPECT_FALSE (history.undo());
    EXPECT_TRUE (history.redo());
    EXPECT_TRUE (history.redo());
    EXPECT_FALSE (history.redo());
    EXPECT_NEAR (plain (processor, "range"), 2000.0f, 0.5f);
}

// A/B compare on the processor: what each slot holds through switches,
// copies and undo, and what stays out of the slots.

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

namespace
{
float plain (OstrelKDV7Processor& p, const char* id)
{
    auto* param = p.getValueTreeState().getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

// Wraps the change in a gesture as the panel does, so each edit is also a history step.
void edit (OstrelKDV7Processor& p, const char* id, float v)
{
    auto* param = p.getValueTreeState().getParameter (id);
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (v));
    param->endChangeGesture();
}
} // namespace

TEST (SettingsSlots, SwitchCopyAndUndoKeepEachSlotsSettings)
{
    OstrelKDV7Processor processor;
    auto& slots = processor.getSettingsSlots();
    auto& history = processor.getSettingsHistory();

    struct Expect { const char* what; int active; float range, mix; };
    auto check = [&] (const Expect& e)
    {
        EXPECT_EQ (slots.active(), e.active) << e.what;
        EXPECT_NEAR (plain (processor, "range"), e.range, 0.05f) << e.what;
        EXPECT_NEAR (plain (processor, "mix"), e.mix, 0.05f) << e.what;
    };

    edit (processor, "range", 1000);
    check ({ "A edited", 0, 1000, 50 });
    // Switching to a slot that was never filled gives it the current settings, which is why B
    // starts with A's range.
    slots.switchTo (1);
    check ({ "an empty B starts as A", 1, 1000, 50 });
    edit (processor, "mix", 80);
    slots.switchTo (0);
    check ({ "back on A", 0, 1000, 50 });
    slots.toggle();
    check ({ "B kept its edit", 1, 1000, 80 });

    // The switch itself is an undo step, so undo goes back to A with A's values.
    ASSERT_TRUE (history.undo());
    check ({ "undoing the switch returns to A", 0, 1000, 50 });
    ASSERT_TRUE (history.redo());
    check ({ "redo goes to B again", 1, 1000, 80 });

    edit (processor, "range", 300);
    // Copying into the inactive slot changes what that slot holds but leaves the live values
    // alone.
    slots.copy (1, 0);
    check ({ "copying B into A leaves B live", 1, 300, 80 });
    slots.switchTo (0);
    check ({ "A now holds B", 0, 300, 80 });
    edit (processor, "mix", 10);
    slots.copy (0, 1);
    slots.switchTo (1);
    check ({ "A copied into B", 1, 300, 10 });
    // The two undos take back the last switch and the copy, newest first, so B returns to mix 80.
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    slots.switchTo (1);
    check ({ "without the copy B is as it was", 1, 300, 80 });
}

TEST (SettingsSlots, BypassAndQualityStayOutOfTheSlots)
{
    OstrelKDV7Processor processor;
    auto& slots = processor.getSettingsSlots();
    edit (processor, "quality", 3);
    slots.switchTo (1);
    edit (processor, "quality", 1);
    edit (processor, "bypass", 1);
    edit (processor, "depth", 4);
    slots.switchTo (0);
    EXPECT_NEAR (plain (processor, "depth"), 2.0f, 1e-3f);
    // Switching back to A kept quality at 1 and bypass on from B's time, while depth returned to
    // A's 2.
    EXPECT_EQ (plain (processor, "quality"), 1.0f);
    EXPECT_EQ (plain (processor, "bypass"), 1.0f);
}

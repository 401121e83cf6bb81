/*
 * Implements the A/B compare. switchTo and copy each work out the slot state and parameter values
 * that should hold after the change. They then give a Step holding both the before and after
 * snapshots to SettingsHistory::record, which performs it at once and keeps it as one undo step. A
 * Step's perform and undo both overwrite the whole slot State and push the matching values through
 * history.apply, limited to slotMask. So undo restores the active slot and each slot's stored
 * values together with the live parameters. Slot numbers are folded to 0 or 1 before use.
 */
#include "SettingsSlots.h"

#include <string_view>

namespace ostrel
{
class SettingsSlots::Step : public juce::UndoableAction
{
public:
    Step (SettingsSlots& s, State b, State a, const SettingsHistory::Values& vb, const SettingsHistory::Values& va)
        : slots (s), stateBefore (std::move (b)), stateAfter (std::move (a)), valuesBefore (vb), valuesAfter (va) {}

    bool perform() override { return go (stateAfter, valuesAfter); }
    bool undo() override    { return go (stateBefore, valuesBefore); }

private:
    // Sets the slot state first, then moves the parameters. apply raises the history's applying
    // flag, so the gestures it brackets are not recorded as a new edit.
    bool go (const State& st, const SettingsHistory::Values& values)
    {
        slots.state = st;
        slots.history.apply (values, slotMask());
        return true;
    }

    SettingsSlots& slots;
    State stateBefore, stateAfter;
    SettingsHistory::Values valuesBefore, valuesAfter;
};

SettingsSlots::SettingsSlots (SettingsHistory& h) : history (h) {}

// Every parameter except bypass, quality and envelopeKey. The mask is rebuilt from the table on
// each call.
SettingsHistory::Mask SettingsSlots::slotMask()
{
    SettingsHistory::Mask m;
    for (int i = 0; i < numParameters; ++i)
    {
        const std::string_view id { parameterTable[i].id };
        m.set ((size_t) i, id != ParamIds::bypass && id != ParamIds::quality && id != ParamIds::envelopeKey);
    }
    return m;
}

void SettingsSlots::switchTo (int slot)
{
    // Any nonzero value means slot 1, so both 5 and -1 pick slot 1.
    slot = slot != 0 ? 1 : 0;
    if (slot == state.active)
        return;

    // The live values are saved into the slot being left. The target's stored values become live;
    // a slot never filled keeps the current values, so only the active slot changes.
    const auto now = history.current();
    auto after = state;
    after.stored[(size_t) state.active] = now;
    after.active = slot;
    const auto target = state.stored[(size_t) slot].value_or (now);
    history.record (std::make_unique<Step> (*this, state, after, now, target));
}

void SettingsSlots::copy (int from, int to)
{
    from = from != 0 ? 1 : 0;
    to = to != 0 ? 1 : 0;
    if (from == to)
        return;

    const auto now = history.current();
    // Reading from the live slot takes the current parameters, and an empty stored slot falls back
    // to them too.
    const auto source = from == state.active ? now : state.stored[(size_t) from].value_or (now);
    auto after = state;
    after.stored[(size_t) to] = source;
    // Only a copy into the active slot moves the parameters. For example, with slot 0 active, copy
    // (0, 1) stores the current values in slot 1 and the target stays at the current values.
    const auto target = to == state.active ? source : now;
    history.record (std::make_unique<Step> (*this, state, after, now, target));
}
} // namespace ostrel

#pragma once

// A/B compare: two sets of settings for the session. The active slot is the
// live parameters; the other holds what was there when the user switched
// away. A switch or a copy is one undo step, and it moves the parameters the
// way any edit does, so the engine's smoothing and crossfades carry it.
// Bypass and quality stay out of the slots: they are session switches, not
// part of a sound (a preset does not store them either).

#include "SettingsHistory.h"

#include <optional>

namespace ostrel
{
class SettingsSlots
{
public:
    explicit SettingsSlots (SettingsHistory& history);

    int active() const noexcept { return state.active; }

    // Makes a slot the live one; an empty slot starts as a copy of the current settings.
    void switchTo (int slot);
    void toggle() { switchTo (1 - state.active); }

    // Copies one slot into the other; into the live one, the parameters follow.
    void copy (int from, int to);

    static SettingsHistory::Mask slotMask();

private:
    struct State
    {
        std::array<std::optional<SettingsHistory::Values>, 2> stored;
        int active = 0;
    };
    class Step;

    SettingsHistory& history;
    State state;
};
} // namespace ostrel

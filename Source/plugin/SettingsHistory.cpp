#include "SettingsHistory.h"

#include <utility>

namespace ostrel
{
// One undoable step: the values before and after, for the parameters it changed.
class SettingsHistory::Step : public juce::UndoableAction
{
public:
    Step (SettingsHistory& h, const Values& b, const Values& a, std::bitset<numParameters> w)
        : history (h), beforeValues (b), afterValues (a), which (w) {}

    bool perform() override
    {
        // The change has already happened when the step is recorded.
        if (std::exchange (firstPerform, false))
            return true;
        history.apply (afterValues, which);
        return true;
    }

    bool undo() override
    {
        history.apply (beforeValues, which);
        return true;
    }

private:
    SettingsHistory& history;
    Values beforeValues, afterValues;
    std::bitset<numParameters> which;
    bool firstPerform = true;
};

SettingsHistory::SettingsHistory (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& state)
    : processor (p)
{
    for (int i = 0; i < numParameters; ++i)
    {
        params[(size_t) i] = state.getParameter (parameterTable[i].id);
        // Gestures name parameters by their index, which must be the table's.
        jassert (params[(size_t) i] != nullptr && params[(size_t) i]->getParameterIndex() == i);
    }
    processor.addListener (this);
}

SettingsHistory::~SettingsHistory()
{
    processor.removeListener (this);
}

SettingsHistory::Values SettingsHistory::current() const
{
    Values v {};
    for (size_t i = 0; i < params.size(); ++i)
        v[i] = params[i] != nullptr ? params[i]->getValue() : 0.0f;
    return v;
}

void SettingsHistory::apply (const Values& values, const std::bitset<numParameters>& which)
{
    // Each change is bracketed as a gesture so a host writing automation sees a user edit.
    const juce::ScopedValueSetter<bool> quiet (applying, true);
    for (size_t i = 0; i < params.size(); ++i)
    {
        if (! which.test (i) || params[i] == nullptr)
            continue;
        params[i]->beginChangeGesture();
        params[i]->setValueNotifyingHost (values[i]);
        params[i]->endChangeGesture();
    }
}

void SettingsHistory::beginStep()
{
    if (openSteps++ == 0 && openGestures.none())
        before = current();
}

void SettingsHistory::endStep()
{
    if (openSteps == 0)
        return;
    if (--openSteps > 0 || openGestures.any())
        return;

    const auto after = current();
    std::bitset<numParameters> changed;
    for (size_t i = 0; i < after.size(); ++i)
        changed.set (i, after[i] != before[i]);
    if (changed.none())
        return;

    manager.beginNewTransaction();
    manager.perform (new Step (*this, before, after, changed));
}

void SettingsHistory::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    // Gestures come from the panel on the message thread; anything else is not an edit to keep.
    if (applying || index < 0 || index >= numParameters || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (openGestures.test ((size_t) index))
        return;
    const bool first = openGestures.none() && openSteps == 0;
    openGestures.set ((size_t) index);
    if (first)
        before = current();
}

void SettingsHistory::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (applying || index < 0 || index >= numParameters || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (! openGestures.test ((size_t) index))
        return;
    openGestures.reset ((size_t) index);
    if (openGestures.none())
    {
        // Reuses the step's closing: counts as one open step ending.
        ++openSteps;
        endStep();
    }
}

void SettingsHistory::record (std::unique_ptr<juce::UndoableAction> action)
{
    manager.beginNewTransaction();
    manager.perform (action.release());
}

bool SettingsHistory::undo()
{
    // An edit still in progress is not undone under the user's hand.
    if (openGestures.any() || openSteps > 0)
        return false;
    return manager.undo();
}

bool SettingsHistory::redo()
{
    if (openGestures.any() || openSteps > 0)
        return false;
    return manager.redo();
}
} // namespace ostrel

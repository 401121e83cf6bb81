#pragma once

// Undo and redo of the changes made in the panel. A step is whatever happens
// between the first gesture begun and the last one ended (a whole knob drag, a
// wheel burst, a click), or one explicit step such as a preset load. Only the
// parameters that changed are kept, so undoing a knob leaves alone what host
// automation moved meanwhile; automation itself never makes a step, as it
// arrives without gestures. Lives in the processor, so closing the editor
// keeps the history.

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterIds.h"

#include <array>
#include <bitset>
#include <memory>

namespace ostrel
{
class SettingsHistory : private juce::AudioProcessorListener
{
public:
    static constexpr int minimumSteps = 200;

    SettingsHistory (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~SettingsHistory() override;

    // Brackets a change made in code (a preset load) as one step; nests with gestures.
    void beginStep();
    void endStep();

    template <typename Change>
    void asOneStep (Change&& change)
    {
        beginStep();
        change();
        endStep();
    }

    // A change made elsewhere (an A/B switch) recorded as its own step; the
    // action is performed when recorded.
    void record (std::unique_ptr<juce::UndoableAction> action);

    using Values = std::array<float, numParameters>;
    using Mask = std::bitset<numParameters>;
    Values current() const;
    void apply (const Values& values, const Mask& which);

    bool undo();
    bool redo();
    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    void clear() { manager.clearUndoHistory(); }

private:
    class Step;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    juce::AudioProcessor& processor;
    std::array<juce::RangedAudioParameter*, numParameters> params {};
    juce::UndoManager manager { 30000, minimumSteps };

    std::bitset<numParameters> openGestures;
    int openSteps = 0;
    Values before {};
    bool applying = false;
};
} // namespace ostrel

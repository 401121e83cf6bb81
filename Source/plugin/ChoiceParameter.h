#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ostrel
{
// A choice that reports back the normalised value a host set while it still
// selects the same item. A host keeps its own copy of what it set (0.324 on
// a three-item choice) and expects that number back after a state restore;
// the framework's choice would answer with the item's exact step instead.
// The item, and so the sound and the stored index, are the framework's.
class ChoiceParameter : public juce::AudioParameterChoice,
                        private juce::AudioProcessorParameter::Listener
{
public:
    ChoiceParameter (const juce::ParameterID& id, const juce::String& parameterName, const juce::StringArray& items,
                     int defaultItem, const juce::AudioParameterChoiceAttributes& attributes);
    ~ChoiceParameter() override;

    // Whether a normalised value selects the item the parameter holds now.
    bool selectsCurrentItem (float normalised) const;

private:
    float getValue() const override;
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    std::atomic<float> hostValue;
};
} // namespace ostrel

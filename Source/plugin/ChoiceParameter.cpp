/*
 * Keeps the normalised value the host last set and hands it back from getValue while that value
 * still selects the held item; otherwise it answers with the item's exact step. The listener
 * registered in the constructor records every set, and the destructor removes it.
 */
#include "ChoiceParameter.h"

namespace ostrel
{
ChoiceParameter::ChoiceParameter (const juce::ParameterID& id, const juce::String& parameterName, const juce::StringArray& items,
                                  int defaultItem, const juce::AudioParameterChoiceAttributes& attributes)
    : juce::AudioParameterChoice (id, parameterName, items, defaultItem, attributes),
      hostValue (convertTo0to1 ((float) defaultItem))
{
    // Every set that reaches listeners carries the value as the host sent it.
    addListener (this);
}

ChoiceParameter::~ChoiceParameter()
{
    removeListener (this);
}

// The range test comes first, so a value outside 0..1 never counts as selecting. On three items,
// 0.324 maps to 0.648, which rounds to item 1.
bool ChoiceParameter::selectsCurrentItem (float normalised) const
{
    return normalised >= 0.0f && normalised <= 1.0f
        && juce::roundToInt (convertFrom0to1 (normalised)) == getIndex();
}

float ChoiceParameter::getValue() const
{
    const float held = hostValue.load (std::memory_order_relaxed);
    return selectsCurrentItem (held) ? held : convertTo0to1 ((float) getIndex());
}

void ChoiceParameter::parameterValueChanged (int, float newValue)
{
    hostValue.store (newValue, std::memory_order_relaxed);
}
} // namespace ostrel

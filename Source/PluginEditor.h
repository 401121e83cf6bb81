/*
 * Declares the plug-in's editor: a non-copyable window over its processor that overrides only
 * painting.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

class OstrelKDV7Processor;

class OstrelKDV7Editor : public juce::AudioProcessorEditor
{
public:
    explicit OstrelKDV7Editor (OstrelKDV7Processor&);
    ~OstrelKDV7Editor() override;

    void paint (juce::Graphics&) override;

private:
    /* Only a reference is held, so the processor must outlive the editor. */
    OstrelKDV7Processor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelKDV7Editor)
};

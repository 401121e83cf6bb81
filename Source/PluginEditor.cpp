/*
 * Sets up the editor as a fixed 1100 by 510 pixel window and fills all of it with one opaque dark
 * colour.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

OstrelKDV7Editor::OstrelKDV7Editor (OstrelKDV7Processor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (false, false);
    setSize (1100, 510);
}

OstrelKDV7Editor::~OstrelKDV7Editor() = default;

void OstrelKDV7Editor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1a17));
}

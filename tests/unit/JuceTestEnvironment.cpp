// One framework initialisation for the whole unit-test run: the processor's
// parameter tree and the editor glue expect a message manager to exist, and
// creating it per test would leak singletons between cases.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

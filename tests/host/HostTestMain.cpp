// The framework lives exactly as long as the test run: every hosted instance
// is gone before it shuts down, so nothing is torn down after its module.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

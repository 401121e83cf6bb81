// The render tool given the LV2 bundle: the same output, latency and saved
// state as through the VST3 for the same file and settings.

#include "RenderToolRig.h"

using namespace ostrel::rendertest;

TEST_F (RenderTool, AnLv2BundleRendersExactlyAsTheVst3)
{
    const auto input = writeNoise ("in.wav", 1.5);
    struct Case { const char* name; juce::StringArray args; };
    const Case cases[] = {
        // A latency the tool only learns after the LV2 plug-in's first block.
        { "high quality envelope through the cabinet",
          { "--set", "quality=High", "--set", "mode=Envelope", "--set", "cabinet=2", "--set", "mix=80" } },
        // A preset goes in through the state, then a change between blocks, in odd blocks.
        { "preset, change while playing, odd blocks",
          { "--preset", "Classic Auto-Wah", "--at", "0.5", "filterType=Notch", "--block", "100" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray vst3 { "--in", input.getFullPathName(), "--out", file ("vst3.wav").getFullPathName(),
                                 "--state-out", file ("vst3.state").getFullPathName() };
        juce::StringArray lv2 { "--in", input.getFullPathName(), "--out", file ("lv2.wav").getFullPathName(),
                                "--state-out", file ("lv2.state").getFullPathName(), "--plugin", OSTREL_LV2_BUNDLE };
        vst3.addArray (c.args);
        lv2.addArray (c.args);

        const int vst3Latency = render (vst3);
        EXPECT_EQ (render (lv2), vst3Latency);

        const auto a = readWav (file ("vst3.wav"));
        const auto b = readWav (file ("lv2.wav"));
        ASSERT_EQ (a.getNumChannels(), 2);
        ASSERT_EQ (b.getNumChannels(), 2);
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        EXPECT_LE (worst, 1.0e-6f);
        EXPECT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 0.01f) << "the comparison is of sound, not of silence";

        juce::MemoryBlock vst3State, lv2State;
        ASSERT_TRUE (file ("vst3.state").loadFileAsData (vst3State));
        ASSERT_TRUE (file ("lv2.state").loadFileAsData (lv2State));
        EXPECT_EQ (vst3State, lv2State) << "the state the render starts from";
    }
}

#pragma once

#include <functional>
#include <optional>

#include "plugin/ParameterCache.h"
#include "effect/WendleEffect.h"
#include "unit/BlockTestRig.h"

namespace ostrel::test
{

// The effect alone, prepared and driven block by block. Settings are set by
// parameter ID in the controls' units, through the cache the plug-in keeps,
// so a case reads as the control it moves; bpm stands for the host's tempo.
struct EffectRig : BlockTestRig
{
    ParameterCache cache;
    WendleEffect effect;
    WendleEffect::ChannelLayout layout;
    std::optional<double> bpm;
    bool hostBypass = false;
    // A key on keyChannels channels from its own generator (channel, index);
    // none reaches the effect while keyChannels is 0.
    int keyChannels = 0;
    std::function<float (int, long long)> keyGenerator;
    juce::AudioBuffer<float> keyBuffer;

    EffectRig (double rate = 48000.0, int block = 512, bool monoInput = false)
        : BlockTestRig (rate, block), layout { monoInput ? 1 : 2, 2 }
    {
        effect.setChannelLayout (layout);
    }

    void set (const char* id, float plainValue) { cache.store (id, plainValue); }

    void prepare()
    {
        effect.setSettings (cache.toSettings (std::nullopt));
        effect.prepare (sampleRate, blockSize, layout);
        samplesDone = 0;
    }

    void processBuffer (juce::AudioBuffer<float>& b) override
    {
        effect.setSettings (cache.toSettings (bpm));
        if (keyChannels == 0 || ! keyGenerator)
        {
            effect.process (b, hostBypass);
            return;
        }
        keyBuffer.setSize (keyChannels, b.getNumSamples(), false, false, true);
        for (int ch = 0; ch < keyChannels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                keyBuffer.setSample (ch, i, keyGenerator (ch, samplesDone + i));
        effect.process (b, hostBypass, &keyBuffer);
    }
};

} // namespace ostrel::test

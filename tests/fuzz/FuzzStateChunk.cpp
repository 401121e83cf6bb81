// Fuzz target: a state block as a host or a damaged project may hand it back.
// Whatever the bytes, restoring neither crashes nor hangs; a block the plug-in
// refuses changes no parameter and not the current preset; afterwards every
// parameter holds a legal value, the preset index lies inside the list or is
// the one it was, and the state saved next restores to the same values.

#include <unistd.h>
#include "FuzzCheck.h"

#include "plugin/PluginProcessor.h"
#include "presets/StateChunk.h"
#include "presets/UserPresetFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
// One processor for the whole run, over a private configuration folder that
// holds a few user presets, so restores can name them and no real user's
// file is read.
struct Fixture
{
    Fixture()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-fuzz-state-" + juce::String ((int) ::getpid()), {}, false);
        home.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

        std::vector<ostrel::KDV7Preset> users (2);
        users[0].name = "Funk Wah"; // shares a factory name
        users[1].name = "Mine";
        users[1].speed = 9.0f;
        for (auto& u : users)
            u.isFactory = false;
        ostrel::UserPresetFile::write (ostrel::UserPresetFile::getDefaultFile(), users);

        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<OstrelKDV7Processor>();
    }

    ~Fixture()
    {
        processor.reset();
        framework.reset();
        home.deleteRecursively();
    }

    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<OstrelKDV7Processor> processor;
};

struct Snapshot
{
    std::vector<float> values;
    int presetIndex;

    bool operator== (const Snapshot& other) const { return values == other.values && presetIndex == other.presetIndex; }
};

Snapshot snapshot (OstrelKDV7Processor& p)
{
    Snapshot s { {}, p.getPresetManager().getCurrentPresetIndex() };
    for (auto* param : p.getParameters())
        s.values.push_back (param->getValue());
    return s;
}

void requireLegal (OstrelKDV7Processor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        OSTREL_FUZZ_REQUIRE (ranged != nullptr);
        const float plain = ranged->convertFrom0to1 (ranged->getValue());
        const auto& range = ranged->getNormalisableRange();
        OSTREL_FUZZ_REQUIRE (std::isfinite (plain) && plain >= range.start && plain <= range.end);
    }

    const auto& cache = p.getParameterCache();
    for (float v : { cache.speed.load(), cache.range.load(), cache.resonance.load(), cache.depth.load(),
                     cache.sensitivity.load(), cache.attack.load(), cache.mix.load(), cache.cabinetRate.load(),
                     cache.cabinetMicSpacing.load(), cache.cabinetMicAngle.load(), cache.outputGain.load() })
        OSTREL_FUZZ_REQUIRE (std::isfinite (v));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Fixture fixture;
    auto& p = *fixture.processor;
    const int sizeInBytes = (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max());

    const auto before = snapshot (p);
    const bool accepted = ostrel::StateChunk::read (data, sizeInBytes) != nullptr;
    p.setStateInformation (data, sizeInBytes);
    const auto after = snapshot (p);

    if (! accepted)
        OSTREL_FUZZ_REQUIRE (after == before);

    requireLegal (p);
    OSTREL_FUZZ_REQUIRE (after.presetIndex == before.presetIndex
                         || (after.presetIndex >= 0 && after.presetIndex < p.getPresetManager().getNumPresets()));

    // What the plug-in saves now, it accepts, and it restores the same values.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    OSTREL_FUZZ_REQUIRE (ostrel::StateChunk::read (saved.getData(), (int) saved.getSize()) != nullptr);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    OSTREL_FUZZ_REQUIRE (snapshot (p).values == after.values);
    return 0;
}

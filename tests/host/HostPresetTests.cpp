// The factory presets in the hosts' own preset menus: every VST3 preset file
// and every LV2 preset of the bundle, loaded through the format's host path,
// gives the factory values and the sound of the same preset loaded as the
// render tool loads it (`wendle-render --preset NAME`).

#include "HostRender.h"
#include "HostRig.h"
#include "HostedState.h"
#include "presets/FactoryPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <set>

using namespace ostrel;
using namespace ostrel::hosttest;

namespace
{
const KDV7Preset* factoryPreset (const std::vector<KDV7Preset>& bank, const juce::String& name)
{
    for (const auto& p : bank)
        if (p.name == name)
            return &p;
    return nullptr;
}

juce::String presetNameIn (const juce::MemoryBlock& chunk)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->getStringAttribute ("currentPresetName") : juce::String();
}

// Sample/Hold and the Random waveform draw from generators seeded per
// instance, so two instances never render such a preset alike.
bool rendersAlikeInEveryInstance (const KDV7Preset& p)
{
    return p.mode != 1 && p.lfoWaveform != 4;
}

std::vector<float> renderFromStart (juce::AudioPluginInstance& inst)
{
    inst.prepareToPlay (rate, block);
    long long t = 0;
    auto out = render (inst, t, 24);
    inst.releaseResources();
    return out;
}

// Checks one instance that has just loaded a preset through its format's own
// path against a reference instance loaded as the render tool loads the
// preset named in its state. Returns that name.
juce::String checkAgainstTheRenderTool (HostedPlugin& loaded, HostedPlugin& reference,
                                        const std::vector<KDV7Preset>& bank, int& renders)
{
    const auto chunk = HostedState::take (loaded);
    const auto name = presetNameIn (chunk);
    const auto* preset = factoryPreset (bank, name);
    EXPECT_NE (preset, nullptr) << "the loaded state names '" << name << "', no factory preset";
    if (preset == nullptr)
        return name;

    const auto values = valuesIn (chunk);
    KDV7Preset::forEachParameter (*preset, [&] (const char* id, auto field)
    {
        EXPECT_NEAR (values[(size_t) HostedPlugin::tableIndexOf (id)], (float) field, tolerance ((float) field)) << id;
    });

    juce::String error;
    EXPECT_TRUE (HostedState::load (reference, HostedState::chunkFor (*preset), error)) << error;
    EXPECT_EQ (HostedState::take (reference), chunk) << "the state differs from the preset loaded by name";

    if (rendersAlikeInEveryInstance (*preset))
    {
        EXPECT_EQ (renderFromStart (loaded.instance()), renderFromStart (reference.instance())) << "not bit for bit";
        ++renders;
    }
    return name;
}

// A preset file handed to a hosted VST3 as a host's preset menu hands it: the
// file checked for this plug-in's class, its state given to the component and
// the controller.
bool loadVst3PresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
{
    struct Loader : juce::ExtensionsVisitor
    {
        explicit Loader (const juce::MemoryBlock& f) : data (f) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool loaded = false;
    } loader (file);
    instance.getExtensions (loader);
    return loader.loaded;
}

std::set<juce::String> factoryNames (const std::vector<KDV7Preset>& bank)
{
    std::set<juce::String> names;
    for (const auto& p : bank)
        names.insert (p.name);
    return names;
}
} // namespace

TEST (HostPresets, EveryVst3PresetFileRestoresItsFactoryPresetAndSound)
{
    const auto bank = FactoryPresets::createBank();
    const auto files = juce::File (OSTREL_VST3_PRESETS_DIR).getChildFile ("Ostrel/Ostrel Wendle")
                           .findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_EQ (files.size(), (int) bank.size());

    auto loaded = loadPlugin();
    auto reference = loadPlugin();
    ASSERT_NE (loaded, nullptr);
    ASSERT_NE (reference, nullptr);

    std::set<juce::String> names;
    int renders = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_TRUE (loadVst3PresetFile (loaded->instance(), data));

        const auto name = checkAgainstTheRenderTool (*loaded, *reference, bank, renders);
        // Hosts label the preset by its file name: the preset's own, "/" written as "-".
        EXPECT_EQ (file.getFileNameWithoutExtension(), name.replaceCharacter ('/', '-'));
        names.insert (name);
    }
    EXPECT_EQ (names, factoryNames (bank)) << "each file restores another factory preset, and every one has its file";
    EXPECT_GE (renders, 25) << "most presets render alike in every instance";
}

TEST (HostPresets, EveryLv2PresetRestoresItsFactoryPresetAndSound)
{
    const auto bank = FactoryPresets::createBank();
    auto loaded = loadLv2Plugin();
    auto reference = loadLv2Plugin();
    ASSERT_NE (loaded, nullptr);
    ASSERT_NE (reference, nullptr);

    // The host lists the bundle's presets as programs: the framework's
    // "Default" and the factory bank.
    auto& inst = loaded->instance();
    ASSERT_EQ (inst.getNumPrograms(), (int) bank.size() + 1);

    std::set<juce::String> names;
    int renders = 0, defaults = 0;
    for (int i = 0; i < inst.getNumPrograms(); ++i)
    {
        const auto label = inst.getProgramName (i);
        SCOPED_TRACE (label);
        if (label == "Default")
        {
            ++defaults;
            continue;
        }
        // The host's path: the preset's state read by lilv and restored through
        // the plug-in's state interface.
        inst.setCurrentProgram (i);
        const auto name = checkAgainstTheRenderTool (*loaded, *reference, bank, renders);
        EXPECT_EQ (label, name);
        names.insert (name);
    }
    EXPECT_EQ (defaults, 1);
    EXPECT_EQ (names, factoryNames (bank));
    EXPECT_GE (renders, 25);
}

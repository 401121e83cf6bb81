// The built VST3 as a host meets it: the factory's records read straight from
// the module, then the instance through JUCE's hosting code.

#include "HostModule.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>

using namespace ostrel::hosttest;
using namespace Steinberg;

namespace
{
using Bytes = ClassBytes;

// Copies the 16 raw bytes of a class id into the comparable array type, so two ids can be checked
// with one equality instead of a byte loop.
Bytes toBytes (const TUID tuid)
{
    Bytes b {};
    std::memcpy (b.data(), tuid, 16);
    return b;
}

// The framework adds a class of its own for hosts that migrate sessions; it is
// not one of the plug-in's classes.
bool isFrameworkCompatibilityClass (const PClassInfo2& info)
{
    // Matched by category string alone, since the category is the only field the skipped class is
    // known to carry.
    return std::strcmp (info.category, "Plugin Compatibility Class") == 0;
}
} // namespace

TEST (HostFactory, FactoryAndClassRecordsCarryTheIdentity)
{
    Module module;
    // A null handle means the shared object did not load, and dlerror then names the reason in the
    // failure message.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (module.factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Ostrel");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Only the unicode flag may be set; any other factory flag makes the equality fail.
    EXPECT_EQ (info.flags, (int32) PFactoryInfo::kUnicode);

    // The second factory interface is needed because only it reports the per-class version, SDK
    // string and sub-categories checked below.
    auto* factory2 = module.query<IPluginFactory2> (IPluginFactory2_iid);
    ASSERT_NE (factory2, nullptr);

    const Bytes componentId  = componentClassId;
    const Bytes controllerId = controllerClassId;

    int audioClasses = 0, controllerClasses = 0;
    // Every class except the skipped compatibility one must be either the audio module or the
    // controller, each with the identity fields below; anything else fails the test.
    for (int32 i = 0; i < factory2->countClasses(); ++i)
    {
        PClassInfo2 c {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), kResultOk);
        if (isFrameworkCompatibilityClass (c))
            continue;

        SCOPED_TRACE (c.category);
        EXPECT_STREQ (c.name, "Ostrel Wendle");
        EXPECT_STREQ (c.vendor, "Ostrel");
        EXPECT_STREQ (c.version, "1.4.0");
        EXPECT_STREQ (c.subCategories, "Fx");
        // The string of the SDK the bundle was built with, in the SDK's own form.
        EXPECT_STREQ (c.sdkVersion, kVstVersionString);
        EXPECT_EQ (c.cardinality, (int32) PClassInfo::kManyInstances);
        // Zero flags: neither class claims any special class flag.
        EXPECT_EQ (c.classFlags, 0u);

        if (std::strcmp (c.category, "Audio Module Class") == 0)
        {
            ++audioClasses;
            // The audio class must carry the component id the rest of the tests create instances
            // with.
            EXPECT_EQ (toBytes (c.cid), componentId);
        }
        else if (std::strcmp (c.category, "Component Controller Class") == 0)
        {
            ++controllerClasses;
            EXPECT_EQ (toBytes (c.cid), controllerId);
        }
        else
        {
            ADD_FAILURE() << "unexpected class category " << c.category;
        }
    }
    // Exactly one of each: a duplicated or missing class record fails here even if every record
    // seen was well formed.
    EXPECT_EQ (audioClasses, 1);
    EXPECT_EQ (controllerClasses, 1);
    // Releases the reference the interface query handed out, so the module can be unloaded cleanly
    // when it goes out of scope.
    factory2->release();
}

TEST (HostFactory, ComponentAnswersTheProcessorInterface)
{
    Module module;
    ASSERT_NE (module.factory, nullptr);

    const Bytes componentId = componentClassId;
    // Two interface ids built from byte lists: the component must answer the first and refuse the
    // second.
    const Bytes processorIid = classId ({ 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01 });
    const Bytes unrelated = classId ({ 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x02 });

    void* obj = nullptr;
    // The factory takes the class id as its 16 raw bytes, hence the cast of the array's storage to
    // the string type.
    ASSERT_EQ (module.factory->createInstance (reinterpret_cast<FIDString> (componentId.data()),
                                               Vst::IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<Vst::IComponent*> (obj);
    ASSERT_NE (component, nullptr);

    TUID iid;
    std::memcpy (iid, processorIid.data(), 16);
    void* answered = nullptr;
    // A successful query hands back an added reference, which is released below so the component's
    // count stays balanced.
    EXPECT_EQ (component->queryInterface (iid, &answered), kResultOk);
    EXPECT_NE (answered, nullptr);
    if (answered != nullptr)
        static_cast<FUnknown*> (answered)->release();

    std::memcpy (iid, unrelated.data(), 16);
    answered = nullptr;
    // A refused query must not return success; its output pointer is not inspected.
    EXPECT_NE (component->queryInterface (iid, &answered), kResultOk);

    // Drops the reference from createInstance; after this the component may be destroyed.
    component->release();
}

TEST (HostInstance, TwentyParametersInOrderThenTheHostBypass)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    EXPECT_EQ (inst.getName(), "Ostrel Wendle");

    const auto& params = inst.getParameters();
    // The host wrapper adds its own bypass after the plug-in's parameters, so the list is one
    // longer than the table.
    ASSERT_EQ (params.size(), ostrel::numParameters + 1);
    for (int i = 0; i < ostrel::numParameters; ++i)
    {
        // Index order must match table order, since hosts address parameters by position.
        EXPECT_EQ (params[i]->getName (64), juce::String (ostrel::parameterTable[i].name)) << i;
        EXPECT_NE (plugin->parameter (ostrel::parameterTable[i].id), nullptr);
        // Every default survives the trip through the host's normalised value.
        EXPECT_NEAR (plugin->getPlain (ostrel::parameterTable[i].id), ostrel::parameterTable[i].defaultValue,
                     1.0e-3f * std::max (1.0f, ostrel::parameterTable[i].maximum))
            << ostrel::parameterTable[i].id;
    }
    EXPECT_EQ (params[ostrel::numParameters]->getName (64), "Bypass");
    // The appended parameter must be the very object the host uses as bypass, not just one with
    // the same name.
    EXPECT_EQ (inst.getBypassParameter(), params[ostrel::numParameters]);
}

TEST (HostInstance, AcceptsMonoOrStereoInWithStereoOutOnly)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    ASSERT_EQ (inst.getBusCount (true), 2);
    // The second input bus is the key input; it must start disabled so a plain insert sees only
    // the main bus.
    EXPECT_EQ (inst.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (inst.getBus (true, 1)->isEnabled()) << "off until a host routes a key";

    using Set = juce::AudioChannelSet;
    struct Case { Set in, key, out; bool supported; };
    // Output must be stereo; main input may be mono or stereo; the key may be off, mono or stereo,
    // and any other key layout is refused.
    const Case cases[] = {
        { Set::stereo(), Set::disabled(), Set::stereo(), true },
        { Set::mono(),   Set::disabled(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(),   Set::stereo(), true },
        { Set::mono(),   Set::stereo(),   Set::stereo(), true },
        { Set::stereo(), Set::mono(),     Set::stereo(), true },
        { Set::mono(),   Set::mono(),     Set::stereo(), true },
        { Set::stereo(), Set::disabled(), Set::mono(),   false },
        { Set::mono(),   Set::disabled(), Set::mono(),   false },
        { Set::stereo(), Set::stereo(),   Set::mono(),   false },
        { Set::stereo(), Set::createLCR(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (inst.setBusesLayout (layout), c.supported)
            << c.in.getDescription() << " + key " << c.key.getDescription() << " -> " << c.out.getDescription();
    }
    // Refused layouts leave the last accepted one in force, so the output is still two channels
    // after the final failing case.
    EXPECT_EQ (inst.getTotalNumOutputChannels(), 2);
}

TEST (HostInstance, ProgramsAndMidiAsAHostSeesThem)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    EXPECT_FALSE (inst.acceptsMidi());
    EXPECT_FALSE (inst.producesMidi());
    EXPECT_TRUE (inst.hasEditor());
    // At most one program: the plug-in exposes no program list of its own to the host.
    EXPECT_LE (inst.getNumPrograms(), 1);
}

TEST (HostInstance, ProcessesAudioAndAutomationReachesTheEngine)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto plugin = loadPlugin (rate, block);
    ASSERT_NE (plugin, nullptr);
    auto& inst = plugin->instance();
    // The instance is prepared here once and released at the end; render relies on it being
    // prepared.
    inst.prepareToPlay (rate, block);

    // A loud 110 Hz saw: plenty of highs for the filter to take away.
    auto render = [&] (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        double phase = 0.0, energy = 0.0;
        bool finite = true;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                // Phase runs 0 to 1, so the saw spans -0.5 to 0.5; at 48 kHz the step is
                // 110/48000, about 0.0023 per sample.
                const float s = (float) (0.5 * (2.0 * phase - 1.0));
                phase += 110.0 / rate;
                // Wraps the phase back into 0..1 without resetting it, so the saw stays continuous
                // across blocks.
                phase -= std::floor (phase);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            inst.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    finite = finite && std::isfinite (v);
                    // Only the second half of the blocks counts, so any settling at the start is
                    // left out: 200 blocks give the last 100, 25600 samples per channel.
                    if (b >= blocks / 2)
                        energy += (double) v * v;
                }
        }
        EXPECT_TRUE (finite);
        return energy;
    };

    const double open = render (200);
    // The unprocessed output must carry real energy, or the silencing check below would prove
    // nothing.
    EXPECT_GT (open, 1.0);

    // Full output silences it: the host's parameter reaches the output stage.
    ASSERT_TRUE (plugin->setPlain ("output", 0.0f));
    const double silenced = render (200);
    // A millionth of the open energy is the bound, so the output stage must take the level down by
    // about 60 dB or more.
    EXPECT_LT (silenced, open * 1.0e-6);
    inst.releaseResources();
}

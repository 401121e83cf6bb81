// The parameters as the module's own edit controller describes them to a host,
// component and controller connected the way a host connects them.

#include "HostModule.h"

#include "plugin/ParameterIds.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <set>

using namespace ostrel::hosttest;
using namespace Steinberg;

namespace
{
juce::String fromString128 (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

const ostrel::ParamSpec* specNamed (const juce::String& title)
{
    for (const auto& spec : ostrel::parameterTable)
        if (title == spec.name)
            return &spec;
    return nullptr;
}

template <typename Interface>
Interface* queried (FUnknown* object, const TUID iid)
{
    void* obj = nullptr;
    return object != nullptr && object->queryInterface (iid, &obj) == kResultOk ? static_cast<Interface*> (obj) : nullptr;
}
} // namespace

// A choice must reach the host as a list of its entries' names; a continuous
// parameter, or an on/off one (one step already makes it a switch), must not.
TEST (HostController, ChoicesAreListsOfTheirNamesAndNothingElseIs)
{
    Module module;
    ASSERT_NE (module.factory, nullptr) << dlerror();

    auto* component  = module.create<Vst::IComponent> (componentClassId, Vst::IComponent::iid);
    auto* controller = module.create<Vst::IEditController> (controllerClassId, Vst::IEditController::iid);
    ASSERT_NE (component, nullptr);
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (component->initialize (nullptr), kResultOk);
    ASSERT_EQ (controller->initialize (nullptr), kResultOk);

    auto* componentPoint  = queried<Vst::IConnectionPoint> (component, Vst::IConnectionPoint::iid);
    auto* controllerPoint = queried<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint::iid);
    ASSERT_NE (componentPoint, nullptr);
    ASSERT_NE (controllerPoint, nullptr);
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    std::set<juce::String> seen;
    int lists = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller->getParameterInfo (i, info), kResultOk);
        const auto title = fromString128 (info.title);
        SCOPED_TRACE (title);

        const auto* spec = specNamed (title);
        ASSERT_NE (spec, nullptr) << "a parameter the table does not know";
        seen.insert (title);

        const bool isList = (info.flags & Vst::ParameterInfo::kIsList) != 0;
        if (spec->kind != ostrel::ParamKind::Choice)
        {
            EXPECT_FALSE (isList);
            continue;
        }

        ++lists;
        EXPECT_TRUE (isList);
        ASSERT_EQ (info.stepCount, spec->numChoices - 1);
        // Hosts show the panel's chip label for each entry, and a typed label reads back to its step.
        std::set<juce::String> labels;
        for (int step = 0; step <= info.stepCount; ++step)
        {
            const double value = (double) step / info.stepCount;
            Vst::String128 text {};
            ASSERT_EQ (controller->getParamStringByValue (info.id, value, text), kResultOk);
            const auto label = fromString128 (text);
            EXPECT_FALSE (label.isEmpty() || label.containsOnly ("0123456789.-")) << "step " << step << ": " << label;
            labels.insert (label);

            Vst::String128 typed {};
            label.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (typed), sizeof (typed));
            Vst::ParamValue back = -1.0;
            ASSERT_EQ (controller->getParamValueByString (info.id, typed, back), kResultOk) << label;
            EXPECT_NEAR (back, value, 1.0e-6) << "step " << step << ": " << label;
        }
        EXPECT_EQ ((int) labels.size(), spec->numChoices) << "two entries share a label";
    }

    EXPECT_EQ ((int) seen.size(), ostrel::numParameters);
    // Mode, sync, type, waveform, quality, cabinet, voicing and the envelope key.
    EXPECT_EQ (lists, 8);

    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    component->terminate();
    controller->release();
    component->release();
}

// The parameters' text as a host gets it through the plug-in's controller
// (value to string and string to value), checked against the table the page
// test also reads, so a host's lanes say what the panel says.

#include "HostRig.h"

#include <cmath>

using namespace ostrel::hosttest;

namespace
{
juce::var loadTable()
{
    const auto file = juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("parameter-text.json");
    auto table = juce::JSON::parse (file.loadFileAsString());
    EXPECT_TRUE (table["show"].isArray() && table["read"].isArray()) << "unreadable " << file.getFullPathName();
    return table;
}
} // namespace

TEST (HostParameterText, ControllerShowsAndReadsThePanelsWords)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto table = loadTable();

    for (const auto& e : *table["show"].getArray())
    {
        // Ties and boundaries need the exact value, which a normalised float cannot carry.
        if (e.hasProperty ("edge"))
            continue;
        const auto id = e["id"].toString();
        const int index = HostedPlugin::tableIndexOf (id);
        auto* param = plugin->parameter (id);
        ASSERT_TRUE (index >= 0 && param != nullptr) << id;
        ASSERT_TRUE (plugin->setPlain ("mode", e.hasProperty ("mode") ? (float) (int) e["mode"] : 0.0f));

        const float normalised = HostedPlugin::toNormalised (index, (float) (double) e["value"]);
        EXPECT_EQ (param->getText (normalised, 1024), e["text"].toString()) << id << " " << (double) e["value"];
    }

}

TEST (HostParameterText, TypedTextMeansWhatThePanelsValueEntryMeans)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto table = loadTable();
    ASSERT_TRUE (table["type"].isArray());

    for (const auto& e : *table["type"].getArray())
    {
        const auto id = e["id"].toString();
        const int index = HostedPlugin::tableIndexOf (id);
        auto* param = plugin->parameter (id);
        ASSERT_TRUE (index >= 0 && param != nullptr) << id;
        SCOPED_TRACE (id + " \"" + e["text"].toString() + "\"");

        // The values in force pick the readout's unit, as they do on the panel.
        ASSERT_TRUE (plugin->setPlain ("mode", 0.0f));
        for (const auto& before : e["before"].getDynamicObject()->getProperties())
            ASSERT_TRUE (plugin->setPlain (before.name.toString(), (float) (double) before.value));
        const float held = plugin->getPlain (id);

        // As a host does it: text to a normalised value, set it, and show it.
        const float normalised = param->getValueForText (e["text"].toString());
        param->setValueNotifyingHost (normalised);
        const double want = e["value"].isVoid() ? (double) held : (double) e["value"];
        const double tolerance = 1.0e-4 * std::max (1.0, std::abs (want)) + 0.5 * ostrel::parameterTable[index].interval;
        EXPECT_NEAR (plugin->getPlain (id), want, tolerance);
        EXPECT_EQ (param->getText (param->getValue(), 1024), e["shows"].toString());
    }
}

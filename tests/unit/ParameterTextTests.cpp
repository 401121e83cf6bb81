// Parameter values as text: the panel's words out, the panel's reading back,
// checked against the table the page test also reads, and through the
// processor's own parameters as a host sees them.

#include <gtest/gtest.h>

#include "plugin/ParameterText.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace
{
juce::var loadTable()
{
    const auto file = juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("parameter-text.json");
    auto table = juce::JSON::parse (file.loadFileAsString());
    EXPECT_TRUE (table["show"].isArray() && table["read"].isArray()) << "unreadable " << file.getFullPathName();
    return table;
}

std::string idOf (const juce::var& e) { return e["id"].toString().toStdString(); }
int modeOf (const juce::var& e) { return e.hasProperty ("mode") ? (int) e["mode"] : 0; }

bool near (double a, double b) { return std::abs (a - b) <= 1e-5 * std::max (1.0, std::abs (b)); }
} // namespace

TEST (ParameterText, RoundsLikeThePageAndNeverShowsMinusZero)
{
    // Ties go away from zero on the exact binary value, where printf would go to even.
    const struct { double v; int n; const char* text; } cases[] = {
        { 0.125, 2, "0.13" }, { -1.25, 1, "-1.3" }, { 0.5, 0, "1" }, { 2.5, 0, "3" },
        { 9.995, 2, "9.99" }, { 99.95, 1, "100.0" }, { 123456.5, 0, "123457" },
        { -0.04, 1, "0.0" }, { 1e-7, 3, "0.000" }, { 0.0, 1, "0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ostrel::ParameterText::fixed (c.v, c.n), c.text) << c.v << " to " << c.n;
}

TEST (ParameterText, ShowsAndReadsTheSharedTable)
{
    const auto table = loadTable();

    for (const auto& e : *table["show"].getArray())
        EXPECT_EQ (ostrel::ParameterText::toText (idOf (e), (float) (double) e["value"], modeOf (e)), e["text"].toString())
            << idOf (e) << " " << (double) e["value"] << " mode " << modeOf (e);

    for (const auto& e : *table["read"].getArray())
    {
        const auto got = ostrel::ParameterText::fromText (idOf (e), e["text"].toString());
        if (e["value"].isVoid())
            EXPECT_FALSE (got.has_value()) << idOf (e) << " \"" << e["text"].toString() << "\" read as " << got.value_or (0.0f);
        else
            EXPECT_TRUE (got && near (*got, (double) e["value"]))
                << idOf (e) << " \"" << e["text"].toString() << "\" read as " << got.value_or (NAN) << ", want " << (double) e["value"];
    }
}

TEST (ParameterText, TypedTextReadsAsTheValueEntryReadsIt)
{
    const auto table = loadTable();
    ASSERT_TRUE (table["type"].isArray());
    for (const auto& e : *table["type"].getArray())
    {
        const auto id = idOf (e);
        const auto& before = e["before"];
        const int mode = before.hasProperty ("mode") ? (int) before["mode"] : 0;
        const float current = (float) (double) before[juce::Identifier (id.c_str())];
        const auto got = ostrel::ParameterText::fromTypedText (id, e["text"].toString(), current, mode);
        if (e["value"].isVoid())
            EXPECT_FALSE (got.has_value()) << id << " \"" << e["text"].toString() << "\" read as " << got.value_or (0.0f);
        else
            EXPECT_TRUE (got && near (*got, (double) e["value"]))
                << id << " \"" << e["text"].toString() << "\" read as " << got.value_or (NAN) << ", want " << (double) e["value"];
    }
}

TEST (ParameterText, ShownTextReadsBackToTheSameValueForEveryParameter)
{
    // Across each range: what is shown, typed back, gives a value that shows the same.
    for (const auto& p : ostrel::parameterTable)
        for (int mode = 0; mode < 3; ++mode)
            for (int k = 0; k <= 40; ++k)
            {
                const float v = p.kind == ostrel::ParamKind::Float
                                    ? p.minimum + (p.maximum - p.minimum) * std::pow (k / 40.0f, 2.0f)
                                    : std::round (p.minimum + (p.maximum - p.minimum) * (float) k / 40.0f);
                const auto text = ostrel::ParameterText::toText (p.id, v, mode);
                const auto back = ostrel::ParameterText::fromTypedText (p.id, text, v, mode);
                ASSERT_TRUE (back.has_value()) << p.id << " \"" << text << "\"";
                // The angle wraps: a full turn reads back as none.
                const bool fullTurn = std::string_view (p.id) == ostrel::ParamIds::cabinetMicAngle && v >= 360.0f;
                const auto again = ostrel::ParameterText::toText (p.id, *back, mode);
                // Where a readout changes its precision ("5.0 ms" below 5, "5 ms" above) the
                // same number may come back with fewer digits; number and unit must still agree.
                const auto digits = "0123456789.-";
                EXPECT_TRUE (fullTurn ? again == juce::String::fromUTF8 ("0.0\xc2\xb0")
                                      : (again == text
                                         || (again.retainCharacters (digits).getDoubleValue() == text.retainCharacters (digits).getDoubleValue()
                                             && again.removeCharacters (digits) == text.removeCharacters (digits))))
                    << p.id << " " << v << " mode " << mode << ": \"" << text << "\" came back as \"" << again << "\"";
            }
}

TEST (ParameterText, TheProcessorsParametersSpeakTheSameText)
{
    OstrelKDV7Processor processor;
    auto& apvts = processor.getValueTreeState();
    auto* speed = apvts.getParameter ("speed");
    auto* mode = apvts.getParameter ("mode");
    auto* range = apvts.getParameter ("range");
    auto* filterType = apvts.getParameter ("filterType");
    auto* bypass = apvts.getParameter ("bypass");
    auto* output = apvts.getParameter ("output");
    ASSERT_TRUE (speed && mode && range && filterType && bypass && output);

    // Host text for the stored values, as a host asks: normalised in, text out.
    EXPECT_EQ (range->getText (range->convertTo0to1 (1250.0f), 128), "1.25 kHz");
    EXPECT_EQ (output->getCurrentValueAsText(), "0.0 dB");
    EXPECT_EQ (output->getText (0.0f, 128), juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e dB"));
    EXPECT_EQ (filterType->getText (filterType->convertTo0to1 (3.0f), 128), "Notch");
    EXPECT_EQ (bypass->getText (1.0f, 128), "Bypassed");

    // The speed's text follows the mode in force, as the panel's does.
    const float speedAt = speed->convertTo0to1 (12.5f);
    EXPECT_EQ (speed->getText (speedAt, 128), "12.5 Hz");
    mode->setValueNotifyingHost (mode->convertTo0to1 (2.0f));
    EXPECT_EQ (speed->getText (speedAt, 128), "20 ms");
    EXPECT_NEAR (speed->convertFrom0to1 (speed->getValueForText ("20 ms")), 12.5f, 1e-3f);

    // Typed text, read with the panel's grammar.
    EXPECT_NEAR (range->convertFrom0to1 (range->getValueForText ("1.5 kHz")), 1500.0f, 0.05f);
    EXPECT_NEAR (output->convertFrom0to1 (output->getValueForText ("-inf")), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (filterType->convertFrom0to1 (filterType->getValueForText ("band pass")), 1.0f);
    EXPECT_EQ (bypass->getValueForText ("bypassed"), 1.0f);

    // Text with nothing to read leaves each value where it is, not at an end of its range.
    range->setValueNotifyingHost (range->convertTo0to1 (700.0f));
    filterType->setValueNotifyingHost (filterType->convertTo0to1 (2.0f));
    EXPECT_NEAR (range->convertFrom0to1 (range->getValueForText ("loud")), 700.0f, 0.05f);
    EXPECT_FLOAT_EQ (filterType->convertFrom0to1 (filterType->getValueForText ("Allpass")), 2.0f);
    EXPECT_EQ (bypass->getValueForText ("maybe"), 0.0f);
}

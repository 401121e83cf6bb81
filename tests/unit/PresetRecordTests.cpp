// The preset record: reading it from a property tree, and the parameter
// signature a restored host state uses to find its preset again.

#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

#include <clocale>
#include <functional>
#include <cmath>
#include <locale>
#include <sstream>

using ostrel::KDV7Preset;

namespace
{
// The record's value for a property key, as a number (parameter fields and isFactory).
double fieldOf (const KDV7Preset& record, const juce::String& key)
{
    // isFactory is a bool and not one of the parameter fields, so it is reported here as 1 or 0.
    if (key == "isFactory")
        return record.isFactory ? 1.0 : 0.0;

    // Starting from NaN means an unknown key never matches an expected value, because
    // EXPECT_DOUBLE_EQ fails on NaN.
    double found = std::nan ("");
    // The lambda is generic because field types differ between parameters. Each field is widened
    // to double for the comparison.
    KDV7Preset::forEachParameter (record, [&] (const char* id, auto field)
    {
        if (key == id)
            found = (double) field;
    });
    return found;
}

// A German decimal comma for both the C library and the C++ streams, as a
// host might set it, restored afterwards.
struct ScopedGermanNumbers
{
    // Comma as the decimal point, dot as the thousands separator, grouping every three digits. It
    // is installed into the global C++ locale over the classic one.
    struct CommaPunct : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    // std::locale::global returns the locale it replaces, which is kept so the destructor can put
    // it back.
    ScopedGermanNumbers()
        : previousCpp (std::locale::global (std::locale (std::locale::classic(), new CommaPunct)))
    {
        // The nullptr query returns the current C locale's name. It is copied into a string
        // because later setlocale calls may overwrite the returned buffer.
        previousC = std::setlocale (LC_ALL, nullptr);
        // The first of these spellings that is installed wins. If none is installed, the C locale
        // stays as it was and cHasComma remains false.
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" })
            if (std::setlocale (LC_ALL, name) != nullptr)
                break;
        cHasComma = std::localeconv()->decimal_point[0] == ',';
    }

    ~ScopedGermanNumbers()
    {
        std::setlocale (LC_ALL, previousC.c_str());
        std::locale::global (previousCpp);
    }

    std::locale previousCpp;
    std::string previousC;
    bool cHasComma = false;
};
} // namespace

// Fixed texts and hashes pin down the signature. Any change to field order, number formatting or
// the hash makes a row fail.
TEST (PresetRecord, WorkedSignatureExamples)
{
    const auto bank = ostrel::FactoryPresets::createBank();

    struct Row { const char* what; KDV7Preset record; const char* text; const char* signature; };
    const Row rows[] = {
        { "defaults", KDV7Preset(), "0.1.500.0.707.100.0.0.0.2.6.1.5.50.2.0.0.0.6.8.180.0.0", "d2da9c1f1aa087d6" },
        { "factory 1", bank[0], "0.2.800.3.80.0.0.0.2.6.1.5.50.2.0.0.0.6.8.180.0.0", "3a836c7a4e4a2d58" },
        { "factory 2", bank[1], nullptr, "cf9bb9c66e5a4c5f" },
    };

    for (const auto& r : rows)
    {
        // The second factory record has no text in its row, so only its hash is checked.
        if (r.text != nullptr)
            EXPECT_EQ (KDV7Preset::buildSignatureText (r.record), r.text) << r.what;
        EXPECT_EQ (KDV7Preset::computeParameterSignature (r.record), r.signature) << r.what;
    }
}

TEST (PresetRecord, NumbersAreWrittenAsTheClassicStreamWritesThemInAnyLocale)
{
    // Float literals are widened to double, so 0.707f holds 0.70700001716... The classic stream's
    // six significant digits still print it as "0.707". Values such as 1234567.0 need more than
    // six digits and switch to exponent form.
    const double values[] = { 1.0, 0.707f, 500.0, 6.8f, 0.05f, 1234567.0, 123456.0, 0.0001, 0.00001234,
                              -2.5, 0.0, 3000.0f, 1.0e-7, 15.0f, 0.3f, 1.0e300 };

    // Expected texts from a classic-locale stream, taken before the locale changes.
    std::vector<std::string> expected;
    // The expected texts are taken under the classic locale before ScopedGermanNumbers changes
    // anything.
    for (double v : values)
    {
        std::ostringstream s;
        s.imbue (std::locale::classic());
        s << v;
        expected.push_back (s.str());
    }

    EXPECT_EQ (expected[0], "1");
    EXPECT_EQ (expected[1], "0.707");
    EXPECT_EQ (expected[5], "1.23457e+06");
    EXPECT_EQ (expected[8], "1.234e-05");

    // Its destructor at the end of the test restores both the C and the C++ locale.
    const ScopedGermanNumbers german;
    {
        // A new stream takes the global locale, so "0,5" shows that the German numbers are really
        // in force.
        std::ostringstream probe;
        probe << 0.5;
        ASSERT_EQ (probe.str(), "0,5") << "the stream locale did not change, so this test would prove nothing";
    }
    // Attaches to the test result whether the C library also switched to a comma. That part
    // depends on which locales the machine has installed.
    RecordProperty ("C library locale with decimal comma", german.cHasComma ? "yes" : "not installed");

    // The formatter must give the classic texts under both changed locales.
    for (size_t i = 0; i < std::size (values); ++i)
        EXPECT_EQ (KDV7Preset::formatSignatureNumber (values[i]).toStdString(), expected[i]) << values[i];

    // The same default-record hash as in WorkedSignatureExamples, now computed under the German
    // locale.
    EXPECT_EQ (KDV7Preset::computeParameterSignature (KDV7Preset()), "d2da9c1f1aa087d6");
}

TEST (PresetRecord, SignatureHashIsFnv1a64InLowercaseHex)
{
    // Reference values of 64-bit FNV-1a.
    EXPECT_EQ (KDV7Preset::hashToHex ("", 0), "cbf29ce484222325");
    // Lengths are passed in bytes alongside the text.
    EXPECT_EQ (KDV7Preset::hashToHex ("a", 1), "af63dc4c8601ec8c");
    EXPECT_EQ (KDV7Preset::hashToHex ("foobar", 6), "85944171f73967e8");
}

TEST (PresetRecord, SignatureDependsOnTheTwentyParameterValuesOnly)
{
    const KDV7Preset base;
    const auto signature = KDV7Preset::computeParameterSignature (base);

    struct Change { const char* what; std::function<void (KDV7Preset&)> apply; bool changes; };
    // Six significant digits decide whether a change counts. 1.0000001f prints as "1", the same as
    // 1.0, while 1.00001f prints as "1.00001". Name, description, category, author and the factory
    // flag are not part of the signature.
    const Change changes[] = {
        { "name", [] (KDV7Preset& p) { p.name = "Renamed"; }, false },
        { "description", [] (KDV7Preset& p) { p.description = "Other words"; }, false },
        { "category, author, factory flag", [] (KDV7Preset& p) { p.category = "User"; p.author = "User"; p.isFactory = false; }, false },
        { "speed beyond the sixth digit", [] (KDV7Preset& p) { p.speed = 1.0000001f; }, false },
        { "bypass", [] (KDV7Preset& p) { p.bypass = true; }, true },
        { "quality", [] (KDV7Preset& p) { p.quality = 3; }, true },
        { "mic angle", [] (KDV7Preset& p) { p.cabinetMicAngle = 90.0f; }, true },
        { "speed in the sixth digit", [] (KDV7Preset& p) { p.speed = 1.00001f; }, true },
    };

    for (const auto& c : changes)
    {
        // A fresh copy for every row, so changes do not add up across rows.
        auto changed = base;
        c.apply (changed);
        EXPECT_EQ (KDV7Preset::computeParameterSignature (changed) != signature, c.changes) << c.what;
    }
}

TEST (PresetRecord, ReadingFromATreeSuppliesDefaultsAndForcesValuesIntoRange)
{
    {
        // An empty tree gives the default texts. Its signature text equals the default record's,
        // so every parameter field fell back to its default.
        const auto empty = KDV7Preset::fromValueTree (juce::ValueTree ("Preset"));
        EXPECT_EQ (empty.name, "Untitled");
        EXPECT_EQ (empty.category, "User");
        EXPECT_EQ (empty.description, "");
        EXPECT_EQ (empty.author, "");
        EXPECT_FALSE (empty.isFactory);
        EXPECT_EQ (KDV7Preset::buildSignatureText (empty), KDV7Preset::buildSignatureText (KDV7Preset()));
    }

    // Properties arrive as text, as they do from XML.
    struct Row { const char* key; const char* text; double expected; };
    // Worked cases: integer choices are clamped, so quality 7 reads 5 and -2 reads 0, and mode
    // "1.9" reads 1. The mic angle wraps around 360: -90 reads 270, 725 reads 5 and 360 reads 0.
    // Unreadable text gives a fixed value per field, as with speed "abc" at 0.05 and "nan" at 1.0.
    // Float literals in the expected column widen to double just as the float fields do, so
    // EXPECT_DOUBLE_EQ compares them exactly.
    const Row rows[] = {
        { "quality", "7", 5 },        { "quality", "-2", 0 },          { "quality", "99999999999999", 5 },
        { "tempoSync", "-3", 0 },     { "tempoSync", "7", 7 },         { "mode", "1.9", 1 },
        { "mode", "3", 2 },           { "filterType", "12", 4 },       { "lfoWaveform", "-1", 0 },
        { "cabinet", "9", 2 },        { "otaModel", "5", 1 },          { "otaModel", "-1", 0 },
        { "cabinetMicAngle", "-90", 270 }, { "cabinetMicAngle", "725", 5 }, { "cabinetMicAngle", "360", 0 },
        { "cabinetMicAngle", "inf", 0 },   { "cabinetMicSpacing", "-4", 0 }, { "cabinetMicSpacing", "400", 180 },
        { "speed", "100", 15 },       { "speed", "abc", 0.05f },       { "speed", "  2.5 ", 2.5 },
        { "speed", "nan", 1.0 },      { "speed", "1e999", 15 },        { "speed", "-inf", 0.05f },
        { "range", "1e4294967298", 3000 },   { "mix", "5e-4294967297", 0 }, // exponents past the int range
        { "quality", "+3", 0 },       { "mode", "  1 ", 1 },
        { "range", "20", 80 },        { "range", "800.0", 800 },       { "resonance", "0", 0.5 },
        { "mix", "-5", 0 },           { "mix", "1e3", 100 },           { "depth", "9", 4 },
        { "sensitivity", "0.2", 1 },  { "attack", "70", 50 },          { "output", "150", 100 },
        { "cabinetRate", "0.01", 0.1f },
        { "bypass", "1", 1 },         { "bypass", "2", 1 },            { "bypass", "TRUE", 1 },
        { "cabinet2mic", "yes", 1 },  { "cabinet2mic", "no", 0 },      { "cabinet2mic", "0.9", 0 },
        { "isFactory", "1", 1 },      { "isFactory", "true", 1 },      { "isFactory", "Yes", 1 },
        { "isFactory", "0", 0 },      { "isFactory", "", 0 },          { "isFactory", "no", 0 },
    };

    for (const auto& r : rows)
    {
        // A tree with only this one property, so every other field takes its default.
        juce::ValueTree tree ("Preset");
        tree.setProperty (r.key, juce::String (r.text), nullptr);
        const auto record = KDV7Preset::fromValueTree (tree);
        EXPECT_DOUBLE_EQ (fieldOf (record, r.key), r.expected) << r.key << " = \"" << r.text << "\"";
    }
}

TEST (PresetRecord, TextsAreStoredAsRead)
{
    juce::ValueTree tree ("Preset");
    // Non-ASCII UTF-8, double quotes and markup characters. The record must hold the name exactly
    // as read.
    const auto name = juce::String::fromUTF8 ("Warm \xe2\x80\x94 \"quoted\" <&>");
    tree.setProperty ("name", name, nullptr);
    // A category that is present but empty.
    tree.setProperty ("category", "", nullptr);
    tree.setProperty ("author", "Someone", nullptr);

    const auto record = KDV7Preset::fromValueTree (tree);
    EXPECT_EQ (record.name, name);
    EXPECT_EQ (record.category, "") << "a present but empty category is not replaced by the default";
    EXPECT_EQ (record.author, "Someone");
}

// The forty-one factory presets: order, categories, exact records and texts.

#include "PresetTestSupport.h"

#include "presets/FactoryPresets.h"

#include <set>

using ostrel::KDV7Preset;

namespace
{
// The bank is built once, on the first call, in a function-local static. Every test after that
// reads the same container by reference instead of creating the presets again for each check.
const auto& bank()
{
    static const auto presets = ostrel::FactoryPresets::createBank();
    return presets;
}

// Reads the literal's bytes as UTF-8, so the escaped multi-byte sequences in the description rows
// become single characters in the juce::String they are compared with.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (FactoryBank, FortyOneNamesInOrderWithContiguousCategories)
{
    const char* names[] = {
        "Classic Auto-Wah", "Slow Evolve", "Fast Sweep", "Funk Wah", "Bass Filter", "Underwater", "Sine Tremolo",
        "Square Stutter", "Sawtooth Wobble", "Bell Resonance", "Phase Notch", "Vocal Wah", "Sub Sweep",
        "Random Bleeps", "Synth Bubbles", "Robot Voice", "Slow Random", "R2D2 Chatter", "Atmospheric Random",
        "Mu-Tron Classic", "Funky Bass Env", "Vocal Talk Box", "Reactive Wah", "Soft Touch", "Aggressive Bite",
        "Synth Pluck", "Drum Animator", "Quarter Note Sweep", "Eighth Note S/H", "Half Bar Wobble",
        "16th Note Stutter", "Slow Leslie Chorale", "Fast Leslie Tremolo", "Rotary Bass", "Stereo Funk",
        "Cathedral Sweep", "Wide Stereo Filter", "Vintage Smooth Wah", "Mellow Bass Smooth", "Soft Pad Filter",
        "Warm Synth Filter",
    };
    // Both the name table and the published count must be 41. Adding or removing a preset means
    // updating the names, the spans and numPresets together.
    ASSERT_EQ (bank().size(), std::size (names));
    ASSERT_EQ (ostrel::FactoryPresets::numPresets, 41);

    // first and last are zero-based and inclusive. The failure message adds one, so index 12 ("Sub
    // Sweep") is reported as #13.
    struct Span { const char* category; size_t first, last; };
    // The spans run from 0 to 40 without a gap: 13 Filter, 6 Sample/Hold, 8 Envelope, 4 Tempo
    // Sync, 6 Cabinet and 4 Smooth Tone, which totals 41.
    const Span spans[] = { { "Filter", 0, 12 }, { "Sample/Hold", 13, 18 }, { "Envelope", 19, 26 },
                           { "Tempo Sync", 27, 30 }, { "Cabinet", 31, 36 }, { "Smooth Tone", 37, 40 } };

    for (const auto& s : spans)
        for (size_t i = s.first; i <= s.last; ++i)
            EXPECT_EQ (bank()[i].category, s.category) << "#" << i + 1;

    // Sets drop duplicates, so a final size of 41 shows that no two presets share a name and no
    // two share a parameter signature.
    std::set<juce::String> uniqueNames, uniqueSignatures;
    for (size_t i = 0; i < bank().size(); ++i)
    {
        const auto& p = bank()[i];
        EXPECT_EQ (p.name, names[i]) << "#" << i + 1;
        EXPECT_TRUE (p.isFactory);
        EXPECT_EQ (p.author, "Ostrel");
        EXPECT_FALSE (p.bypass);
        EXPECT_EQ (p.quality, 2);
        EXPECT_EQ (p.cabinetMicSpacing, 180.0f);
        EXPECT_EQ (p.cabinetMicAngle, 0.0f);
        EXPECT_TRUE (p.description.isNotEmpty());
        uniqueNames.insert (p.name);
        uniqueSignatures.insert (KDV7Preset::computeParameterSignature (p));
    }

    EXPECT_EQ (uniqueNames.size(), 41u);
    EXPECT_EQ (uniqueSignatures.size(), 41u) << "every factory preset must be found again by its values";
}

TEST (FactoryBank, SelectedRecordsExactly)
{
    // Parameter fields in signature order: mode, speed, range, resonance, mix, tempoSync, filterType,
    // bypass, depth, sensitivity, attack, output, quality, lfoWaveform, cabinet, cabinet2mic,
    // cabinetRate, cabinetMicSpacing, cabinetMicAngle, otaModel.
    struct Row { size_t number; std::vector<double> fields; };
    // Rows use one-based preset numbers and are looked up at number - 1. Fields are compared as
    // doubles, so literals such as 6.8f and 0.4f are float values widened to double. They match
    // only if parameterFields widens the stored float the same way.
    const Row rows[] = {
        { 1,  { 0, 2, 800, 3, 80, 0, 0, 0, 2, 6, 1.5, 50, 2, 0, 0, 0, 6.8f, 180, 0, 0 } },
        { 11, { 0, 0.4f, 800, 1.5, 75, 0, 3, 0, 2.5, 6, 1.5, 52, 2, 0, 0, 0, 6.8f, 180, 0, 0 } },
        { 21, { 2, 1, 250, 3.5, 85, 0, 0, 0, 3, 8, 0.8f, 55, 2, 0, 0, 0, 6.8f, 180, 0, 0 } },
        { 29, { 1, 4, 900, 4.5, 85, 6, 0, 0, 2, 6, 1.5, 50, 2, 0, 0, 0, 6.8f, 180, 0, 0 } },
        { 30, { 0, 2, 500, 3, 85, 4, 0, 0, 2.5, 6, 1.5, 52, 2, 3, 0, 0, 6.8f, 180, 0, 0 } },
        { 32, { 0, 0.5, 600, 2, 85, 0, 0, 0, 2, 6, 1.5, 48, 2, 0, 1, 0, 0.8f, 180, 0, 0 } },
        { 35, { 0, 3, 700, 4, 85, 0, 0, 0, 2, 6, 1.5, 48, 2, 0, 2, 1, 6.8f, 180, 0, 0 } },
        { 36, { 0, 0.2f, 400, 3.5, 85, 0, 0, 0, 3, 6, 1.5, 50, 2, 1, 1, 0, 0.8f, 180, 0, 0 } },
        { 41, { 0, 1, 1000, 4, 70, 0, 4, 0, 2, 6, 1.5, 45, 2, 0, 0, 0, 6.8f, 180, 0, 1 } },
    };

    for (const auto& r : rows)
        EXPECT_EQ (ostrel::test::parameterFields (bank()[r.number - 1]), r.fields) << "#" << r.number;

    // Preset #2 (index 1) pins the signature text itself, so a change in how signatures are
    // computed fails here even when every record still matches.
    EXPECT_EQ (KDV7Preset::computeParameterSignature (bank()[1]), "cf9bb9c66e5a4c5f");
}

TEST (FactoryBank, DescriptionsAreExactUtf8)
{
    struct Row { size_t number; const char* description; };
    // Numbers are one-based and need not be in order; #3 comes after #12.
    const Row rows[] = {
        { 1, "Iconic 1970s LP filter sweep \xe2\x80\x94 the signature KDV-7 voice. Plug a clavinet or rhythm guitar in and it's done." },
        { 11, "Notch filter swept by a slow Triangle LFO \xe2\x80\x94 single-stage phaser-style frequency notch carved out of the source. Parallel mix lets the dry signal carry while the notch dips through." },
        { 12, "Bandpass at 1 kHz with moderate Q \xe2\x80\x94 hands-free \"wah\" pedal voice for guitar leads." },
        { 3, "Energetic 5 Hz LP modulation for synth leads and percussive rhythm parts." },
        { 29, "S/H stepped voltages locked to eighth notes \xe2\x80\x94 rhythmic random accents in the host's pocket." },
        { 41, "Smooth OTA + Peak filter at 1 kHz \xe2\x80\x94 pitched resonant accent with the softer Smooth saturation." },
    };

    for (const auto& r : rows)
    {
        const auto& text = bank()[r.number - 1].description;
        // Compares the decoded characters, which catches a wrong or missing character.
        EXPECT_EQ (text, utf8 (r.description)) << "#" << r.number;
        // Compares the UTF-8 bytes after converting back, so stored text that differs from the
        // literal's exact byte sequence also fails.
        EXPECT_EQ (text.toStdString(), std::string (r.description)) << "#" << r.number << " bytes";
    }

    // The dash in every description that has one is the em dash, never a hyphen stand-in.
    for (const auto& p : bank())
        EXPECT_FALSE (p.description.contains (" - ") || p.description.contains ("--")) << p.name;
}

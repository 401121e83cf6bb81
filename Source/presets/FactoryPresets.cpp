/*
 * Builds the factory bank from a fixed table of rows. Each row gives the name, category,
 * description and per-sound parameter values. createBank copies them into KDV7Preset records in
 * table order, then sets the fields that every factory preset shares. The table is sized by
 * numPresets, so a table with more rows than that fails to compile. Nothing here range-checks the
 * values; they are stored exactly as written in the rows.
 */
#include "FactoryPresets.h"

namespace ostrel
{
namespace
{
    // One row per preset; fields shared by the whole bank are set in createBank.
    struct Row
    {
        // These are plain UTF-8 C strings that point at literals. createBank turns them into
        // juce::String, so the row itself never owns text.
        const char* name;
        const char* category;
        const char* description;
        // This integer selector is copied unchanged. The Filter and Cabinet rows use 0,
        // Sample/Hold rows use 1 and Envelope rows use 2, and the Tempo Sync rows use 0 or 1.
        int mode;
        // Aggregate initialisation fills fields in declaration order, so a row's fourth to seventh
        // values are speed, range, resonance and mix. For example, the first row gives speed 2.0,
        // range 800, resonance 3.0 and mix 80. Moving a field here without reordering every row
        // would silently shift those values into the wrong fields.
        float speed, range, resonance, mix;
        // tempoSync is nonzero only in the Tempo Sync rows, which use 4 to 7. filterType and
        // lfoWaveform are small integer choices copied exactly as written.
        int tempoSync, filterType, lfoWaveform;
        // Most rows share depth 2.0, sensitivity 6.0 and attack 1.5. Only the Envelope rows vary
        // sensitivity and attack, for example "Funky Bass Env" with 8.0 and 0.8.
        float depth, sensitivity, attack, output;
        // This is 0 in every row outside the Cabinet category, which uses 1 and 2.
        int cabinet;
        // True only in "Stereo Funk" and "Wide Stereo Filter".
        bool cabinet2mic;
        // Copied even when cabinet is 0. Most rows carry 6.8; "Slow Leslie Chorale" and "Cathedral
        // Sweep" use 0.8.
        float cabinetRate;
        // The last value of each row. It is 1 only in the Smooth Tone rows and 0 everywhere else.
        int otaModel;
    };

    // Texts are UTF-8 (the descriptions use em dashes).
    const Row rows[FactoryPresets::numPresets] = {
        { "Classic Auto-Wah", "Filter",
          "Iconic 1970s LP filter sweep — the signature KDV-7 voice. Plug a clavinet or rhythm guitar in and it's done.",
          0, 2.0f, 800.0f, 3.0f, 80.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Slow Evolve", "Filter",
          "Gentle 0.3 Hz LP sweep — pads, sustained chords, drone material that benefits from quiet evolution.",
          0, 0.3f, 500.0f, 2.0f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 55.0f, 0, false, 6.8f, 0 },
        { "Fast Sweep", "Filter",
          "Energetic 5 Hz LP modulation for synth leads and percussive rhythm parts.",
          0, 5.0f, 850.0f, 3.5f, 80.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Funk Wah", "Filter",
          "Tight Q 4.5 LP at the funk-wah pocket — guitar / bass material tracks tightly to the LFO snap.",
          0, 3.0f, 700.0f, 4.5f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Bass Filter", "Filter",
          "Low-range LP at 200 Hz with parallel mix — bass animation that keeps the fundamental clear.",
          0, 1.0f, 200.0f, 2.5f, 70.0f, 0, 0, 0, 1.5f, 6.0f, 1.5f, 58.0f, 0, false, 6.8f, 0 },
        { "Underwater", "Filter",
          "Slow, dark, deep — Q 5 LP at 300 Hz for ambient bass beds and cinematic backing.",
          0, 0.5f, 300.0f, 5.0f, 80.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 58.0f, 0, false, 6.8f, 0 },
        { "Sine Tremolo", "Filter",
          "Sine-wave LFO at 6 Hz with shallow depth — smooth amplitude-tremolo character through the LP filter.",
          0, 6.0f, 1500.0f, 1.5f, 85.0f, 0, 0, 1, 1.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Square Stutter", "Filter",
          "Square-wave LFO chops the cutoff between two values — staccato stutter on sustained material.",
          0, 4.0f, 800.0f, 2.5f, 80.0f, 0, 0, 2, 2.0f, 6.0f, 1.5f, 55.0f, 0, false, 6.8f, 0 },
        { "Sawtooth Wobble", "Filter",
          "Sawtooth LFO + bandpass at 2 Hz — DnB-style wobble bass voice straight off the bat.",
          0, 2.0f, 600.0f, 3.0f, 85.0f, 0, 1, 3, 2.5f, 6.0f, 1.5f, 52.0f, 0, false, 6.8f, 0 },
        { "Bell Resonance", "Filter",
          "Peak filter at high Q with parallel mix — pitched, bell-like resonant accents on percussion or pads.",
          0, 1.0f, 1200.0f, 5.5f, 65.0f, 0, 4, 0, 1.5f, 6.0f, 1.5f, 45.0f, 0, false, 6.8f, 0 },
        { "Phase Notch", "Filter",
          "Notch filter swept by a slow Triangle LFO — single-stage phaser-style frequency notch carved out of the source. Parallel mix lets the dry signal carry while the notch dips through.",
          0, 0.4f, 800.0f, 1.5f, 75.0f, 0, 3, 0, 2.5f, 6.0f, 1.5f, 52.0f, 0, false, 6.8f, 0 },
        { "Vocal Wah", "Filter",
          "Bandpass at 1 kHz with moderate Q — hands-free \"wah\" pedal voice for guitar leads.",
          0, 1.5f, 1000.0f, 4.0f, 80.0f, 0, 1, 0, 2.0f, 6.0f, 1.5f, 52.0f, 0, false, 6.8f, 0 },
        { "Sub Sweep", "Filter",
          "Very deep LP at 150 Hz with slow LFO — sub-bass animation for synth pads and 808 layers.",
          0, 0.6f, 150.0f, 3.0f, 70.0f, 0, 0, 0, 1.5f, 6.0f, 1.5f, 60.0f, 0, false, 6.8f, 0 },
        { "Random Bleeps", "Sample/Hold",
          "Classic stepped-random S/H — Varnholt territory. Sustained synth leads turn into vintage computer chatter.",
          1, 4.0f, 800.0f, 4.5f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Synth Bubbles", "Sample/Hold",
          "Faster S/H rate with Q 5.5 — bubbly stepped accents on lead synths.",
          1, 8.0f, 900.0f, 5.5f, 80.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 48.0f, 0, false, 6.8f, 0 },
        { "Robot Voice", "Sample/Hold",
          "Bandpass + high Q + 6 Hz S/H — formant-shifted vocal-like random filtering.",
          1, 6.0f, 800.0f, 6.0f, 85.0f, 0, 1, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Slow Random", "Sample/Hold",
          "1 Hz S/H with moderate Q — slow, evolving random filter changes for ambient soundbeds.",
          1, 1.0f, 600.0f, 3.0f, 80.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 55.0f, 0, false, 6.8f, 0 },
        { "R2D2 Chatter", "Sample/Hold",
          "Very fast 12 Hz S/H + bandpass with deep 3-octave range — sci-fi droid chatter.",
          1, 12.0f, 1200.0f, 6.0f, 80.0f, 0, 1, 0, 3.0f, 6.0f, 1.5f, 48.0f, 0, false, 6.8f, 0 },
        { "Atmospheric Random", "Sample/Hold",
          "0.5 Hz S/H + 400 Hz LP with parallel mix — slow, dark, ambient stepped texture.",
          1, 0.5f, 400.0f, 4.0f, 70.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 58.0f, 0, false, 6.8f, 0 },
        { "Mu-Tron Classic", "Envelope",
          "Input dynamics drive the cutoff — gentle Mu-Tron III auto-wah character on rhythm guitar and bass.",
          2, 1.0f, 600.0f, 3.0f, 85.0f, 0, 0, 0, 2.5f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Funky Bass Env", "Envelope",
          "Fast 0.8 ms attack + high sensitivity + LP at 250 Hz — pluck-reactive funk bass voice.",
          2, 1.0f, 250.0f, 3.5f, 85.0f, 0, 0, 0, 3.0f, 8.0f, 0.8f, 55.0f, 0, false, 6.8f, 0 },
        { "Vocal Talk Box", "Envelope",
          "Bandpass at 1 kHz + envelope-driven cutoff — hands-free talk-box voice on guitar leads.",
          2, 1.0f, 1000.0f, 5.0f, 80.0f, 0, 1, 0, 2.0f, 5.0f, 1.0f, 50.0f, 0, false, 6.8f, 0 },
        { "Reactive Wah", "Envelope",
          "Slow 8 ms attack + lower sensitivity — gentle, musical wah that breathes with the source.",
          2, 1.0f, 800.0f, 4.0f, 85.0f, 0, 0, 0, 2.0f, 4.0f, 8.0f, 50.0f, 0, false, 6.8f, 0 },
        { "Soft Touch", "Envelope",
          "15 ms attack + low sensitivity + parallel mix — very gentle envelope movement on pads or sustained synths.",
          2, 1.0f, 700.0f, 2.0f, 70.0f, 0, 0, 0, 1.5f, 3.0f, 15.0f, 52.0f, 0, false, 6.8f, 0 },
        { "Aggressive Bite", "Envelope",
          "Highpass + 0.5 ms attack + high sensitivity — sharp transient emphasis on percussive material.",
          2, 1.0f, 800.0f, 5.0f, 85.0f, 0, 2, 0, 3.0f, 10.0f, 0.5f, 45.0f, 0, false, 6.8f, 0 },
        { "Synth Pluck", "Envelope",
          "Bandpass + 1 ms attack — pluck-style envelope that emphasises the attack of synth notes.",
          2, 1.0f, 1500.0f, 4.5f, 80.0f, 0, 1, 0, 2.5f, 7.0f, 1.0f, 50.0f, 0, false, 6.8f, 0 },
        { "Drum Animator", "Envelope",
          "Bandpass + 0.5 ms attack + high sensitivity — beat-reactive filter on drum loops and percussion buses.",
          2, 1.0f, 1200.0f, 3.5f, 80.0f, 0, 1, 0, 2.0f, 9.0f, 0.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Quarter Note Sweep", "Tempo Sync",
          "Filter LP locked to host quarter notes — the LFO sits in the groove without manual tempo tweaking.",
          0, 2.0f, 700.0f, 3.5f, 85.0f, 5, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Eighth Note S/H", "Tempo Sync",
          "S/H stepped voltages locked to eighth notes — rhythmic random accents in the host's pocket.",
          1, 4.0f, 900.0f, 4.5f, 85.0f, 6, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 0 },
        { "Half Bar Wobble", "Tempo Sync",
          "Sawtooth LFO synced to half bars — slow rising-tone wobble for build-ups and drops.",
          0, 2.0f, 500.0f, 3.0f, 85.0f, 4, 0, 3, 2.5f, 6.0f, 1.5f, 52.0f, 0, false, 6.8f, 0 },
        { "16th Note Stutter", "Tempo Sync",
          "S/H + bandpass at 1/16 — high-rate rhythmic stutter for vocal chops and percussion fills.",
          1, 4.0f, 1000.0f, 5.0f, 80.0f, 7, 1, 0, 2.0f, 6.0f, 1.5f, 48.0f, 0, false, 6.8f, 0 },
        { "Slow Leslie Chorale", "Cabinet",
          "Slow 0.8 Hz rotor + Subtle cabinet — chorale Leslie character on top of an LP filter sweep.",
          0, 0.5f, 600.0f, 2.0f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 48.0f, 1, false, 0.8f, 0 },
        { "Fast Leslie Tremolo", "Cabinet",
          "6.8 Hz rotor + Full cabinet — fast horn tremolo voice with doppler pitch shimmer.",
          0, 1.0f, 700.0f, 2.5f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 48.0f, 2, false, 6.8f, 0 },
        { "Rotary Bass", "Cabinet",
          "Subtle cabinet on a low LP at 250 Hz — adds rotor breath without losing the bass fundamental.",
          0, 0.5f, 250.0f, 2.0f, 80.0f, 0, 0, 0, 1.5f, 6.0f, 1.5f, 55.0f, 1, false, 6.8f, 0 },
        { "Stereo Funk", "Cabinet",
          "Funk-wah LP + Full cabinet + 2-mic stereo offset — wide rotary funk pocket on stereo material.",
          0, 3.0f, 700.0f, 4.0f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 48.0f, 2, true, 6.8f, 0 },
        { "Cathedral Sweep", "Cabinet",
          "0.2 Hz Sine LFO + Subtle cabinet at slow rotor — vast, churchy, slow ambient evolution.",
          0, 0.2f, 400.0f, 3.5f, 85.0f, 0, 0, 1, 3.0f, 6.0f, 1.5f, 50.0f, 1, false, 0.8f, 0 },
        { "Wide Stereo Filter", "Cabinet",
          "Filter LP + Subtle cabinet + 2-mic — adds stereo width and rotor character to mono sources.",
          0, 1.0f, 600.0f, 3.0f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 1, true, 6.8f, 0 },
        { "Vintage Smooth Wah", "Smooth Tone",
          "Classic LP wah voiced with the Smooth OTA model — softer top-end character than Authentic on hot input levels.",
          0, 2.0f, 800.0f, 3.0f, 85.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 50.0f, 0, false, 6.8f, 1 },
        { "Mellow Bass Smooth", "Smooth Tone",
          "Smooth OTA + low LP at 250 Hz + parallel mix — warm, mellow bass animation without aggressive saturation.",
          0, 0.8f, 250.0f, 2.5f, 70.0f, 0, 0, 0, 2.0f, 6.0f, 1.5f, 58.0f, 0, false, 6.8f, 1 },
        { "Soft Pad Filter", "Smooth Tone",
          "Smooth OTA + bandpass + slow 0.3 Hz sweep — gentle pad filter with vintage warmth.",
          0, 0.3f, 600.0f, 4.0f, 80.0f, 0, 1, 0, 2.0f, 6.0f, 1.5f, 52.0f, 0, false, 6.8f, 1 },
        { "Warm Synth Filter", "Smooth Tone",
          "Smooth OTA + Peak filter at 1 kHz — pitched resonant accent with the softer Smooth saturation.",
          0, 1.0f, 1000.0f, 4.0f, 70.0f, 0, 4, 0, 2.0f, 6.0f, 1.5f, 45.0f, 0, false, 6.8f, 1 },
    };
} // namespace

// Each call returns a new vector built from the table, so one caller's edits to its bank never
// reach another caller's bank.
std::vector<KDV7Preset> FactoryPresets::createBank()
{
    std::vector<KDV7Preset> bank;
    // Reserving numPresets avoids regrowth. The loop pushes exactly one record per row, so the
    // bank holds numPresets entries in the same order as the table.
    bank.reserve ((size_t) numPresets);

    for (const auto& r : rows)
    {
        KDV7Preset p;
        // CharPointer_UTF8 makes the multi-byte characters in the texts, such as the em dashes,
        // decode as UTF-8 instead of being read as single-byte characters.
        p.name        = juce::String (juce::CharPointer_UTF8 (r.name));
        p.category    = juce::String (juce::CharPointer_UTF8 (r.category));
        p.description = juce::String (juce::CharPointer_UTF8 (r.description));
        // Every row value goes across unchanged. Unlike KDV7Preset::fromValueTree, no field is
        // limited to its parameter's range here, so the table alone decides what loads.
        p.mode        = r.mode;
        p.speed       = r.speed;
        p.range       = r.range;
        p.resonance   = r.resonance;
        p.mix         = r.mix;
        p.tempoSync   = r.tempoSync;
        p.filterType  = r.filterType;
        p.lfoWaveform = r.lfoWaveform;
        p.depth       = r.depth;
        p.sensitivity = r.sensitivity;
        p.attack      = r.attack;
        p.output      = r.output;
        p.cabinet     = r.cabinet;
        p.cabinet2mic = r.cabinet2mic;
        p.cabinetRate = r.cabinetRate;
        p.otaModel    = r.otaModel;

        // These fields have no column in the table, so every factory preset gets the same values.
        // isFactory marks the record as built in, bypass is off and quality is 2. Both cabinet
        // microphone placement values are fixed, whatever cabinet the row chooses.
        p.isFactory         = true;
        p.author            = "Ostrel";
        p.bypass            = false;
        p.quality           = 2;
        p.cabinetMicSpacing = 180.0f;
        p.cabinetMicAngle   = 0.0f;
        bank.push_back (std::move (p));
    }

    // The bank is returned by value, built fresh from the table on each call.
    return bank;
}

} // namespace ostrel

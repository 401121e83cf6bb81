// Fuzz target: the user preset file as a disk may hold it. Whatever the bytes,
// reading neither crashes nor hangs, only a readable file yields presets, every
// value lies in its legal range, and what was read is written and read back
// unchanged.

#include "FuzzCheck.h"

#include "presets/UserPresetFile.h"

#include <cmath>
#include <cstdint>

using ostrel::KDV7Preset;
using ostrel::UserPresetFile;

namespace
{
// Both bounds are inclusive and non-finite values fail. A speed of 15.0 passes and 15.01 does not.
bool within (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; }
bool within (int v, int lo, int hi)       { return v >= lo && v <= hi; }

// Each field of a preset as read must lie in its range, whatever the file held.
void requireLegal (const KDV7Preset& p)
{
    OSTREL_FUZZ_REQUIRE (within (p.mode, 0, 2));
    OSTREL_FUZZ_REQUIRE (within (p.speed, 0.05f, 15.0f));
    OSTREL_FUZZ_REQUIRE (within (p.range, 80.0f, 3000.0f));
    OSTREL_FUZZ_REQUIRE (within (p.resonance, 0.5f, 10.0f));
    OSTREL_FUZZ_REQUIRE (within (p.mix, 0.0f, 100.0f));
    OSTREL_FUZZ_REQUIRE (within (p.tempoSync, 0, 7));
    OSTREL_FUZZ_REQUIRE (within (p.filterType, 0, 4));
    OSTREL_FUZZ_REQUIRE (within (p.depth, 0.5f, 4.0f));
    OSTREL_FUZZ_REQUIRE (within (p.sensitivity, 1.0f, 12.0f));
    OSTREL_FUZZ_REQUIRE (within (p.attack, 0.5f, 50.0f));
    OSTREL_FUZZ_REQUIRE (within (p.output, 0.0f, 100.0f));
    OSTREL_FUZZ_REQUIRE (within (p.quality, 0, 5));
    OSTREL_FUZZ_REQUIRE (within (p.lfoWaveform, 0, 4));
    OSTREL_FUZZ_REQUIRE (within (p.cabinet, 0, 2));
    OSTREL_FUZZ_REQUIRE (within (p.cabinetRate, 0.1f, 10.0f));
    OSTREL_FUZZ_REQUIRE (within (p.cabinetMicSpacing, 0.0f, 180.0f));
    OSTREL_FUZZ_REQUIRE (within (p.cabinetMicAngle, 0.0f, 360.0f));
    OSTREL_FUZZ_REQUIRE (within (p.otaModel, 0, 1));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto contents = UserPresetFile::parse (data, size);
    // Any status other than loaded must come with no presets at all.
    if (contents.status != UserPresetFile::Status::loaded)
        OSTREL_FUZZ_REQUIRE (contents.presets.empty());

    for (const auto& p : contents.presets)
        requireLegal (p);

    // The presets read are serialised to XML in memory and parsed again. The result must load.
    juce::MemoryOutputStream written;
    UserPresetFile::createXml (contents.presets)->writeTo (written);
    const auto again = UserPresetFile::parse (written.getData(), written.getDataSize());
    OSTREL_FUZZ_REQUIRE (again.status == UserPresetFile::Status::loaded);

    // n indexes the re-read presets separately, because factory presets are not written. For
    // example, reading [factory A, user B, user C] gives back B and C, so n steps 0 then 1 and
    // ends at 2.
    size_t n = 0;
    for (const auto& p : contents.presets)
    {
        if (p.isFactory)
            continue; // never written back

        OSTREL_FUZZ_REQUIRE (n < again.presets.size());
        const auto& q = again.presets[n++];
        OSTREL_FUZZ_REQUIRE (q.name == p.name);
        OSTREL_FUZZ_REQUIRE (q.category == p.category);
        OSTREL_FUZZ_REQUIRE (q.description == p.description);
        OSTREL_FUZZ_REQUIRE (q.author == p.author);
        OSTREL_FUZZ_REQUIRE (! q.isFactory);
        // Every parameter field is compared exactly as a double, in the order forEachParameter
        // visits them.
        OSTREL_FUZZ_REQUIRE (ostrel::fuzz::parameterFields (q) == ostrel::fuzz::parameterFields (p));
    }
    // Nothing beyond the user presets appears after the round trip.
    OSTREL_FUZZ_REQUIRE (n == again.presets.size());
    return 0;
}

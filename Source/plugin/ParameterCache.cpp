/*
 * Turns single parameter updates into engine-unit fields of the cache, then gathers those fields
 * into one WendleSettings per block. store matches the ID and limits floats to the table's range.
 * It also converts the mix from percent, the output from control position to linear gain, and the
 * mic angle into 0..360. toSettings copies the fields and replaces a synced rate with one derived
 * from the host tempo. Each Range entry binds its ID when compiling, so a misspelt ID fails the
 * build.
 */
#include "ParameterCache.h"

#include "ParameterIds.h"
#include "dsp/KDV7Filter.h"

#include <cmath>

using namespace ostrel;

namespace
{
    // The parameter table's ranges, bound when compiling.
    namespace Range
    {
        constexpr auto& speed             = parameterSpec (ParamIds::speed);
        constexpr auto& range             = parameterSpec (ParamIds::range);
        constexpr auto& resonance         = parameterSpec (ParamIds::resonance);
        constexpr auto& depth             = parameterSpec (ParamIds::depth);
        constexpr auto& sensitivity       = parameterSpec (ParamIds::sensitivity);
        constexpr auto& attack            = parameterSpec (ParamIds::attack);
        constexpr auto& mix               = parameterSpec (ParamIds::mix);
        constexpr auto& lfoWaveform       = parameterSpec (ParamIds::lfoWaveform);
        constexpr auto& quality           = parameterSpec (ParamIds::quality);
        constexpr auto& cabinet           = parameterSpec (ParamIds::cabinet);
        constexpr auto& cabinetRate       = parameterSpec (ParamIds::cabinetRate);
        constexpr auto& cabinetMicSpacing = parameterSpec (ParamIds::cabinetMicSpacing);
        constexpr auto& output            = parameterSpec (ParamIds::output);
    }

    constexpr bool sameFloat (float a, float b) noexcept { return ! (a < b) && ! (b < a); }
    // Fails the build if the table's resonance bounds and the filter's Q limits ever differ, so
    // the limit store applies and the filter's own clamp cannot disagree.
    static_assert (sameFloat (Range::resonance.minimum, KDV7Filter::minResonance) && sameFloat (Range::resonance.maximum, KDV7Filter::maxResonance),
                   "the filter clamps Q to the parameter's range");
}

void ParameterCache::store (const juce::String& id, float v) noexcept
{
    // Called on the audio thread for automation: compare, convert, one store.
    // Choice values come snapped to their choices, so mode, tempo sync and
    // filter type need no limit of their own.
    if (id == ParamIds::bypass)                 bypass = v > 0.5f;
    else if (id == ParamIds::mode)              mode = (int) v;
    else if (id == ParamIds::speed)             speed = limitToRange (v, Range::speed);
    else if (id == ParamIds::range)             range = limitToRange (v, Range::range);
    else if (id == ParamIds::resonance)         resonance = limitToRange (v, Range::resonance);
    else if (id == ParamIds::depth)             depth = limitToRange (v, Range::depth);
    else if (id == ParamIds::sensitivity)       sensitivity = limitToRange (v, Range::sensitivity);
    else if (id == ParamIds::attack)            attack = limitToRange (v, Range::attack);
    else if (id == ParamIds::mix)               mix = limitToRange (v, Range::mix) * 0.01f;
    else if (id == ParamIds::tempoSync)         tempoSync = (int) v;
    else if (id == ParamIds::filterType)        filterType = (int) v;
    else if (id == ParamIds::lfoWaveform)       lfoWaveform = limitToRange ((int) v, Range::lfoWaveform);
    else if (id == ParamIds::quality)           quality = limitToRange ((int) v, Range::quality);
    else if (id == ParamIds::cabinet)           cabinet = limitToRange ((int) v, Range::cabinet);
    else if (id == ParamIds::cabinet2mic)       cabinet2mic = v > 0.5f;
    else if (id == ParamIds::cabinetRate)       cabinetRate = limitToRange (v, Range::cabinetRate);
    else if (id == ParamIds::cabinetMicSpacing) cabinetMicSpacing = limitToRange (v, Range::cabinetMicSpacing);
    else if (id == ParamIds::cabinetMicAngle)
    {
        // fmod keeps the sign of v, so -30 stays -30 here and becomes 330 on the next line, while
        // 725 becomes 5.
        const float a = std::fmod (v, 360.0f);
        cabinetMicAngle = a < 0.0f ? a + 360.0f : a;
    }
    else if (id == ParamIds::otaModel)          otaModel = (int) v > 0 ? 1 : 0;
    else if (id == ParamIds::output)
    {
        // At most 100² × 0.0004 = 4 (+12 dB); 50 is unity.
        const float w = limitToRange (v, Range::output);
        // The square makes the control's travel roughly even in dB: 25 gives 0.25 (about -12 dB)
        // and 0 gives silence.
        outputGain = w * w * 0.0004f;
    }
    else if (id == ParamIds::envelopeKey)       sidechainKey = v > 0.5f;
}

// Each field is loaded on its own. A set made while this runs lands in this block or the next, and
// two fields may come from different moments.
WendleSettings ParameterCache::toSettings (std::optional<double> hostBpm) const noexcept
{
    WendleSettings s;
    s.bypass = bypass;
    s.quality = quality;

    auto& e = s.engine;
    e.mode = mode;
    e.filterType = filterType;
    e.waveform = lfoWaveform;
    e.otaModel = otaModel;
    e.mix = mix;
    // The free rate. It is replaced below when sync is on, the mode is not Envelope (2) and the
    // host reports a tempo. At 120 BPM and 1/4 (index 5, one quarter note), 2 beats per second
    // over 1 gives 2 Hz, and 4 Bars (16 quarters) gives 0.125 Hz. The result is held to the speed
    // range, so 1/16 at 240 BPM (16 Hz) becomes 15 Hz.
    e.rateHz = speed;
    // The envelope's speed control is its release, never synced.
    if (const int sync = tempoSync; sync > 0 && e.mode != 2 && hostBpm.has_value())
        e.rateHz = limitToRange ((float) ((*hostBpm / 60.0) / ParamChoices::beatsPerCycle[sync]), Range::speed);
    e.rangeHz = range;
    e.resonance = resonance;
    e.depth = depth;
    e.sensitivity = sensitivity;
    e.attackMs = attack;

    // The cabinet fields pass through unchanged; choice 0 leaves the cabinet out.
    auto& cab = s.cabinet;
    cab.choice = cabinet;
    cab.twoMics = cabinet2mic;
    cab.rotorHz = cabinetRate;
    cab.micSpacingDegrees = cabinetMicSpacing;
    cab.micAngleDegrees = cabinetMicAngle;

    // Already linear, squared and scaled when it was stored.
    s.outputGain = outputGain;
    s.sidechainKey = sidechainKey;
    return s;
}

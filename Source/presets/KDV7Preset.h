#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "../plugin/ParameterIds.h"

namespace ostrel
{

// One complete set of parameter values with its identity. Plain value type:
// copies are member-wise; float fields hold plain (unnormalised) values and
// choice fields hold the choice index. Absent values take the parameters' defaults.
struct KDV7Preset
{
    juce::String name;
    juce::String category;
    juce::String description;
    int   mode              = parameterDefault<int> (ParamIds::mode);
    float speed             = parameterDefault<float> (ParamIds::speed);
    float range             = parameterDefault<float> (ParamIds::range);
    float resonance         = parameterDefault<float> (ParamIds::resonance);
    float mix               = 100.0f; // a record without a mix is fully wet, unlike the parameter
    int   tempoSync         = parameterDefault<int> (ParamIds::tempoSync);
    int   filterType        = parameterDefault<int> (ParamIds::filterType);
    bool  bypass            = parameterDefault<bool> (ParamIds::bypass);
    float depth             = parameterDefault<float> (ParamIds::depth);
    float sensitivity       = parameterDefault<float> (ParamIds::sensitivity);
    float attack            = parameterDefault<float> (ParamIds::attack);
    float output            = parameterDefault<float> (ParamIds::output);
    int   quality           = parameterDefault<int> (ParamIds::quality);
    int   lfoWaveform       = parameterDefault<int> (ParamIds::lfoWaveform);
    int   cabinet           = parameterDefault<int> (ParamIds::cabinet);
    bool  cabinet2mic       = parameterDefault<bool> (ParamIds::cabinet2mic);
    float cabinetRate       = parameterDefault<float> (ParamIds::cabinetRate);
    int   otaModel          = parameterDefault<int> (ParamIds::otaModel);
    bool  isFactory         = true;
    juce::String author;
    float cabinetMicSpacing = parameterDefault<float> (ParamIds::cabinetMicSpacing);
    float cabinetMicAngle   = parameterDefault<float> (ParamIds::cabinetMicAngle);

    // Visits the twenty parameter fields in the fixed order in which records are
    // applied and signed: visit (parameterId, field), the field an int, float or
    // bool reference (const for a const record).
    template <typename Record, typename Visitor>
    static void forEachParameter (Record& r, Visitor&& visit)
    {
        visit (ParamIds::mode, r.mode);
        visit (ParamIds::speed, r.speed);
        visit (ParamIds::range, r.range);
        visit (ParamIds::resonance, r.resonance);
        visit (ParamIds::mix, r.mix);
        visit (ParamIds::tempoSync, r.tempoSync);
        visit (ParamIds::filterType, r.filterType);
        visit (ParamIds::bypass, r.bypass);
        visit (ParamIds::depth, r.depth);
        visit (ParamIds::sensitivity, r.sensitivity);
        visit (ParamIds::attack, r.attack);
        visit (ParamIds::output, r.output);
        visit (ParamIds::quality, r.quality);
        visit (ParamIds::lfoWaveform, r.lfoWaveform);
        visit (ParamIds::cabinet, r.cabinet);
        visit (ParamIds::cabinet2mic, r.cabinet2mic);
        visit (ParamIds::cabinetRate, r.cabinetRate);
        visit (ParamIds::cabinetMicSpacing, r.cabinetMicSpacing);
        visit (ParamIds::cabinetMicAngle, r.cabinetMicAngle);
        visit (ParamIds::otaModel, r.otaModel);
    }

    // Reads one record from a tree's properties (text from XML or typed
    // values), supplying defaults for absent ones and forcing every value
    // into its legal range. The tree's type is not examined.
    static KDV7Preset fromValueTree (const juce::ValueTree& tree);

    // The twenty parameter values joined by "." in a fixed order; the
    // signature is the FNV-1a 64 hash of this text.
    static juce::String buildSignatureText (const KDV7Preset& preset);
    static juce::String computeParameterSignature (const KDV7Preset& preset);

    // An integer property the way records read them: the leading decimal
    // integer of a text, saturated to the int range.
    static int readIntProperty (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);

    // Six significant digits, exactly as a default stream in the classic
    // locale writes a double, whatever locale the host has set.
    static juce::String formatSignatureNumber (double value);

    // FNV-1a 64 over the bytes, as lowercase hex without leading zeros.
    static juce::String hashToHex (const char* utf8, size_t numBytes);
};

} // namespace ostrel

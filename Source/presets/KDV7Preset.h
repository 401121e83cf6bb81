#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{

// One complete set of parameter values with its identity. Plain value type:
// copies are member-wise; float fields hold plain (unnormalised) values and
// choice fields hold the choice index.
struct KDV7Preset
{
    juce::String name;
    juce::String category;
    juce::String description;
    int   mode              = 0;
    float speed             = 1.0f;
    float range             = 500.0f;
    float resonance         = 0.707f;
    float mix               = 100.0f;
    int   tempoSync         = 0;
    int   filterType        = 0;
    bool  bypass            = false;
    float depth             = 2.0f;
    float sensitivity       = 6.0f;
    float attack            = 1.5f;
    float output            = 50.0f;
    int   quality           = 2;
    int   lfoWaveform       = 0;
    int   cabinet           = 0;
    bool  cabinet2mic       = false;
    float cabinetRate       = 6.8f;
    int   otaModel          = 0;
    bool  isFactory         = true;
    juce::String author;
    float cabinetMicSpacing = 180.0f;
    float cabinetMicAngle   = 0.0f;

    // Visits the twenty parameter fields in the fixed order in which records are
    // applied and signed: visit (parameterId, field), the field an int, float or
    // bool reference (const for a const record).
    template <typename Record, typename Visitor>
    static void forEachParameter (Record& r, Visitor&& visit)
    {
        visit ("mode", r.mode);
        visit ("speed", r.speed);
        visit ("range", r.range);
        visit ("resonance", r.resonance);
        visit ("mix", r.mix);
        visit ("tempoSync", r.tempoSync);
        visit ("filterType", r.filterType);
        visit ("bypass", r.bypass);
        visit ("depth", r.depth);
        visit ("sensitivity", r.sensitivity);
        visit ("attack", r.attack);
        visit ("output", r.output);
        visit ("quality", r.quality);
        visit ("lfoWaveform", r.lfoWaveform);
        visit ("cabinet", r.cabinet);
        visit ("cabinet2mic", r.cabinet2mic);
        visit ("cabinetRate", r.cabinetRate);
        visit ("cabinetMicSpacing", r.cabinetMicSpacing);
        visit ("cabinetMicAngle", r.cabinetMicAngle);
        visit ("otaModel", r.otaModel);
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

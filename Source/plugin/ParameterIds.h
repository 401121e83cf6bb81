#pragma once

// The parameters as plain data: the processor builds its layout from this
// table, and the tools use it to map IDs onto hosted parameters without
// linking the plug-in's code. It is the one home of each parameter's range and
// default: the listener, the block loop and the preset record read them here.
// The first twenty are the sound; the envelope key after them is routing, like
// the host's track setup, so presets, undo and the A/B slots leave it out.

#include <string_view>
#include <type_traits>

namespace ostrel
{
namespace ParamIds
{
    inline constexpr const char* bypass            = "bypass";
    inline constexpr const char* mode              = "mode";
    inline constexpr const char* speed             = "speed";
    inline constexpr const char* range             = "range";
    inline constexpr const char* resonance         = "resonance";
    inline constexpr const char* sensitivity       = "sensitivity";
    inline constexpr const char* attack            = "attack";
    inline constexpr const char* depth             = "depth";
    inline constexpr const char* mix               = "mix";
    inline constexpr const char* tempoSync         = "tempoSync";
    inline constexpr const char* filterType        = "filterType";
    inline constexpr const char* lfoWaveform       = "lfoWaveform";
    inline constexpr const char* quality           = "quality";
    inline constexpr const char* cabinet           = "cabinet";
    inline constexpr const char* cabinet2mic       = "cabinet2mic";
    inline constexpr const char* cabinetRate       = "cabinetRate";
    inline constexpr const char* cabinetMicSpacing = "cabinetMicSpacing";
    inline constexpr const char* cabinetMicAngle   = "cabinetMicAngle";
    inline constexpr const char* otaModel          = "otaModel";
    inline constexpr const char* output            = "output";
    inline constexpr const char* envelopeKey       = "envelopeKey";
} // namespace ParamIds

enum class ParamKind { Bool, Choice, Float };

struct ParamSpec
{
    const char* id;
    const char* name;
    ParamKind kind;
    float minimum, maximum, interval, skew, defaultValue;
    const char* const* choices;
    int numChoices;
};

namespace ParamChoices
{
    inline constexpr const char* mode[]        = { "Filter", "Sample/Hold", "Envelope" };
    inline constexpr const char* tempoSync[]   = { "Off", "4 Bars", "2 Bars", "1 Bar", "1/2", "1/4", "1/8", "1/16" };
    inline constexpr const char* filterType[]  = { "Lowpass", "Bandpass", "Highpass", "Notch", "Peak" };
    inline constexpr const char* lfoWaveform[] = { "Triangle", "Sine", "Square", "Sawtooth", "Random" };
    inline constexpr const char* quality[]     = { "Off", "Eco", "Standard", "High" };
    inline constexpr const char* cabinet[]     = { "Direct", "Rotating (Subtle)", "Rotating (Full)" };
    inline constexpr const char* otaModel[]    = { "Authentic", "Smooth" };
    inline constexpr const char* envelopeKey[] = { "Input", "Sidechain" };

    // Length of one modulation cycle in quarter notes, by tempo-sync index; 0 = Off.
    inline constexpr double beatsPerCycle[] = { 0.0, 16.0, 8.0, 4.0, 2.0, 1.0, 0.5, 0.25 };
    inline constexpr int oversamplingFactor[] = { 1, 2, 4, 8 };
} // namespace ParamChoices

inline constexpr int numParameters = 21;
// The leading part of the table that presets, their signature, undo and the A/B slots cover.
inline constexpr int numPresetParameters = 20;

// Creation order: the order the host sees.
inline constexpr ParamSpec parameterTable[numParameters] = {
    { ParamIds::bypass,            "Bypass",               ParamKind::Bool,   0.0f,  1.0f,    0.0f, 1.0f, 0.0f,   nullptr, 0 },
    { ParamIds::mode,              "Mode",                 ParamKind::Choice, 0.0f,  2.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::mode, 3 },
    { ParamIds::speed,             "Speed",                ParamKind::Float,  0.05f, 15.0f,   0.0f, 0.3f, 1.0f,   nullptr, 0 },
    { ParamIds::range,             "Range",                ParamKind::Float,  80.0f, 3000.0f, 0.0f, 0.3f, 500.0f, nullptr, 0 },
    { ParamIds::resonance,         "Resonance",            ParamKind::Float,  0.5f,  10.0f,   0.0f, 0.5f, 0.707f, nullptr, 0 },
    { ParamIds::sensitivity,       "Envelope Sensitivity", ParamKind::Float,  1.0f,  12.0f,   0.0f, 0.5f, 6.0f,   nullptr, 0 },
    { ParamIds::attack,            "Envelope Attack",      ParamKind::Float,  0.5f,  50.0f,   0.0f, 0.4f, 1.5f,   nullptr, 0 },
    { ParamIds::depth,             "Depth",                ParamKind::Float,  0.5f,  4.0f,    0.0f, 0.5f, 2.0f,   nullptr, 0 },
    { ParamIds::mix,               "Mix",                  ParamKind::Float,  0.0f,  100.0f,  0.1f, 1.0f, 50.0f,  nullptr, 0 },
    { ParamIds::tempoSync,         "Tempo Sync",           ParamKind::Choice, 0.0f,  7.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::tempoSync, 8 },
    { ParamIds::filterType,        "Filter Type",          ParamKind::Choice, 0.0f,  4.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::filterType, 5 },
    { ParamIds::lfoWaveform,       "LFO Waveform",         ParamKind::Choice, 0.0f,  4.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::lfoWaveform, 5 },
    { ParamIds::quality,           "Quality",              ParamKind::Choice, 0.0f,  3.0f,    1.0f, 1.0f, 2.0f,   ParamChoices::quality, 4 },
    { ParamIds::cabinet,           "Cabinet",              ParamKind::Choice, 0.0f,  2.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::cabinet, 3 },
    { ParamIds::cabinet2mic,       "Cabinet 2-Mic Stereo", ParamKind::Bool,   0.0f,  1.0f,    0.0f, 1.0f, 0.0f,   nullptr, 0 },
    { ParamIds::cabinetRate,       "Cabinet Rotor Rate",   ParamKind::Float,  0.1f,  10.0f,   0.0f, 0.4f, 6.8f,   nullptr, 0 },
    { ParamIds::cabinetMicSpacing, "Cabinet Mic Spacing",  ParamKind::Float,  0.0f,  180.0f,  0.1f, 1.0f, 180.0f, nullptr, 0 },
    { ParamIds::cabinetMicAngle,   "Cabinet Mic Angle",    ParamKind::Float,  0.0f,  360.0f,  0.1f, 1.0f, 0.0f,   nullptr, 0 },
    { ParamIds::otaModel,          "OTA Model",            ParamKind::Choice, 0.0f,  1.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::otaModel, 2 },
    { ParamIds::output,            "Output",               ParamKind::Float,  0.0f,  100.0f,  0.1f, 1.0f, 50.0f,  nullptr, 0 },
    { ParamIds::envelopeKey,       "Envelope Key",         ParamKind::Choice, 0.0f,  1.0f,    1.0f, 1.0f, 0.0f,   ParamChoices::envelopeKey, 2 },
};

// Position of an ID in the table, -1 for none.
constexpr int parameterIndex (std::string_view id) noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if (id == parameterTable[i].id)
            return i;
    return -1;
}

// For an ID known when compiling: bind the result to a constexpr reference and
// a misspelt ID fails the build instead of reading past the table.
constexpr const ParamSpec& parameterSpec (std::string_view id) noexcept
{
    return parameterTable[parameterIndex (id)];
}

// A plain value held to its parameter's range (choice indices to their choices).
// The lower bound is tested first and NaN passes through untouched, for the
// engine's own guards to drop.
template <typename T>
constexpr T limitToRange (T v, const ParamSpec& p) noexcept
{
    const auto lo = static_cast<T> (p.minimum), hi = static_cast<T> (p.maximum);
    return v < lo ? lo : (hi < v ? hi : v);
}

// A parameter's default as a record holds it: a switch as bool, a choice as its index.
template <typename T>
constexpr T parameterDefault (std::string_view id) noexcept
{
    const float v = parameterSpec (id).defaultValue;
    if constexpr (std::is_same_v<T, bool>)
        return v > 0.5f;
    else
        return static_cast<T> (v);
}

// Order of listener registration and cache priming (depth before sensitivity/attack).
inline constexpr const char* listenerOrder[numParameters] = {
    ParamIds::bypass, ParamIds::mode, ParamIds::speed, ParamIds::range, ParamIds::resonance,
    ParamIds::depth, ParamIds::sensitivity, ParamIds::attack, ParamIds::mix, ParamIds::tempoSync,
    ParamIds::filterType, ParamIds::lfoWaveform, ParamIds::quality, ParamIds::cabinet,
    ParamIds::cabinet2mic, ParamIds::cabinetRate, ParamIds::cabinetMicSpacing,
    ParamIds::cabinetMicAngle, ParamIds::otaModel, ParamIds::output, ParamIds::envelopeKey
};

} // namespace ostrel

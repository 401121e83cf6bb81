#pragma once

#include <string>

#include "plugin/ParameterIds.h"

// The benchmark names both the registrations and the summary tables use.
namespace ostrel::bench
{
inline constexpr int engineFactors[] = { 1, 2, 4, 8 };
inline constexpr int engineModes[] = { 0, 2 }; // Filter, Envelope
inline constexpr const char* cabinetSetups[] = { "cabinet-off", "rotating-2mic" };
// Silence right after the noise (the tails dying away), and silence once they have
// died and the engine sleeps.
inline constexpr const char* inputKinds[] = { "noise", "silence", "silence-settled" };
inline constexpr double hostRate = 48000.0;
inline constexpr int hostBlock = 512;

inline constexpr const char* perSampleCounter = "per_sample_ch"; // seconds
inline constexpr const char* realtimeCounter = "x_realtime";
inline constexpr const char* perHostSampleCounter = "per_host_sample"; // seconds

inline std::string rateLabel (int factor) { return std::to_string (48 * factor) + "k"; }

inline std::string engineName (int model, int mode, int factor)
{
    return std::string ("engine/") + ParamChoices::otaModel[model] + "/" + ParamChoices::mode[mode] + "/" + rateLabel (factor);
}

inline std::string baselineName (int factor) { return "engine/svf-baseline/" + rateLabel (factor); }

inline std::string blockName (int quality, int cabinetSetup, int input)
{
    return std::string ("block/") + ParamChoices::quality[quality] + "/" + cabinetSetups[cabinetSetup] + "/" + inputKinds[input];
}

// The settled silence with another oscillator waveform (blockName's is the Triangle).
inline std::string silenceName (int quality, int cabinetSetup, int waveform)
{
    return blockName (quality, cabinetSetup, 2) + "/" + ParamChoices::lfoWaveform[waveform];
}

// The cabinet alone at 48 kHz, stereo noise or settled silence: ns per host sample.
inline constexpr const char* cabinetVoicings[] = { "Subtle", "Full" };
inline std::string cabinetName (int voicing, bool twoMic, bool silence)
{
    return std::string ("cabinet/") + cabinetVoicings[voicing] + (twoMic ? "/2mic" : "/1mic") + (silence ? "/silence" : "/noise");
}

inline std::string floorName (int quality) { return std::string ("floor/") + ParamChoices::quality[quality]; }

// Our own oversampler in the same configuration: with the 128-bit kernel (what
// processors without AVX2 run) or the fastest this machine has.
inline constexpr const char* ownKernels[] = { "128bit", "fastest" };
inline std::string ownOversamplerName (int kernel, int quality)
{
    return std::string ("oversampler/") + ownKernels[kernel] + "/" + ParamChoices::quality[quality];
}

// One quality's path in Envelope mode following its input or a key, the
// up-sampling of one stereo signal alone, and the three timed in pairs.
inline constexpr const char* keyKinds[] = { "input", "keyed", "upsampling", "paired" };
// The paired run's figures: ns keying adds to a block, ns of the up-sampling alone, their ratio.
inline constexpr const char* keyingCounter = "keying_ns";
inline constexpr const char* upsamplingCounter = "upsampling_ns";
inline constexpr const char* keyCostCounter = "key_cost";
inline std::string keyName (int quality, int kind)
{
    return std::string ("key/") + ParamChoices::quality[quality] + "/" + keyKinds[kind];
}
} // namespace ostrel::bench

namespace ostrel::bench
{
void registerEngineBenchmarks();
void registerBlockBenchmarks();
void registerKeyBenchmarks();
} // namespace ostrel::bench

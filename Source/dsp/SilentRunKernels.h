#pragma once

namespace ostrel
{
// The sleeping engine's per-sample arithmetic over a run, in the widest lanes the
// processor has (AVX2 or AVX-512). Each lane does the same IEEE operations, in the
// same order, as the engine's own lanes, so every result equals theirs bit for bit.
// Null functions: no wide lanes here; the engine's own lanes do the work.
class SilentRunKernels
{
public:
    // What the cutoff mapping holds constant over a silent run (the glides rest).
    struct MappingSettings
    {
        float rangeHz, resonance, depthOctaves, maxHz;
    };

    // KDV7Core::mapControls for count modulation values m (count <= maxCount); m and
    // the outputs have room for count rounded up to a multiple of laneBlock. Returns
    // false, having stored nothing usable, when a value is not finite.
    using MapFunction = bool (*) (const float* m, int count, const MappingSettings& settings, float* cutoffHz, float* q,
                                  float* limitedHz);
    // The Sine waveform's float (std::sin (2 pi p)) for count phases, as the
    // oscillator's run computes it; the same room as above.
    using SineFunction = void (*) (const float* phases, float* values, int count);

    // True when each of count samples is +0.0 in every bit (count any size).
    using ZeroScanFunction = bool (*) (const float* data, int count);

    static constexpr int laneBlock = 16;
    static constexpr int maxCount = 64;

    static MapFunction mapping() noexcept;
    static SineFunction sine() noexcept;
    static ZeroScanFunction zeroScan() noexcept;
};
} // namespace ostrel

#pragma once

#include <cstdint>

namespace ostrel
{
// The sleeping engine's per-sample arithmetic over a run, in the widest lanes the
// processor has (AVX2 or AVX-512). Each lane does the same IEEE operations, in the
// same order, as the engine's own lanes, so every result equals theirs bit for bit.
// Null functions: no wide lanes here; the engine's own lanes do the work.
class SilentRunKernels
{
public:
    // What the cutoff mapping holds constant over a silent run (the glides rest), and
    // the resonance the run's change tests compare with.
    struct MappingSettings
    {
        float rangeHz, resonance, depthOctaves, maxHz, testedQ;
    };

    // Where the mapping stores, each with room for count rounded up to a multiple of
    // laneBlock: the values, and the cutoff steps' bounds (SilentChangeRun::makeBounds).
    // Null bounds: a run whose tests need no steps; then it makes no resonance verdict either.
    struct MappedRun
    {
        float* cutoffHz;
        float* q;
        float* limitedHz;
        std::uint32_t* lows;
        std::uint32_t* spans;
    };

    // What the mapping found on the way: whether every value was finite (if not,
    // nothing stored is usable), whether a resonance test of the run fires against
    // testedQ, and whether every limited cutoff lies where the bounds are exact.
    struct MappingVerdict
    {
        bool finite, resonanceMoves, boundsExact;
    };

    // KDV7Core::mapControls for count modulation values m (count <= maxCount), with
    // the bounds made from the limited cutoffs while they are in registers; m has the
    // outputs' room.
    using MapFunction = MappingVerdict (*) (const float* m, int count, const MappingSettings& settings, const MappedRun& out);
    // The Sine waveform's float (std::sin (2 pi p)) for count phases, as the
    // oscillator's run computes it; the same room as above.
    using SineFunction = void (*) (const float* phases, float* values, int count);

    // True when each of count samples is +0.0 in every bit (count any size).
    using ZeroScanFunction = bool (*) (const float* data, int count);

    static constexpr int laneBlock = 16;
    // KDV7Core's resonance test: a change of more than this moves the coefficients.
    static constexpr float resonanceChangeQ = 0.05f;
    static constexpr int maxCount = 64;

    static MapFunction mapping() noexcept;
    static SineFunction sine() noexcept;
    static ZeroScanFunction zeroScan() noexcept;
};
} // namespace ostrel

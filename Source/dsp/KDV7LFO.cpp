#include "KDV7LFO.h"

#include <chrono>

namespace ostrel
{
namespace
{
    // Spreads nearby inputs (consecutive ticks, neighbouring addresses) over all bits,
    // so two engines built in a row cannot cancel each other's seed.
    std::uint64_t scramble (std::uint64_t v) noexcept
    {
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdull;
        v ^= v >> 33;
        v *= 0xc4ceb9fe1a85ec53ull;
        v ^= v >> 33;
        return v;
    }
} // namespace

KDV7LFO::KDV7LFO() noexcept
{
    const auto ticks = static_cast<std::uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count());
    const auto address = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (this));
    const auto mixed = scramble (ticks) ^ scramble (address);
    randomState = (static_cast<std::uint32_t> (mixed) ^ static_cast<std::uint32_t> (mixed >> 32)) | 1u;
}

KDV7LFO::KDV7LFO (std::uint32_t seed) noexcept
{
    seedRandom (seed);
}

void KDV7LFO::prepare (double rate) noexcept
{
    sampleRate = rate;
    inverseRate = 1.0 / rate;

    // No 0.0001 floor here: above 20 kHz it would replace the 0.5 s glide by a fixed
    // 10000-sample one, so the glide would speed up with the oversampling factor.
    if (rateSmoothingSeconds <= 0.01f)
        rateCoefficient = 1.0f;
    else
        rateCoefficient = clampf (static_cast<float> (1.0 - std::exp (-inverseRate / rateSmoothingSeconds)), 1.0e-9f, 1.0f);

    outputCoefficient = clampf (static_cast<float> (1.0 - std::exp (inverseRate / -0.0035)), 0.0001f, 1.0f);
    reset();
}

void KDV7LFO::reset() noexcept
{
    phase = 0.0f;
    value = 0.0f;
    previousValue = 0.0f;
    smoothedOutput = 0.0f;
    risingEdge = false;
    smoothedRateHz = rateHz;
}

void KDV7LFO::setRateHz (float hz) noexcept
{
    if (std::isfinite (hz))
        rateHz = clampf (hz, 0.05f, 15.0f);
}

void KDV7LFO::setWaveform (int index) noexcept
{
    waveform = (index >= 1 && index <= 4) ? index : 0;
}

void KDV7LFO::copyStateFrom (const KDV7LFO& other) noexcept
{
    phase = other.phase;
    smoothedRateHz = other.smoothedRateHz;
    value = other.value;
    previousValue = other.previousValue;
    smoothedOutput = other.smoothedOutput;
    risingEdge = other.risingEdge;
    heldRandom = other.heldRandom;
    randomState = other.randomState;
}
} // namespace ostrel

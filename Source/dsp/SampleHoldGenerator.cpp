/*
 * Seeds each generator's xorshift state; prepare turns the sample rate into per-sample decay,
 * glide and step coefficients, then clears the running levels.
 */
#include "SampleHoldGenerator.h"

namespace ostrel
{
SampleHoldGenerator::SampleHoldGenerator() noexcept
{
    const auto address = static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (this));
    // Xoring the address halves folds it to 32 bits, so separate instances start different
    // sequences.
    seedRandom ((static_cast<std::uint32_t> (address) ^ static_cast<std::uint32_t> (address >> 32)) ^ 12345u);
}

SampleHoldGenerator::SampleHoldGenerator (std::uint32_t seed) noexcept
{
    seedRandom (seed);
}

void SampleHoldGenerator::prepare (double rate) noexcept
{
    sampleRate = rate;
    inverseRate = 1.0 / rate;
    decayPerSample = clampf (static_cast<float> (1.0 / rate) * decayRate, 0.0f, 0.01f);

    // Glides of 0.1 ms or less get coefficient 1, so glided follows held at once.
    if (glideMs <= 0.1f)
        glideCoefficient = 1.0f;
    else
        glideCoefficient = clampf (static_cast<float> (1.0 - std::exp (inverseRate / (glideMs * -0.001))), 0.0001f, 1.0f);

    stepCoefficient = static_cast<float> (1.0 - std::exp (-628.3185307179587 * inverseRate));
    resetLevels();
}
} // namespace ostrel

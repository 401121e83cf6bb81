/*
 * Picks the DC blocker's pole from the engine rate.
 */
#include "DcBlocker.h"

namespace ostrel
{
float DcBlocker::poleForRate (double sampleRate) noexcept
{
    // At 48 kHz, 1 - 2π·10/rate is about 0.99869, within the limits.
    const auto p = static_cast<float> (1.0 - 62.83185307179586 / sampleRate);
    if (p < 0.99f)
        return 0.99f;
    if (p > 0.9999f)
        return 0.9999f;
    return p;
}
} // namespace ostrel

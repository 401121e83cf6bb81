#include "KDV7LFO.h"

#include "SilentChangeRun.h"
#include "SilentRunKernels.h"

#include <chrono>
#include <limits>

#if OSTREL_STEREO_LANES
 #include <xsimd/xsimd.hpp>
#endif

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

    // The Sine waveform's float (std::sin (2 pi p)) for a run of phases. A double sine
    // accurate to far below a float's rounding step gives the float the library's
    // would round to, unless it lies within that accuracy of a rounding boundary:
    // those few samples, and phases outside [0, 1), take the library sine itself.
    [[maybe_unused]] void sineValues (const float* phases, float* values, int count) noexcept
    {
        // The same arithmetic in wider lanes where the processor has them.
        if (const auto wide = SilentRunKernels::sine())
        {
            wide (phases, values, count);
            return;
        }
#if OSTREL_STEREO_LANES
        using D = xsimd::batch<double, xsimd::sse2>;
        // pi / 2 in parts whose multiples by a quadrant number (at most 4) are exact.
        constexpr double p1 = 1.57079632673412561417e+00, p2 = 6.07710050630396597660e-11,
                         p3 = 2.02226624871116645580e-21, p3t = 8.47842766036889956997e-32;
        // Round to nearest by adding 1.5 * 2^52.
        constexpr double roundingShift = 6755399441055744.0;
        constexpr double margin = 9.094947017729282e-13; // 2^-40
        int i = 0;
        for (; i + 2 <= count; i += 2)
        {
            const D p { static_cast<double> (phases[i]), static_cast<double> (phases[i + 1]) };
            const D x = D (2.0 * 3.141592653589793) * p;
            const D shifted = x * D (0.6366197723675814) + D (roundingShift);
            const D n = shifted - D (roundingShift);
            const D r = (((x - n * D (p1)) - n * D (p2)) - n * D (p3)) - n * D (p3t);
            const D z = r * r;
            const D sine = r + r * z * (D (-1.66666666666666324348e-01) + z * (D (8.33333333332248946124e-03) + z * (D (-1.98412698298579493134e-04)
                               + z * (D (2.75573137070700676789e-06) + z * (D (-2.50507602534068634195e-08) + z * D (1.58969099521155010221e-10))))));
            const D cosine = D (1.0) - D (0.5) * z + z * z * (D (4.16666666666666019037e-02) + z * (D (-1.38888888888741095749e-03)
                               + z * (D (2.48015872894767294178e-05) + z * (D (-2.75573143513906633035e-07) + z * (D (2.08757232129817482790e-09)
                               + z * D (-1.13596475577881948265e-11))))));
            // x < 2 pi, so the quadrant number n is 0 to 4 (4 is quadrant 0 again).
            const auto odd = (n == D (1.0)) | (n == D (3.0));
            const auto lower = (n == D (2.0)) | (n == D (3.0));
            D v = xsimd::select (odd, cosine, sine);
            v = xsimd::select (lower, -v, v);
            const D m = xsimd::abs (v) * D (margin);

            // The float of v when both ends of its error bound round to it too.
            const __m128 f = _mm_cvtpd_ps (v);
            const __m128 below = _mm_cvtpd_ps (v - m);
            const __m128 above = _mm_cvtpd_ps (v + m);
            const __m128 given = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (phases + i)));
            const __m128 decided = _mm_and_ps (_mm_and_ps (_mm_cmpeq_ps (below, f), _mm_cmpeq_ps (above, f)),
                                               _mm_and_ps (_mm_cmpge_ps (given, _mm_setzero_ps()), _mm_cmplt_ps (given, _mm_set1_ps (1.0f))));
            _mm_store_sd (reinterpret_cast<double*> (values + i), _mm_castps_pd (f));
            const int mask = _mm_movemask_ps (decided) & 3;
            if (mask != 3)
                for (int lane = 0; lane < 2; ++lane)
                    if ((mask & (1 << lane)) == 0)
                        values[i + lane] = static_cast<float> (std::sin (2.0 * 3.141592653589793 * static_cast<double> (phases[i + lane])));
        }
        for (; i < count; ++i)
#else
        for (int i = 0; i < count; ++i)
#endif
            values[i] = static_cast<float> (std::sin (2.0 * 3.141592653589793 * static_cast<double> (phases[i])));
    }

    // Whether an output of the run lies where the flush acts. The Sine's loop, with two
    // chains in it, runs faster with this scan after it than with the test inside.
    bool anyTiny (const float* outputs, int count) noexcept
    {
        int i = 0;
        bool tiny = false;
#if OSTREL_STEREO_LANES
        using Lanes = xsimd::batch<float, xsimd::sse2>;
        auto found = Lanes (0.0f) > Lanes (0.0f);
        for (; i + 4 <= count; i += 4)
            found = found | (xsimd::abs (Lanes::load_unaligned (outputs + i)) < Lanes (1.0e-30f));
        tiny = xsimd::any (found);
#endif
        for (; i < count; ++i)
            tiny = tiny | (std::abs (outputs[i]) < 1.0e-30f);
        return tiny;
    }

    // The output smoothing over a run of values. Only a tiny output needs the flush,
    // so the chain runs without it and the test sits beside it; a run that meets one
    // is smoothed again with the flush in place.
    float smoothValues (float smoothed, float coefficient, const float* values, float* outputs, int count) noexcept
    {
        const float start = smoothed;
        bool tiny = false;
        for (int i = 0; i < count; ++i)
        {
            smoothed = smoothed + (values[i] - smoothed) * coefficient;
            tiny = tiny | (std::abs (smoothed) < 1.0e-30f);
            outputs[i] = smoothed;
        }
        if (! tiny)
            return smoothed;

        smoothed = start;
        for (int i = 0; i < count; ++i)
        {
            const float s = smoothed + (values[i] - smoothed) * coefficient;
            smoothed = std::abs (s) < 1.0e-30f ? 0.0f : s;
            outputs[i] = smoothed;
        }
        return smoothed;
    }

    // No work beside the oscillator's.
    struct NoSide
    {
        static int size() noexcept { return 0; }
        static void step (int) noexcept {}
    };

    // The steps of side the run's loop did not take.
    template <class Side>
    void finishSide (Side& side, int from) noexcept
    {
        for (int i = from; i < side.size(); ++i)
            side.step (i);
    }
} // namespace

bool KDV7LFO::rateSettled() const noexcept
{
    // A settled glide's step leaves it exactly where it is: its chain can go.
    const float r = smoothedRateHz;
    return std::isfinite (r) && sameBits (r + (rateHz - r) * rateCoefficient, r);
}

void KDV7LFO::tick (float* outputs, bool* risingEdges, int count, SilentChangeRun& side) noexcept
{
    if (count > 0 && count <= runLength && rateSettled())
    {
        tickSettled (static_cast<float> (inverseRate) * smoothedRateHz, outputs, risingEdges, count, side);
        return;
    }
    side.stepAll();
    tick (outputs, risingEdges, count);
}

void KDV7LFO::tick (float* outputs, bool* risingEdges, int count) noexcept
{
    if (count <= 0)
        return;
    if (rateSettled())
    {
        const float increment = static_cast<float> (inverseRate) * smoothedRateHz;
        NoSide none;
        for (int done = 0; done < count; done += runLength)
            tickSettled (increment, outputs + done, risingEdges + done, std::min (runLength, count - done), none);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        tick();
        outputs[i] = smoothedOutput;
        if (risingEdges != nullptr)
            risingEdges[i] = risingEdge;
    }
}

// The Triangle or Sawtooth over a run from a finite phase: phase, value and output
// smoothing in one loop, as smoothValues smooths them.
template <int shape, class Side>
float KDV7LFO::smoothRampRun (float& runPhase, float increment, float* values, float* outputs, int count, Side& sideWork) noexcept
{
    // A local copy stays in registers; the stores below could alias the caller's.
    Side side = sideWork;
    float p = runPhase;
    const float c = outputCoefficient;
    const float start = smoothedOutput;
    float smoothed = start;
    // The smallest output magnitude, for the flush test: a chain of its own beside the
    // smoothing's, where a scan after the loop would wait for the run's last output.
    float smallest = std::numeric_limits<float>::infinity();
    const auto sample = [&] (int i) {
        p = p + increment;
        if (p >= 1.0f)
            p -= std::floor (p);
        const float v = shape == sawtooth ? 2.0f * p - 1.0f : 4.0f * std::abs (p - 0.5f) - 1.0f;
        values[i] = v;
        smoothed = smoothed + (v - smoothed) * c;
        outputs[i] = smoothed;
        const float magnitude = std::abs (smoothed);
        smallest = magnitude < smallest ? magnitude : smallest;
    };
    const int both = std::min (count, side.size());
    for (int i = 0; i < both; ++i)
    {
        sample (i);
        side.step (i);
    }
    for (int i = both; i < count; ++i)
        sample (i);
    finishSide (side, both);
    sideWork = side;
    runPhase = p;
    // A NaN is never the smallest, as it is never tiny.
    return smallest < 1.0e-30f ? smoothValues (start, c, values, outputs, count) : smoothed;
}

// The Sine over a run from a finite phase, in groups: while one group's values are
// smoothed, the phases two groups on advance in the same loop (two independent
// serial chains side by side), and the next group's sines, taken in lanes just
// before, have that loop's time to finish.
template <class Side>
float KDV7LFO::smoothSineRun (float& runPhase, float increment, float* phases, float* values, float* outputs, int count, Side& sideWork) noexcept
{
    Side side = sideWork;
    constexpr int group = sineGroup;
    float p = runPhase;
    const auto advancePhase = [&p, increment, phases] (int i) {
        p = p + increment;
        if (p >= 1.0f)
            p -= std::floor (p);
        phases[i] = p;
    };
    const float c = outputCoefficient;
    const float start = smoothedOutput;
    float smoothed = start;
    const int sideCount = side.size();
    const auto smooth = [&smoothed, &side, sideCount, c, values, outputs] (int i) {
        smoothed = smoothed + (values[i] - smoothed) * c;
        outputs[i] = smoothed;
        if (i < sideCount)
            side.step (i);
    };

    const int ahead = std::min (2 * group, count);
    for (int i = 0; i < ahead; ++i)
        advancePhase (i);
    sineValues (phases, values, std::min (group, count));
    for (int begin = 0; begin < count; begin += group)
    {
        const int end = std::min (begin + group, count);
        const int nextEnd = std::min (end + group, count);
        const int laterEnd = std::min (nextEnd + group, count);
        if (nextEnd > end)
            sineValues (phases + end, values + end, nextEnd - end);
        const int both = std::min (end - begin, laterEnd - nextEnd);
        for (int k = 0; k < both; ++k)
        {
            smooth (begin + k);
            advancePhase (nextEnd + k);
        }
        for (int k = both; k < end - begin; ++k)
            smooth (begin + k);
    }
    finishSide (side, count);
    sideWork = side;
    runPhase = p;
    return anyTiny (outputs, count) ? smoothValues (start, c, values, outputs, count) : smoothed;
}

// A held value (Square, Random): a step that left the output where it was leaves it
// there again for the same value, so a held value skips the smoothing chain.
float KDV7LFO::smoothHeldValues (const float* values, float* outputs, int count) noexcept
{
    float smoothed = smoothedOutput;
    const float c = outputCoefficient;
    bool resting = false;
    float last = value;
    for (int i = 0; i < count; ++i)
    {
        const float v = values[i];
        if (! (resting && sameBits (v, last)))
        {
            const float s = smoothed + (v - smoothed) * c;
            const float flushed = std::abs (s) < 1.0e-30f ? 0.0f : s;
            resting = sameBits (flushed, smoothed);
            smoothed = flushed;
        }
        last = v;
        outputs[i] = smoothed;
    }
    return smoothed;
}

// advance() over a run: the phases and waveform values, which never read the
// output, then the output smoothing and the edges. The Triangle and Sawtooth make
// their values in the smoothing's loop, where the phase chain runs beside it.
template <class Side>
void KDV7LFO::tickSettled (float increment, float* outputs, bool* risingEdges, int count, Side& side) noexcept
{
    static_assert (runLength <= SilentRunKernels::maxCount && runLength % SilentRunKernels::laneBlock == 0);
    static_assert (sineGroup % SilentRunKernels::laneBlock == 0);
    alignas (64) float phases[runLength];
    alignas (64) float values[runLength];
    float p = phase;
    // From a finite phase a finite increment cannot reach a non-finite one within a run.
    const bool finite = std::isfinite (p) && std::isfinite (increment) && std::abs (increment) < 1.0e30f;
    if (finite && waveform == sine)
    {
        smoothedOutput = smoothSineRun (p, increment, phases, values, outputs, count, side);
        phase = p;
    }
    else if (finite && (waveform == triangle || waveform == sawtooth))
    {
        smoothedOutput = waveform == triangle ? smoothRampRun<triangle> (p, increment, values, outputs, count, side)
                                              : smoothRampRun<sawtooth> (p, increment, values, outputs, count, side);
        phase = p;
    }
    else
    {
        finishSide (side, 0);
        // Locals, which the stores to the arrays cannot alias.
        const bool drawing = waveform == random;
        std::uint32_t state = randomState;
        float held = heldRandom;
        for (int i = 0; i < count; ++i)
        {
            p = p + increment;
            if (! finite && ! std::isfinite (p))
                p = 0.0f;
            if (p >= 1.0f)
            {
                p -= std::floor (p);
                if (drawing)
                {
                    state = xorshift32 (state);
                    held = uniformFromBits (state);
                }
            }
            phases[i] = p;
            if (drawing)
                values[i] = held;
        }
        phase = p;
        randomState = state;
        heldRandom = held;

        switch (waveform)
        {
            case sine:     sineValues (phases, values, count); break;
            case square:   for (int i = 0; i < count; ++i) values[i] = phases[i] < 0.5f ? -1.0f : 1.0f; break;
            case sawtooth: for (int i = 0; i < count; ++i) values[i] = 2.0f * phases[i] - 1.0f; break;
            case random:   break;
            default:       for (int i = 0; i < count; ++i) values[i] = 4.0f * std::abs (phases[i] - 0.5f) - 1.0f; break;
        }

        if (waveform == square || waveform == random)
            smoothedOutput = smoothHeldValues (values, outputs, count);
        else
            smoothedOutput = smoothValues (smoothedOutput, outputCoefficient, values, outputs, count);
    }

    if (risingEdges != nullptr)
    {
        float before = value;
        for (int i = 0; i < count; ++i)
        {
            risingEdges[i] = values[i] >= 0.0f && before < 0.0f;
            before = values[i];
        }
    }
    previousValue = count >= 2 ? values[count - 2] : value;
    value = values[count - 1];
    risingEdge = value >= 0.0f && previousValue < 0.0f;
}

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

/*
 * Keeps the filter core's control path cheap over a run of silent samples. mapSilentRun maps the
 * LFO values to per-sample cutoff, Q and limited cutoff. It uses the wide kernel when it gives a
 * finite verdict, otherwise per-lane or per-sample mapping. Then either testSilentRun replays the
 * change tests, or beginChangeSteps and endChangeSteps handle the run through a SilentChangeRun.
 * controlsAtRest and controlsMatch report whether the smoothers have stopped and whether two cores
 * hold the same control state. The copy and take functions carry state between cores.
 */
#include "KDV7Core.h"

#include "SilentRunKernels.h"

namespace ostrel
{
namespace
{
bool atRest (const ControlSmoother& s) noexcept
{
    // A glide can stall a few float steps short of its target; a stalled one is at rest too.
    const float c = s.getCurrent();
    // At rest means one more glide step from the current value gives the same bits, even when that
    // value sits short of the target.
    return sameBits (ControlSmoother::step (c, s.getTarget(), s.getCoefficient()), c);
}

bool sameGlide (const ControlSmoother& a, const ControlSmoother& b) noexcept
{
    return sameBits (a.getCurrent(), b.getCurrent()) && sameBits (a.getTarget(), b.getTarget())
           && sameBits (a.getCoefficient(), b.getCoefficient());
}
} // namespace

bool KDV7Core::controlsAtRest() const noexcept
{
    return atRest (rangeSmoother) && atRest (resonanceSmoother) && atRest (depthSmoother);
}

bool KDV7Core::controlsMatch (const KDV7Core& other) const noexcept
{
    return mode == other.mode && otaModel == other.otaModel && ! (sampleRate < other.sampleRate) && ! (other.sampleRate < sampleRate)
           && sameGlide (rangeSmoother, other.rangeSmoother) && sameGlide (resonanceSmoother, other.resonanceSmoother)
           && sameGlide (depthSmoother, other.depthSmoother) && sameBits (cutoffHz, other.cutoffHz)
           && sameBits (resonanceQ, other.resonanceQ) && sameBits (lastCutoffHz, other.lastCutoffHz)
           && pendingCoefficients == other.pendingCoefficients;
}

// Maps without bounds (forSteps false), then applies each change the run holds, ending with
// modulatedCutoffHz at the run's last cutoff.
void KDV7Core::advanceControlsAtRest (const float* lfoOutput, const bool* lfoEdge, int count) noexcept
{
    SilentRun run;
    mapSilentRun (lfoOutput, lfoEdge, count, run, false);
    testSilentRun (run);
}

void KDV7Core::mapSilentRun (const float* lfoOutput, const bool* lfoEdge, int count, SilentRun& run, bool forSteps) noexcept
{
    static_assert (silentRunLength <= SilentRunKernels::maxCount && silentRunLength % SilentRunKernels::laneBlock == 0);
    // Keeps indexing of the local m array within silentRunLength. A run of 0 records its count and
    // leaves everything else untouched.
    count = std::clamp (count, 0, silentRunLength);
    run.count = count;
    run.boundsMade = false;
    if (count == 0)
        return;

    // The mapping is the same per sample, so it runs over several samples per
    // vector; the change tests stay serial, as they depend on each other.
    alignas (64) float m[silentRunLength];
    float* q = run.q;
    float* limited = run.limited;
    float* cutoff = run.cutoff;
    const float* modulation = lfoOutput;
    // Outside filter mode each LFO value first goes through modulationValue. A null lfoEdge counts
    // as no edge at any sample.
    if (mode != filterMode)
    {
        for (int i = 0; i < count; ++i)
            m[i] = modulationValue (0.0f, lfoOutput[i], lfoEdge != nullptr && lfoEdge[i]);
        modulation = m;
    }

    const float rangeHz = rangeSmoother.getCurrent();
    const float smoothedQ = resonanceSmoother.getCurrent();
    const float depthOct = depthSmoother.getCurrent();
    const float maxHz = maxCutoffHz();
    const auto wideMapping = SilentRunKernels::mapping();
    // Without a wide kernel the verdict is default-constructed. When a verdict is not finite, the
    // branch below redoes the mapping for the whole run.
    const auto verdict = wideMapping != nullptr ? wideMapping (modulation, count, { rangeHz, smoothedQ, depthOct, maxHz, resonanceQ },
                                                               { cutoff, q, limited, forSteps ? run.lows : nullptr, run.spans })
                                                : SilentRunKernels::MappingVerdict {};
    if (verdict.finite)
    {
        // testedQ records the resonance the verdict was judged against. beginChangeSteps reuses
        // the bounds only while resonanceQ keeps those bits.
        run.boundsMade = forSteps;
        run.resonanceMoves = verdict.resonanceMoves;
        run.boundsExact = verdict.boundsExact;
        run.testedQ = resonanceQ;
    }
    else
    {
#if OSTREL_STEREO_LANES
        using Lanes = lanes::StereoLanes;
        constexpr int width = static_cast<int> (Lanes::size);
        for (int i = 0; i < count; i += width)
        {
            const auto mapped = mapControls (Lanes (rangeHz), Lanes (smoothedQ), Lanes (depthOct), Lanes::load_unaligned (modulation + i), maxHz);
            mapped.cutoffHz.store_aligned (cutoff + i);
            mapped.q.store_aligned (q + i);
            mapped.limitedHz.store_aligned (limited + i);
        }
#else
        for (int i = 0; i < count; ++i)
        {
            const auto mapped = mapControls (rangeHz, smoothedQ, depthOct, modulation[i], maxHz);
            cutoff[i] = mapped.cutoffHz;
            q[i] = mapped.q;
            limited[i] = mapped.limitedHz;
        }
#endif
    }
}

void KDV7Core::testSilentRun (const SilentRun& run) noexcept
{
    const int count = run.count;
    if (count <= 0)
        return;
    // Visits only the samples where a test fires. nextChange reads resonanceQ and lastCutoffHz
    // afresh on each call, so the search after a change compares against whatever testForChanges
    // left.
    for (int i = nextChange (run.q, run.limited, 0, count); i < count; i = nextChange (run.q, run.limited, i + 1, count))
        testForChanges (run.q[i], run.limited[i]);
    // Whatever changes fired, the run ends with the modulated cutoff of its last sample.
    modulatedCutoffHz = run.cutoff[count - 1];
}

bool KDV7Core::beginChangeSteps (SilentRun& run, SilentChangeRun& steps) const noexcept
{
    static_assert (cutoffChangeHz == SilentChangeRun::changeHz && minCutoffHz >= SilentChangeRun::minHz);
    static_assert (resonanceChangeQ == SilentRunKernels::resonanceChangeQ);
    // A NaN last cutoff makes every comparison fail, so no step run is attempted.
    if (std::isnan (lastCutoffHz))
        return false;
    // The mapping already tested this run against this resonance and made its bounds.
    if (run.boundsMade && sameBits (run.testedQ, resonanceQ))
    {
        // Moving resonance or inexact bounds leave the run to testSilentRun.
        if (run.resonanceMoves || ! run.boundsExact)
            return false;
        steps = SilentChangeRun (run.limited, run.lows, run.spans, run.count, lastCutoffHz);
        return true;
    }
    // Only the resonance test moves the value it compares with, so it fires in the run
    // exactly when it fires against today's value.
    int i = 0;
#if OSTREL_STEREO_LANES
    using Lanes = lanes::StereoLanes;
    const Lanes resonance (resonanceQ);
    // Comparing a value with itself gives an all-false mask to OR into.
    auto fires = resonance > resonance;
    for (; i + 4 <= run.count; i += 4)
        fires = fires | (xsimd::abs (Lanes::load_aligned (run.q + i) - resonance) > Lanes (resonanceChangeQ));
    if (xsimd::any (fires))
        return false;
#endif
    for (; i < run.count; ++i)
        if (std::abs (run.q[i] - resonanceQ) > resonanceChangeQ)
            return false;
    // When bounds can't be made the caller falls back to false, just as when the resonance moves.
    if (! SilentChangeRun::makeBounds (run.limited, run.count, run.lows, run.spans))
        return false;
    steps = SilentChangeRun (run.limited, run.lows, run.spans, run.count, lastCutoffHz);
    return true;
}

void KDV7Core::endChangeSteps (const SilentRun& run, const SilentChangeRun& steps) noexcept
{
    if (run.count <= 0)
        return;
    // Only a run that changed the cutoff writes it back and marks the coefficients for a plain
    // recompute.
    if (steps.anyChange())
    {
        cutoffHz = lastCutoffHz = steps.lastCutoffHz();
        pendingCoefficients = PendingCoefficients::plain;
    }
    modulatedCutoffHz = run.cutoff[run.count - 1];
}

int KDV7Core::nextChange (const float* q, const float* limited, int from, int count) const noexcept
{
    // Between two changes the tests compare against the same values, so the samples
    // that pass them are found several at a time.
    int i = from;
#if OSTREL_STEREO_LANES
    using Lanes = lanes::StereoLanes;
    const Lanes resonance (resonanceQ), cutoff (lastCutoffHz);
    // The vector scan stops at the first group holding a change. The scalar loop then finds the
    // exact sample, or returns count when none fires.
    for (; i + 4 <= count; i += 4)
    {
        const auto changes = (xsimd::abs (Lanes::load_unaligned (q + i) - resonance) > Lanes (resonanceChangeQ))
                             | (xsimd::abs (Lanes::load_unaligned (limited + i) - cutoff) > Lanes (cutoffChangeHz));
        if (xsimd::any (changes))
            break;
    }
#endif
    for (; i < count; ++i)
        if (std::abs (q[i] - resonanceQ) > resonanceChangeQ || std::abs (limited[i] - lastCutoffHz) > cutoffChangeHz)
            return i;
    return count;
}

// Takes only the values a silent run can change. Filter memory and smoothers stay as they are.
void KDV7Core::takeSilentRunFrom (const KDV7Core& other) noexcept
{
    cutoffHz = other.cutoffHz;
    resonanceQ = other.resonanceQ;
    lastCutoffHz = other.lastCutoffHz;
    modulatedCutoffHz = other.modulatedCutoffHz;
    pendingCoefficients = other.pendingCoefficients;
}

void KDV7Core::prepare (double rate, int /*blockSize*/) noexcept
{
    sampleRate = rate;
    // Coefficients come from the stored cutoff and resonance before the filter memory is cleared.
    computeCoefficientsPrecise (cutoffHz, resonanceQ);

    s1 = 0.0f;
    s2 = 0.0f;
    drive = {};
    // -1 is not NaN, so beginChangeSteps can still build a step run after prepare or reset.
    lastCutoffHz = -1.0f;

    sampleHold.prepare (rate);
    envelopeFollower.prepare (rate);

    rangeSmoother.prepare (rate, rangeDefault);
    resonanceSmoother.prepare (rate, resonanceDefault);
    depthSmoother.prepare (rate, depthDefault);
}

void KDV7Core::reset() noexcept
{
    s1 = 0.0f;
    s2 = 0.0f;
    lastCutoffHz = -1.0f;
    drive = {};
    sampleHold.resetLevels();
    envelopeFollower.resetLevel();
    // Smoothers jump to their targets instead of gliding from stale values. Their settings are
    // kept.
    rangeSmoother.snapToTarget();
    resonanceSmoother.snapToTarget();
    depthSmoother.snapToTarget();
}

void KDV7Core::copyStateFrom (const KDV7Core& other) noexcept
{
    s1 = other.s1;
    s2 = other.s2;
    lp = other.lp;
    bp = other.bp;
    hp = other.hp;
    drive = other.drive;
    sampleHold.copyLevelsFrom (other.sampleHold);
    envelopeFollower.copyStateFrom (other.envelopeFollower);
    // Only the current smoother values are copied. Targets and coefficients stay this core's own,
    // so controlsMatch can still differ afterwards.
    rangeSmoother.setCurrent (other.rangeSmoother.getCurrent());
    resonanceSmoother.setCurrent (other.resonanceSmoother.getCurrent());
    depthSmoother.setCurrent (other.depthSmoother.getCurrent());
    modulatedCutoffHz = other.modulatedCutoffHz;
}
} // namespace ostrel

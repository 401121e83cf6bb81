#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "Approximations.h"
#include "ControlSmoother.h"
#include "EngineLanes.h"
#include "EnvelopeFollower.h"
#include "ExactZeros.h"
#include "SampleHoldGenerator.h"
#include "SilentChangeRun.h"

namespace ostrel
{
// One channel of the filter: smoothed controls, cutoff mapping, the state-variable
// filter with both OTA voicings, and this channel's S/H generator and envelope follower.
class KDV7Core
{
public:
    enum Mode : std::int32_t { filterMode = 0, sampleHoldMode = 1, envelopeMode = 2 };
    enum FilterType : std::int32_t { lowpass = 0, bandpass = 1, highpass = 2, notch = 3, peak = 4 };
    enum OtaModel : std::int32_t { authentic = 0, smooth = 1 };

    static constexpr float rangeDefault = 500.0f;
    static constexpr float resonanceDefault = 1.0f;
    static constexpr float depthDefault = 2.0f;

    // Symmetric 23-tap half-band FIR of the Smooth voicing's 2x drive stage.
    static constexpr std::array<float, 23> halfbandTaps {
        0.0010097984923049808f, 0.0f, -0.004776578862220049f, 0.0f, 0.014051634818315506f, 0.0f,
        -0.03358745574951172f, 0.0f, 0.0721016675233841f, 0.0f, 0.25120094418525696f,
        0.3998900055885315f,
        0.25120094418525696f, 0.0f, 0.0721016675233841f, 0.0f, -0.03358745574951172f, 0.0f,
        0.014051634818315506f, 0.0f, -0.004776578862220049f, 0.0f, 0.0010097984923049808f
    };

    void prepare (double rate, int blockSize) noexcept;

    // Clears the running state as the engine's reset does.
    void reset() noexcept;
    // Running state only; coefficients are left for the change tests to recompute.
    void copyStateFrom (const KDV7Core& other) noexcept;

    // A model change forces a coefficient recompute on the next sample.
    void setOtaModel (int model) noexcept
    {
        if (model != otaModel)
        {
            otaModel = model;
            lastCutoffHz = -1.0f;
        }
    }

    // Per-sample path, angle and tangent in float.
    void computeCoefficients (float fc, float q) noexcept
    {
        setCoefficients (prewarpGain (fc, sampleRate, otaModel), q);
    }

    // Preparation and resonance changes: angle (and the Smooth tangent) in double.
    void computeCoefficientsPrecise (float fc, float q) noexcept
    {
        const double hz = fc < minCutoffHz ? static_cast<double> (minCutoffHz) : std::min (cutoffRateLimit * sampleRate, static_cast<double> (fc));
        setCoefficients (prewarpGainPrecise (3.141592653589793 * hz / sampleRate, otaModel), q);
    }

    void setCoefficients (float newG, float q) noexcept
    {
        g = newG;
        g1 = g * kSqrt30;
        g2 = g / kSqrt30;
        k = 1.0f / (q > minQ ? q : minQ);
        a1 = 1.0f / ((g1 * g2 + 1.0f) + k * g1);
    }

    // ---- constants of the controls, the solvers and the drive stage -------------

    static constexpr float minCutoffHz = 20.0f;
    static constexpr float maxModulatedCutoffHz = 5000.0f;
    // The cutoff never passes this fraction of the engine rate.
    static constexpr double cutoffRateLimit = 0.4;
    static constexpr float maxDepthExponent = 10.0f;
    // Resonance is eased between these cutoffs, down to compensationFloor of itself.
    static constexpr float compensationStartHz = 1000.0f;
    static constexpr float compensationFullHz = 4000.0f;
    static constexpr float compensationSpanHz = 3000.0f;
    static constexpr float compensationSlope = -0.4f;
    static constexpr float compensationFloor = 0.6f;
    static constexpr float minQ = 0.5f;
    static constexpr float maxQ = 10.0f;
    // Coefficients are recomputed only for changes beyond these.
    static constexpr float cutoffChangeHz = 1.0f;
    static constexpr float resonanceChangeQ = 0.05f;
    static constexpr float envelopeOutputGain = 0.707f;

    static constexpr float newtonTolerance = 1.0e-6f;
    static constexpr int maxNewtonSteps = 3;
    // Integrator states below this are stored as exact zeros.
    static constexpr float flushThreshold = 1.0e-15f;

    static constexpr float driveGain = 1.1f;
    static constexpr float driveBlend = 0.3f;
    // 2 / driveGain: the shaped signal back at the input's level.
    static constexpr float driveMakeup = 1.8181817531585693f;
    // The Smooth voicing's states stay within stateLimitScale / q + stateLimitFloor.
    static constexpr float stateLimitScale = 4.0f;
    static constexpr float stateLimitFloor = 2.0f;

    // ---- the routines, once over a lane type (float, or lanes::StereoLanes) ------

    template <typename V>
    struct Coefficients
    {
        V g1, g2, k, a1;
    };

    template <typename V>
    struct Integrators
    {
        V s1, s2;
    };

    template <typename V>
    struct Nodes
    {
        V hp, bp, lp;
    };

    // The Smooth drive stage's up- and down-sampler histories.
    template <typename V>
    struct DriveRings
    {
        static constexpr unsigned size = 32u;
        std::array<V, size> up {};
        std::array<V, size> down {};
        unsigned upIndex = 0;
        unsigned downIndex = 0;
    };

    template <typename V>
    struct ControlMapping
    {
        V cutoffHz;  // the modulated cutoff, limited to [20, min (5000, 0.4 rate)]
        V q;         // the compensated resonance
        V limitedHz; // the cutoff for the change test, limited to [20, 0.4 rate]
    };

    // How many Newton steps the Authentic solver took, for measurements.
    struct NewtonTally
    {
        // [n]: accepted after n steps (0 to 3); [4]: not converged, initial estimate kept.
        std::array<std::uint64_t, 5> counts {};
    };

    // Cutoff mapping and resonance compensation of one sample from the smoothed
    // controls and the modulation value m. Reads nothing of the filter state.
    template <typename V>
    OSTREL_LANE_INLINE static ControlMapping<V> mapControls (V rangeHz, V resonance, V depthOctaves, V m, float maxHz) noexcept
    {
        using lanes::constant;
        const V e = lanes::clamp (depthOctaves * m, constant<V> (-maxDepthExponent), constant<V> (maxDepthExponent));
        const V fc = lanes::clamp (rangeHz * exp2Cubic (e), constant<V> (minCutoffHz),
                                   constant<V> (std::min (maxModulatedCutoffHz, maxHz)));

        const V easing = constant<V> (1.0f) + ((fc - constant<V> (compensationStartHz)) / constant<V> (compensationSpanHz))
                                                  * constant<V> (compensationSlope);
        const V q = lanes::select (fc >= constant<V> (compensationFullHz), resonance * constant<V> (compensationFloor),
                                   lanes::select (fc > constant<V> (compensationStartHz), resonance * easing, resonance));
        return { fc, lanes::clamp (q, constant<V> (minQ), constant<V> (maxQ)),
                 lanes::clamp (fc, constant<V> (minCutoffHz), constant<V> (maxHz)) };
    }

    // Zero-delay-feedback SVF with OTA-driven integrators, solved by Newton's method.
    // Only the state, the tanh evaluations and the Newton divisions are on the chain
    // from one sample to the next: the tanh limits are blended beside it, and the
    // acceptance and the flush sit behind branches that almost always go one way.
    template <typename V>
    OSTREL_LANE_INLINE static Nodes<V> solveAuthentic (V x, const Coefficients<V>& c, Integrators<V>& s, NewtonTally* tally = nullptr) noexcept
    {
        using lanes::constant;

        // Each estimate also carries the states it would leave, so accepting one
        // does not wait for the state update.
        struct Eval
        {
            V h, b, l, shapeH, shapeB, r, n1, n2;
        };

        const V twoG1 = constant<V> (2.0f) * c.g1;
        const V twoG2 = constant<V> (2.0f) * c.g2;
        const auto evaluate = [&] (V h) noexcept
        {
            Eval v;
            v.h = h;
            const auto otaH = otaResponse (h);
            v.shapeH = otaH.shape;
            v.b = c.g1 * otaH.current + s.s1;
            const auto otaB = otaResponse (v.b);
            v.shapeB = otaB.shape;
            v.l = c.g2 * otaB.current + s.s2;
            v.r = ((h - x) + c.k * v.b) + v.l;
            v.n1 = s.s1 + twoG1 * otaH.current;
            v.n2 = s.s2 + twoG2 * otaB.current;
            return v;
        };
        const auto blend = [] (auto mask, const Eval& a, const Eval& b) noexcept
        {
            return Eval { lanes::select (mask, a.h, b.h), lanes::select (mask, a.b, b.b), lanes::select (mask, a.l, b.l),
                          lanes::select (mask, a.shapeH, b.shapeH), lanes::select (mask, a.shapeB, b.shapeB),
                          lanes::select (mask, a.r, b.r), lanes::select (mask, a.n1, b.n1), lanes::select (mask, a.n2, b.n2) };
        };

        const V tolerance = constant<V> (newtonTolerance);
        const Eval initial = evaluate ((x - (c.k + c.g2) * s.s1 - s.s2) * c.a1);
        Eval accepted = initial;
        int stepsTaken = 0;
        bool settled = true;

        const auto pending = lanes::notLanes (lanes::absolute (initial.r) < tolerance);
        if (lanes::anyActive (pending))
        {
            const V one = constant<V> (1.0f);
            auto live = pending;
            Eval current = initial;
            settled = false;
            for (int step = 0; step < maxNewtonSteps; ++step)
            {
                const V slope = one + c.g1 * (one - current.shapeH * current.shapeH)
                                          * (c.k + c.g2 * (one - current.shapeB * current.shapeB));
                current = evaluate (current.h - current.r / slope);
                stepsTaken = step + 1;
                const auto converged = lanes::bothLanes (live, lanes::absolute (current.r) < tolerance);
                if (lanes::covers (converged, live))
                {
                    // Usually every lane converges on the first step together.
                    accepted = step == 0 && lanes::allActive (pending) ? current : blend (converged, current, accepted);
                    settled = true;
                    break;
                }
                accepted = blend (converged, current, accepted);
                live = lanes::bothLanes (live, lanes::notLanes (converged));
            }
        }

        if (tally != nullptr)
            ++tally->counts[settled ? static_cast<size_t> (stepsTaken) : 4u];

        s.s1 = accepted.n1;
        s.s2 = accepted.n2;
        flushTiny (s);
        return { accepted.h, accepted.b, accepted.l };
    }

    // The Smooth voicing's saturating drive at twice the engine rate.
    template <typename V>
    OSTREL_LANE_INLINE static V driveStage (V x, DriveRings<V>& r) noexcept
    {
        using lanes::constant;
        constexpr unsigned mask = DriveRings<V>::size - 1u;
        const auto& h = halfbandTaps;

        r.up[r.upIndex] = constant<V> (2.0f) * x;
        r.up[(r.upIndex + 1u) & mask] = constant<V> (0.0f);

        V yEven = constant<V> (0.0f);
        for (unsigned j = 0; j < 23u; j += 2u)
            yEven = yEven + constant<V> (h[j]) * r.up[(r.upIndex - j) & mask];
        const V yOdd = constant<V> (h[11]) * r.up[(r.upIndex - 10u) & mask];
        r.upIndex = (r.upIndex + 2u) & mask;

        r.down[r.downIndex] = padeTanh (constant<V> (driveGain) * yEven);
        r.down[(r.downIndex + 1u) & mask] = padeTanh (constant<V> (driveGain) * yOdd);

        V d = constant<V> (0.0f);
        for (unsigned j = 0; j < 23u; j += 2u)
            d = d + constant<V> (h[j]) * r.down[(r.downIndex + 1u - j) & mask];
        d = d + constant<V> (h[11]) * r.down[(r.downIndex - 10u) & mask];
        r.downIndex = (r.downIndex + 2u) & mask;

        return x + constant<V> (driveBlend) * (constant<V> (driveMakeup) * d - x);
    }

    // The linear SVF of the Smooth voicing on the driven input u; stateLimit as stateLimitFor.
    template <typename V>
    OSTREL_LANE_INLINE static Nodes<V> solveSmooth (V u, const Coefficients<V>& c, V stateLimit, Integrators<V>& s) noexcept
    {
        Nodes<V> n;
        n.hp = (u - (c.k + c.g2) * s.s1 - s.s2) * c.a1;
        n.bp = c.g1 * n.hp + s.s1;
        n.lp = c.g2 * n.bp + s.s2;

        s.s1 = n.bp + c.g1 * n.hp;
        s.s2 = n.lp + c.g2 * n.bp;
        flushTiny (s);
        // The limit binds only in overload.
        if (lanes::anyActive (lanes::eitherLanes (lanes::absolute (s.s1) > stateLimit, lanes::absolute (s.s2) > stateLimit)))
        {
            s.s1 = lanes::clamp (s.s1, -stateLimit, stateLimit);
            s.s2 = lanes::clamp (s.s2, -stateLimit, stateLimit);
        }
        return n;
    }

    static float stateLimitFor (float q) noexcept { return stateLimitScale / q + stateLimitFloor; }

    template <typename V>
    OSTREL_LANE_INLINE static void flushTiny (Integrators<V>& s) noexcept
    {
        const V threshold = lanes::constant<V> (flushThreshold);
        const auto tiny1 = lanes::absolute (s.s1) < threshold;
        const auto tiny2 = lanes::absolute (s.s2) < threshold;
        if (lanes::anyActive (lanes::eitherLanes (tiny1, tiny2)))
        {
            s.s1 = lanes::select (tiny1, lanes::constant<V> (0.0f), s.s1);
            s.s2 = lanes::select (tiny2, lanes::constant<V> (0.0f), s.s2);
        }
    }

    // The response the filter type selects from a sample's nodes.
    template <typename V>
    OSTREL_LANE_INLINE static V selectResponse (const Nodes<V>& n, int type, int engineMode) noexcept
    {
        V r;
        switch (type)
        {
            case bandpass: r = n.bp; break;
            case highpass: r = n.hp; break;
            case notch:    r = n.hp + n.lp; break;
            case peak:     r = n.lp - n.hp; break;
            default:       r = n.lp; break;
        }

        if (engineMode == envelopeMode)
            r = r * lanes::constant<V> (envelopeOutputGain);
        return r;
    }

    // ---- one sample of this core alone -----------------------------------------

    // One sample of conditioned input x; returns the selected response (before the
    // engine's output DC blocker).
    float processSample (float x, float lfoOutput, bool lfoEdge) noexcept
    {
        updateControls (x, lfoOutput, lfoEdge);
        runFilter (x);
        return response();
    }

    // The filter of the core's voicing on x; leaves hp, bp and lp.
    void runFilter (float x) noexcept
    {
        Integrators<float> s { s1, s2 };
        const Nodes<float> n = otaModel == authentic ? solveAuthentic (x, coefficients(), s)
                                                     : solveSmooth (driveStage (x, drive), coefficients(), stateLimitFor (resonanceQ), s);
        s1 = s.s1;
        s2 = s.s2;
        setNodes (n);
    }

    // Smoothers, modulation, cutoff mapping and the two change tests for one sample.
    // Reads nothing of the filter state, so the filters may run after a block of it.
    void updateControls (float x, float lfoOutput, bool lfoEdge) noexcept
    {
        const float rangeHz = rangeSmoother.step();
        const float smoothedQ = resonanceSmoother.step();
        const float depthOct = depthSmoother.step();
        const float m = modulationValue (x, lfoOutput, lfoEdge);
        const auto mapped = mapControls (rangeHz, smoothedQ, depthOct, m, maxCutoffHz());
        modulatedCutoffHz = mapped.cutoffHz;
        applyChangeTests (mapped.q, mapped.limitedHz);
    }

    float maxCutoffHz() const noexcept { return static_cast<float> (cutoffRateLimit * sampleRate); }

    float modulationValue (float x, float lfoOutput, bool lfoEdge) noexcept
    {
        if (mode == envelopeMode)
            return envelopeFollower.step (x);
        if (mode == sampleHoldMode)
            return sampleHold.step (lfoEdge);
        return lfoOutput;
    }

    // The resonance and cutoff change tests for a compensated q and a limited cutoff.
    void applyChangeTests (float q, float fcLimited) noexcept
    {
        testForChanges (q, fcLimited);
        applyPendingCoefficients();
    }

    // The change tests alone: they move the cutoff and resonance the coefficients
    // are for and note which computation the last change asks for. Each computation
    // sets every coefficient, so only the last one asked for counts.
    void testForChanges (float q, float fcLimited) noexcept
    {
        if (std::abs (q - resonanceQ) > resonanceChangeQ)
        {
            resonanceQ = q;
            lastCutoffHz = cutoffHz;
            pendingCoefficients = PendingCoefficients::precise;
        }

        if (std::abs (fcLimited - lastCutoffHz) > cutoffChangeHz)
        {
            cutoffHz = fcLimited;
            lastCutoffHz = fcLimited;
            pendingCoefficients = PendingCoefficients::plain;
        }
    }

    // The coefficients the change tests asked for, from the cutoff and resonance they left.
    void applyPendingCoefficients() noexcept
    {
        if (pendingCoefficients == PendingCoefficients::none)
            return;
        if (pendingCoefficients == PendingCoefficients::precise)
            computeCoefficientsPrecise (cutoffHz, resonanceQ);
        else
            computeCoefficients (cutoffHz, resonanceQ);
        pendingCoefficients = PendingCoefficients::none;
    }

    // The response selected from the last filter outputs.
    float response() const noexcept
    {
        return selectResponse (Nodes<float> { hp, bp, lp }, filterType, mode);
    }

    // ---- silence -----------------------------------------------------------------

    // True when the filter (states, last outputs and the drive stage's histories)
    // holds exact +0.0: a silent input then leaves it silent and gives silence.
    bool holdsOnlyZeros() const noexcept
    {
        return isPositiveZero (s1) && isPositiveZero (s2) && isPositiveZero (hp) && isPositiveZero (bp) && isPositiveZero (lp)
               && onlyPositiveZeros (drive.up.data(), static_cast<int> (drive.up.size()))
               && onlyPositiveZeros (drive.down.data(), static_cast<int> (drive.down.size()));
    }

    // The drive stage's ring positions after numSamples of silence; the rings hold
    // only zeros, so nothing else of the filter changes.
    void skipSilentSamples (int numSamples) noexcept
    {
        if (otaModel == authentic || numSamples <= 0)
            return;
        constexpr unsigned mask = DriveRings<float>::size - 1u;
        const unsigned steps = 2u * (static_cast<unsigned> (numSamples) & mask);
        drive.upIndex = (drive.upIndex + steps) & mask;
        drive.downIndex = (drive.downIndex + steps) & mask;
    }

    // True when a step of every control glide leaves it exactly where it is, so a
    // silent run may map its controls several samples at a time.
    bool controlsAtRest() const noexcept;
    // True when the other core's controls would follow exactly this core's path
    // through the same modulation values.
    bool controlsMatch (const KDV7Core& other) const noexcept;

    // The controls over a silent run of count samples with the glides at rest:
    // the same values and change tests as count calls of updateControls with a
    // +0.0 input (lfoEdge may be null outside S/H mode). Coefficients wait for applyPendingCoefficients: a silent filter never
    // reads them, and only the last change's are kept. lfoOutput holds silentRunLength
    // values: the mapping's vectors read past count (and never use what they read there).
    void advanceControlsAtRest (const float* lfoOutput, const bool* lfoEdge, int count) noexcept;
    // The first sample from `from` on whose change tests would change something.
    int nextChange (const float* q, const float* limited, int from, int count) const noexcept;
    // What advanceControlsAtRest left for another core whose controls matched.
    void takeSilentRunFrom (const KDV7Core& other) noexcept;

    // The longest run advanceControlsAtRest takes at once.
    static constexpr int silentRunLength = 64;

    // advanceControlsAtRest in two halves, so that a run's change tests can wait for
    // (and run beside) the oscillator's next run: the mapping, then the tests.
    struct SilentRun
    {
        alignas (64) float q[silentRunLength];
        alignas (64) float limited[silentRunLength];
        alignas (64) float cutoff[silentRunLength];
        // The cutoff test's bounds for the steps.
        alignas (64) std::uint32_t lows[silentRunLength];
        alignas (64) std::uint32_t spans[silentRunLength];
        int count = 0;
        // Set when the wide mapping made the bounds and tested the resonance against testedQ.
        bool boundsMade = false;
        bool resonanceMoves = false;
        bool boundsExact = false;
        float testedQ = 0.0f;
    };
    // forSteps: the run's tests may go as steps (beginChangeSteps), which need the bounds.
    void mapSilentRun (const float* lfoOutput, const bool* lfoEdge, int count, SilentRun& run, bool forSteps) noexcept;
    void testSilentRun (const SilentRun& run) noexcept;
    // The run's change tests as branch-free steps, when its resonance test cannot fire
    // (then the cutoff test alone moves anything); false otherwise.
    bool beginChangeSteps (SilentRun& run, SilentChangeRun& steps) const noexcept;
    // What the steps left, once each has run.
    void endChangeSteps (const SilentRun& run, const SilentChangeRun& steps) noexcept;

    // ---- what the engine's owner and the tests read or set ----------------------

    // Rest a control's glide at v (no glide), as a settled setting would leave it.
    void holdRange (float hz) noexcept { rangeSmoother.setCurrentAndTarget (hz); }
    void holdResonance (float q) noexcept { resonanceSmoother.setCurrentAndTarget (q); }
    void holdDepth (float octaves) noexcept { depthSmoother.setCurrentAndTarget (octaves); }
    // The cutoff the next preparation computes its coefficients from.
    void setCutoffHz (float hz) noexcept { cutoffHz = hz; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMode() const noexcept { return mode; }
    int getFilterType() const noexcept { return filterType; }
    int getOtaModel() const noexcept { return otaModel; }
    // The cutoff and resonance the coefficients were last computed for.
    float getCutoffHz() const noexcept { return cutoffHz; }
    float getResonanceQ() const noexcept { return resonanceQ; }
    // -1 until a change test has run since preparation, a reset or a model change.
    float getLastCutoffHz() const noexcept { return lastCutoffHz; }
    float getModulatedCutoffHz() const noexcept { return modulatedCutoffHz; }
    float getG() const noexcept { return g; }
    Coefficients<float> coefficients() const noexcept { return { g1, g2, k, a1 }; }
    Integrators<float> integrators() const noexcept { return { s1, s2 }; }
    Nodes<float> nodes() const noexcept { return { hp, bp, lp }; }
    const ControlSmoother& getRangeSmoother() const noexcept { return rangeSmoother; }
    const ControlSmoother& getResonanceSmoother() const noexcept { return resonanceSmoother; }
    const ControlSmoother& getDepthSmoother() const noexcept { return depthSmoother; }
    const SampleHoldGenerator& getSampleHold() const noexcept { return sampleHold; }
    const EnvelopeFollower& getEnvelopeFollower() const noexcept { return envelopeFollower; }

private:
    // The engine runs both channels' cores in one pass (their controls and solvers
    // side by side in lanes), so it works on their state directly.
    friend class KDV7Filter;

    void setNodes (const Nodes<float>& n) noexcept
    {
        hp = n.hp;
        bp = n.bp;
        lp = n.lp;
    }

    double sampleRate = 44100.0;
    float cutoffHz = 1000.0f;
    float resonanceQ = 0.707f;
    std::int32_t filterType = 0;
    std::int32_t otaModel = 0;
    float g = 0.0f;
    float g1 = 0.0f;
    float g2 = 0.0f;
    float k = 1.0f;
    float a1 = 0.0f;
    float lastCutoffHz = -1.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float lp = 0.0f;
    float bp = 0.0f;
    float hp = 0.0f;
    DriveRings<float> drive;
    SampleHoldGenerator sampleHold;
    EnvelopeFollower envelopeFollower;
    std::int32_t mode = 0;
    ControlSmoother rangeSmoother;
    ControlSmoother resonanceSmoother;
    ControlSmoother depthSmoother;
    float modulatedCutoffHz = 500.0f;
    // Which coefficient computation a silent run's change tests last asked for.
    enum class PendingCoefficients : std::int32_t { none, plain, precise };
    PendingCoefficients pendingCoefficients = PendingCoefficients::none;
};
} // namespace ostrel

#pragma once

#include <array>
#include <cstdint>

#include "Approximations.h"
#include "ControlSmoother.h"
#include "EnvelopeFollower.h"
#include "SampleHoldGenerator.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define OSTREL_CORE_PAIR_SIMD 1
#else
 #define OSTREL_CORE_PAIR_SIMD 0
#endif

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
        const double hz = fc < 20.0f ? 20.0 : std::min (0.4 * sampleRate, static_cast<double> (fc));
        setCoefficients (prewarpGainPrecise (3.141592653589793 * hz / sampleRate, otaModel), q);
    }

    void setCoefficients (float newG, float q) noexcept
    {
        g = newG;
        g1 = g * kSqrt30;
        g2 = g / kSqrt30;
        k = 1.0f / (q > 0.5f ? q : 0.5f);
        a1 = 1.0f / ((g1 * g2 + 1.0f) + k * g1);
    }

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
        if (otaModel == authentic)
            runAuthentic (x);
        else
            runSmooth (x);
    }

    // Smoothers, modulation, cutoff mapping and the two change tests for one sample.
    // Reads nothing of the filter state, so two channels' filters may run after it together.
    void updateControls (float x, float lfoOutput, bool lfoEdge) noexcept
    {
        const float rangeHz = rangeSmoother.step();
        const float smoothedQ = resonanceSmoother.step();
        const float depthOct = depthSmoother.step();
        const float m = modulationValue (x, lfoOutput, lfoEdge);

        const float e = clampf (depthOct * m, -10.0f, 10.0f);
        const float maxHz = static_cast<float> (0.4 * sampleRate);
        float fc = rangeHz * exp2Cubic (e);
        fc = clampf (fc, 20.0f, std::min (5000.0f, maxHz));
        modulatedCutoffHz = fc;

        float q = smoothedQ;
        if (fc >= 4000.0f)
            q = q * 0.6f;
        else if (fc > 1000.0f)
            q = q * (1.0f + ((fc - 1000.0f) / 3000.0f) * -0.4f);
        q = clampf (q, 0.5f, 10.0f);

        applyChangeTests (q, clampf (fc, 20.0f, maxHz));
    }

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
        if (std::abs (q - resonanceQ) > 0.05f)
        {
            resonanceQ = q;
            computeCoefficientsPrecise (cutoffHz, q);
            lastCutoffHz = cutoffHz;
        }

        if (std::abs (fcLimited - lastCutoffHz) > 1.0f)
        {
            cutoffHz = fcLimited;
            computeCoefficients (fcLimited, resonanceQ);
            lastCutoffHz = fcLimited;
        }
    }

    // The response selected from the last filter outputs.
    float response() const noexcept
    {
        float r;
        switch (filterType)
        {
            case bandpass: r = bp; break;
            case highpass: r = hp; break;
            case notch:    r = hp + lp; break;
            case peak:     r = lp - hp; break;
            default:       r = lp; break;
        }

        if (mode == envelopeMode)
            r *= 0.707f;
        return r;
    }

    // Zero-delay-feedback SVF with OTA-driven integrators, solved by Newton's method.
    void runAuthentic (float x) noexcept
    {
        struct Eval
        {
            float h, b, l, th, tb, r;
        };

        const auto evaluate = [this, x] (float h) noexcept
        {
            Eval v;
            v.h = h;
            v.th = padeTanh (0.6217553f * h);
            v.b = g1 * (1.6083498f * v.th) + s1;
            v.tb = padeTanh (0.6217553f * v.b);
            v.l = g2 * (1.6083498f * v.tb) + s2;
            v.r = ((h - x) + k * v.b) + v.l;
            return v;
        };

        const Eval initial = evaluate ((x - (k + g2) * s1 - s2) * a1);
        Eval accepted = initial;

        if (! (std::abs (initial.r) < 1.0e-6f))
        {
            Eval current = initial;
            bool converged = false;
            for (int i = 0; i < 3 && ! converged; ++i)
            {
                const float jacobian = 1.0f + g1 * (1.0f - current.th * current.th) * (k + g2 * (1.0f - current.tb * current.tb));
                current = evaluate (current.h - current.r / jacobian);
                converged = std::abs (current.r) < 1.0e-6f;
            }
            if (converged)
                accepted = current;
        }

        hp = accepted.h;
        bp = accepted.b;
        lp = accepted.l;

        s1 = s1 + 2.0f * g1 * (1.6083498f * accepted.th);
        s2 = s2 + 2.0f * g2 * (1.6083498f * accepted.tb);
        if (std::abs (s1) < 1.0e-15f) s1 = 0.0f;
        if (std::abs (s2) < 1.0e-15f) s2 = 0.0f;
    }

#if OSTREL_CORE_PAIR_SIMD
    // runAuthentic on two cores at once, one per SIMD lane: the same operations in the
    // same order, so each lane's result equals the single-core one bit for bit. The two
    // channels' solver chains are latency bound; side by side they cost about one.
    // The integrator states s1 and s2 of both cores travel in s1Pair and s2Pair (lanes 0
    // and 1) across a run of samples, so the solver chain never waits on memory; the
    // caller loads them with loadStatePair and writes them back with storeStatePair.
    static void runAuthenticPair (KDV7Core& a, KDV7Core& b, float xa, float xb, __m128& s1Pair, __m128& s2Pair) noexcept
    {
        const __m128 x = _mm_setr_ps (xa, xb, 0.0f, 0.0f);
        const CoefficientPair c = loadCoefficientPair (a, b);
        const __m128 g1 = c.g1, g2 = c.g2, k = c.k, a1 = c.a1;
        const __m128 s1 = s1Pair;
        const __m128 s2 = s2Pair;

        const __m128 scaleIn = _mm_set1_ps (0.6217553f);
        const __m128 scaleOut = _mm_set1_ps (1.6083498f);
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 tolerance = _mm_set1_ps (1.0e-6f);

        const __m128 twoG1 = _mm_mul_ps (_mm_set1_ps (2.0f), g1);
        const __m128 twoG2 = _mm_mul_ps (_mm_set1_ps (2.0f), g2);
        const __m128 flush = _mm_set1_ps (1.0e-15f);
        const auto flushed = [flush] (__m128 v) noexcept { return _mm_andnot_ps (_mm_cmplt_ps (abs4 (v), flush), v); };

        // Each estimate also carries the states it would leave, so accepting one
        // does not wait for the state update.
        struct Eval
        {
            __m128 h, b, l, th, tb, r, n1, n2;
        };

        const auto evaluate = [&] (__m128 h) noexcept
        {
            Eval v;
            v.h = h;
            v.th = padeTanh4 (_mm_mul_ps (scaleIn, h));
            const __m128 otaH = _mm_mul_ps (scaleOut, v.th);
            v.b = _mm_add_ps (_mm_mul_ps (g1, otaH), s1);
            v.tb = padeTanh4 (_mm_mul_ps (scaleIn, v.b));
            const __m128 otaB = _mm_mul_ps (scaleOut, v.tb);
            v.l = _mm_add_ps (_mm_mul_ps (g2, otaB), s2);
            v.r = _mm_add_ps (_mm_add_ps (_mm_sub_ps (h, x), _mm_mul_ps (k, v.b)), v.l);
            v.n1 = flushed (_mm_add_ps (s1, _mm_mul_ps (twoG1, otaH)));
            v.n2 = flushed (_mm_add_ps (s2, _mm_mul_ps (twoG2, otaB)));
            return v;
        };

        const __m128 h0 = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (_mm_add_ps (k, g2), s1)), s2), a1);
        const Eval initial = evaluate (h0);
        Eval accepted = initial;

        // Lanes still iterating; lanes 2 and 3 carry nothing.
        __m128 active = _mm_andnot_ps (_mm_cmplt_ps (abs4 (initial.r), tolerance), _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0)));
        Eval current = initial;
        for (int i = 0; i < 3 && _mm_movemask_ps (active) != 0; ++i)
        {
            const __m128 dampedTb = _mm_add_ps (k, _mm_mul_ps (g2, _mm_sub_ps (one, _mm_mul_ps (current.tb, current.tb))));
            const __m128 jacobian = _mm_add_ps (one, _mm_mul_ps (_mm_mul_ps (g1, _mm_sub_ps (one, _mm_mul_ps (current.th, current.th))), dampedTb));
            current = evaluate (_mm_sub_ps (current.h, _mm_div_ps (current.r, jacobian)));
            const __m128 converged = _mm_and_ps (active, _mm_cmplt_ps (abs4 (current.r), tolerance));
            accepted.h = select4 (converged, current.h, accepted.h);
            accepted.b = select4 (converged, current.b, accepted.b);
            accepted.l = select4 (converged, current.l, accepted.l);
            accepted.n1 = select4 (converged, current.n1, accepted.n1);
            accepted.n2 = select4 (converged, current.n2, accepted.n2);
            active = _mm_andnot_ps (converged, active);
        }

        s1Pair = accepted.n1;
        s2Pair = accepted.n2;

        storeNodePair (a, b, accepted.h, accepted.b, accepted.l);
    }

    // runSmooth on two cores at once; needs both cores' ring indexes equal.
    static void runSmoothPair (KDV7Core& a, KDV7Core& b, float xa, float xb, __m128& s1Pair, __m128& s2Pair) noexcept
    {
        constexpr unsigned mask = 31u;
        const auto& h = halfbandTaps;
        const auto lanes = [&a, &b] (const std::array<float, 32> KDV7Core::* ring, unsigned i) noexcept
        {
            return _mm_setr_ps ((a.*ring)[i & mask], (b.*ring)[i & mask], 0.0f, 0.0f);
        };

        const unsigned up = a.upIndex;
        a.upRing[up] = 2.0f * xa;
        b.upRing[up] = 2.0f * xb;
        a.upRing[(up + 1u) & mask] = 0.0f;
        b.upRing[(up + 1u) & mask] = 0.0f;

        __m128 yEven = _mm_setzero_ps();
        for (unsigned j = 0; j < 23u; j += 2u)
            yEven = _mm_add_ps (yEven, _mm_mul_ps (_mm_set1_ps (h[j]), lanes (&KDV7Core::upRing, up - j)));
        const __m128 yOdd = _mm_mul_ps (_mm_set1_ps (h[11]), lanes (&KDV7Core::upRing, up - 10u));
        a.upIndex = b.upIndex = (up + 2u) & mask;

        const __m128 drive = _mm_set1_ps (1.1f);
        alignas (16) float shaped[2][4];
        _mm_store_ps (shaped[0], padeTanh4 (_mm_mul_ps (drive, yEven)));
        _mm_store_ps (shaped[1], padeTanh4 (_mm_mul_ps (drive, yOdd)));
        const unsigned down = a.downIndex;
        a.downRing[down] = shaped[0][0];
        b.downRing[down] = shaped[0][1];
        a.downRing[(down + 1u) & mask] = shaped[1][0];
        b.downRing[(down + 1u) & mask] = shaped[1][1];

        __m128 d = _mm_setzero_ps();
        for (unsigned j = 0; j < 23u; j += 2u)
            d = _mm_add_ps (d, _mm_mul_ps (_mm_set1_ps (h[j]), lanes (&KDV7Core::downRing, down + 1u - j)));
        d = _mm_add_ps (d, _mm_mul_ps (_mm_set1_ps (h[11]), lanes (&KDV7Core::downRing, down - 10u)));
        a.downIndex = b.downIndex = (down + 2u) & mask;

        const __m128 x = _mm_setr_ps (xa, xb, 0.0f, 0.0f);
        const __m128 u = _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (0.3f), _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.8181817531585693f), d), x)));

        const CoefficientPair c = loadCoefficientPair (a, b);
        const __m128 g1 = c.g1, g2 = c.g2, k = c.k, a1 = c.a1;
        const __m128 s1 = s1Pair;
        const __m128 s2 = s2Pair;

        const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (_mm_add_ps (k, g2), s1)), s2), a1);
        const __m128 bp = _mm_add_ps (_mm_mul_ps (g1, hp), s1);
        const __m128 lp = _mm_add_ps (_mm_mul_ps (g2, bp), s2);

        const __m128 flush = _mm_set1_ps (1.0e-15f);
        __m128 n1 = _mm_add_ps (bp, _mm_mul_ps (g1, hp));
        __m128 n2 = _mm_add_ps (lp, _mm_mul_ps (g2, bp));
        n1 = _mm_andnot_ps (_mm_cmplt_ps (abs4 (n1), flush), n1);
        n2 = _mm_andnot_ps (_mm_cmplt_ps (abs4 (n2), flush), n2);
        const __m128 limit = _mm_add_ps (_mm_div_ps (_mm_set1_ps (4.0f), _mm_setr_ps (a.resonanceQ, b.resonanceQ, 1.0f, 1.0f)), _mm_set1_ps (2.0f));
        const __m128 negativeLimit = _mm_sub_ps (_mm_setzero_ps(), limit);
        // The limit is positive (or NaN, which leaves the state as the scalar clamp does).
        s1Pair = _mm_max_ps (negativeLimit, _mm_min_ps (limit, n1));
        s2Pair = _mm_max_ps (negativeLimit, _mm_min_ps (limit, n2));

        storeNodePair (a, b, hp, bp, lp);
    }

    struct CoefficientPair
    {
        __m128 g1, g2, k, a1;
    };

    // Lanes 2 and 3 get harmless values (no gain, unit damping).
    static CoefficientPair loadCoefficientPair (const KDV7Core& a, const KDV7Core& b) noexcept
    {
        return { _mm_setr_ps (a.g1, b.g1, 0.0f, 0.0f), _mm_setr_ps (a.g2, b.g2, 0.0f, 0.0f),
                 _mm_setr_ps (a.k, b.k, 1.0f, 1.0f), _mm_setr_ps (a.a1, b.a1, 1.0f, 1.0f) };
    }

    static void storeNodePair (KDV7Core& a, KDV7Core& b, __m128 hp, __m128 bp, __m128 lp) noexcept
    {
        alignas (16) float out[3][4];
        _mm_store_ps (out[0], hp);
        _mm_store_ps (out[1], bp);
        _mm_store_ps (out[2], lp);
        a.hp = out[0][0]; b.hp = out[0][1];
        a.bp = out[1][0]; b.bp = out[1][1];
        a.lp = out[2][0]; b.lp = out[2][1];
    }

    static void loadStatePair (const KDV7Core& a, const KDV7Core& b, __m128& s1Pair, __m128& s2Pair) noexcept
    {
        s1Pair = _mm_setr_ps (a.s1, b.s1, 0.0f, 0.0f);
        s2Pair = _mm_setr_ps (a.s2, b.s2, 0.0f, 0.0f);
    }

    static void storeStatePair (KDV7Core& a, KDV7Core& b, __m128 s1Pair, __m128 s2Pair) noexcept
    {
        alignas (16) float out[2][4];
        _mm_store_ps (out[0], s1Pair);
        _mm_store_ps (out[1], s2Pair);
        a.s1 = out[0][0]; b.s1 = out[0][1];
        a.s2 = out[1][0]; b.s2 = out[1][1];
    }

    // The smoothed controls of two cores in lanes 0 and 1, carried across a run of samples.
    struct ControlPair
    {
        __m128 range, resonance, depth;
        __m128 rangeTarget, resonanceTarget, depthTarget;
        __m128 rangeCoefficient, resonanceCoefficient, depthCoefficient;
        __m128 modulatedCutoff;
    };

    // Pairing the controls needs both cores at one cutoff limit, not below 20 Hz.
    static bool canPairControls (const KDV7Core& a, const KDV7Core& b) noexcept
    {
        const float limitA = static_cast<float> (0.4 * a.sampleRate);
        const float limitB = static_cast<float> (0.4 * b.sampleRate);
        return ! (limitA < limitB) && ! (limitB < limitA) && limitA >= 20.0f;
    }

    static ControlPair loadControlPair (const KDV7Core& a, const KDV7Core& b) noexcept
    {
        const auto lanes = [] (float va, float vb) noexcept { return _mm_setr_ps (va, vb, 0.0f, 0.0f); };
        return { lanes (a.rangeSmoother.current, b.rangeSmoother.current),
                 lanes (a.resonanceSmoother.current, b.resonanceSmoother.current),
                 lanes (a.depthSmoother.current, b.depthSmoother.current),
                 lanes (a.rangeSmoother.target, b.rangeSmoother.target),
                 lanes (a.resonanceSmoother.target, b.resonanceSmoother.target),
                 lanes (a.depthSmoother.target, b.depthSmoother.target),
                 lanes (a.rangeSmoother.coefficient, b.rangeSmoother.coefficient),
                 lanes (a.resonanceSmoother.coefficient, b.resonanceSmoother.coefficient),
                 lanes (a.depthSmoother.coefficient, b.depthSmoother.coefficient),
                 lanes (a.modulatedCutoffHz, b.modulatedCutoffHz) };
    }

    static void storeControlPair (KDV7Core& a, KDV7Core& b, const ControlPair& c) noexcept
    {
        alignas (16) float out[4][4];
        _mm_store_ps (out[0], c.range);
        _mm_store_ps (out[1], c.resonance);
        _mm_store_ps (out[2], c.depth);
        _mm_store_ps (out[3], c.modulatedCutoff);
        a.rangeSmoother.current = out[0][0]; b.rangeSmoother.current = out[0][1];
        a.resonanceSmoother.current = out[1][0]; b.resonanceSmoother.current = out[1][1];
        a.depthSmoother.current = out[2][0]; b.depthSmoother.current = out[2][1];
        a.modulatedCutoffHz = out[3][0]; b.modulatedCutoffHz = out[3][1];
    }

    // updateControls on two cores at once: the same operations per lane, so each core
    // ends exactly as it would alone. Only the change tests run per core.
    static void updateControlsPair (KDV7Core& a, KDV7Core& b, ControlPair& c,
                                    float xa, float xb, float lfoOutput, bool lfoEdge) noexcept
    {
        c.range = smootherStep4 (c.range, c.rangeTarget, c.rangeCoefficient);
        c.resonance = smootherStep4 (c.resonance, c.resonanceTarget, c.resonanceCoefficient);
        c.depth = smootherStep4 (c.depth, c.depthTarget, c.depthCoefficient);

        const __m128 m = _mm_setr_ps (a.modulationValue (xa, lfoOutput, lfoEdge),
                                      b.modulationValue (xb, lfoOutput, lfoEdge), 0.0f, 0.0f);
        const __m128 e = clamp4 (_mm_mul_ps (c.depth, m), -10.0f, 10.0f);
        const float maxHz = static_cast<float> (0.4 * a.sampleRate);
        const __m128 fc = clamp4 (_mm_mul_ps (c.range, exp2Cubic4 (e)), 20.0f, std::min (5000.0f, maxHz));
        c.modulatedCutoff = fc;

        const __m128 q = c.resonance;
        const __m128 qHigh = _mm_mul_ps (q, _mm_set1_ps (0.6f));
        const __m128 slope = _mm_mul_ps (_mm_div_ps (_mm_sub_ps (fc, _mm_set1_ps (1000.0f)), _mm_set1_ps (3000.0f)), _mm_set1_ps (-0.4f));
        const __m128 qMid = _mm_mul_ps (q, _mm_add_ps (_mm_set1_ps (1.0f), slope));
        const __m128 high = _mm_cmpge_ps (fc, _mm_set1_ps (4000.0f));
        const __m128 mid = _mm_cmpgt_ps (fc, _mm_set1_ps (1000.0f));
        const __m128 compensated = clamp4 (select4 (high, qHigh, select4 (mid, qMid, q)), 0.5f, 10.0f);
        const __m128 limited = clamp4 (fc, 20.0f, maxHz);

        alignas (16) float out[2][4];
        _mm_store_ps (out[0], compensated);
        _mm_store_ps (out[1], limited);
        a.applyChangeTests (out[0][0], out[1][0]);
        b.applyChangeTests (out[0][1], out[1][1]);
    }

    // ControlSmoother::step per lane.
    static __m128 smootherStep4 (__m128 current, __m128 target, __m128 coefficient) noexcept
    {
        const __m128 settled = _mm_cmplt_ps (abs4 (_mm_sub_ps (current, target)), _mm_set1_ps (1.0e-8f));
        const __m128 moved = _mm_add_ps (current, _mm_mul_ps (_mm_sub_ps (target, current), coefficient));
        return select4 (settled, target, moved);
    }

    // clampf per lane for lo <= hi (a NaN passes through as there).
    static __m128 clamp4 (__m128 v, float lo, float hi) noexcept
    {
        return _mm_max_ps (_mm_set1_ps (lo), _mm_min_ps (_mm_set1_ps (hi), v));
    }

    // exp2Cubic per lane.
    static __m128 exp2Cubic4 (__m128 e) noexcept
    {
        const __m128i truncated = _mm_cvttps_epi32 (e);
        const __m128 below = _mm_cmplt_ps (e, _mm_cvtepi32_ps (truncated));
        const __m128i n = _mm_add_epi32 (truncated, _mm_castps_si128 (below)); // the mask is -1 where below
        const __m128 f = _mm_sub_ps (e, _mm_cvtepi32_ps (n));
        __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.055504001677036285f), f), _mm_set1_ps (0.24022600054740906f));
        p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (0.6931470036506653f));
        p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
        const __m128 scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
        return _mm_mul_ps (p, scale);
    }

    // padeTanh per lane; the clamp keeps a NaN as the scalar comparisons do.
    static __m128 padeTanh4 (__m128 v) noexcept
    {
        const __m128 u = _mm_max_ps (_mm_set1_ps (-4.0f), _mm_min_ps (_mm_set1_ps (4.0f), v));
        const __m128 u2 = _mm_mul_ps (u, u);
        return _mm_div_ps (_mm_mul_ps (u, _mm_add_ps (_mm_set1_ps (27.0f), u2)),
                           _mm_add_ps (_mm_set1_ps (27.0f), _mm_mul_ps (_mm_set1_ps (9.0f), u2)));
    }

    static __m128 abs4 (__m128 v) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), v); }

    static __m128 select4 (__m128 mask, __m128 whenSet, __m128 otherwise) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whenSet), _mm_andnot_ps (mask, otherwise));
    }
#endif

    // Saturating drive at twice the engine rate, then the linear SVF.
    float driveStage (float x) noexcept
    {
        constexpr unsigned mask = 31u;
        const auto& h = halfbandTaps;

        upRing[upIndex] = 2.0f * x;
        upRing[(upIndex + 1u) & mask] = 0.0f;

        float yEven = 0.0f;
        for (unsigned j = 0; j < 23u; j += 2u)
            yEven += h[j] * upRing[(upIndex - j) & mask];
        const float yOdd = h[11] * upRing[(upIndex - 10u) & mask];
        upIndex = (upIndex + 2u) & mask;

        downRing[downIndex] = padeTanh (1.1f * yEven);
        downRing[(downIndex + 1u) & mask] = padeTanh (1.1f * yOdd);

        float d = 0.0f;
        for (unsigned j = 0; j < 23u; j += 2u)
            d += h[j] * downRing[(downIndex + 1u - j) & mask];
        d += h[11] * downRing[(downIndex - 10u) & mask];
        downIndex = (downIndex + 2u) & mask;

        return x + 0.3f * (1.8181817531585693f * d - x);
    }

    void runSmooth (float x) noexcept
    {
        const float u = driveStage (x);
        hp = (u - (k + g2) * s1 - s2) * a1;
        bp = g1 * hp + s1;
        lp = g2 * bp + s2;

        s1 = bp + g1 * hp;
        s2 = lp + g2 * bp;
        if (std::abs (s1) < 1.0e-15f) s1 = 0.0f;
        if (std::abs (s2) < 1.0e-15f) s2 = 0.0f;
        const float limit = 4.0f / resonanceQ + 2.0f;
        s1 = clampf (s1, -limit, limit);
        s2 = clampf (s2, -limit, limit);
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
    std::array<float, 32> upRing {};
    unsigned upIndex = 0;
    std::array<float, 32> downRing {};
    unsigned downIndex = 0;
    SampleHoldGenerator sampleHold;
    EnvelopeFollower envelopeFollower;
    std::int32_t mode = 0;
    ControlSmoother rangeSmoother;
    ControlSmoother resonanceSmoother;
    ControlSmoother depthSmoother;
    float modulatedCutoffHz = 500.0f;
};
} // namespace ostrel

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/DcBlocker.h"
#include "dsp/KDV7Core.h"
#include "dsp/KDV7Filter.h"
#include "dsp/SilentChangeRun.h"

using namespace ostrel;

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt30 = 5.477225575051661;

struct Settings
{
    int mode = 0;
    int type = 0;
    int ota = 0;
    int waveform = 0;
    float rate = 1.0f;
    float range = 1000.0f;
    float q = 1.0f;
    float depth = 2.0f;
    float mix = 1.0f;
    float sensitivity = 6.0f;
    float attack = 1.5f;
};

void apply (KDV7Filter& f, const Settings& s)
{
    f.setMode (s.mode);
    f.setFilterType (s.type);
    f.setOtaModel (s.ota);
    f.setLfoWaveform (s.waveform);
    f.setLfoRate (s.rate);
    f.setRange (s.range);
    f.setResonance (s.q);
    f.setDepth (s.depth);
    f.setMix (s.mix);
    f.setEnvelopeSensitivity (s.sensitivity);
    f.setEnvelopeAttack (s.attack);
}

// Prepared, set, and reset so the smoothers rest on the settings.
KDV7Filter settledEngine (double fs, const Settings& s, std::uint32_t seed = 17u)
{
    KDV7Filter f (seed);
    f.prepare (fs, 512);
    apply (f, s);
    f.reset();
    return f;
}

// Steady cutoff at the Range frequency: Sample/Hold mode clocked by a 0.05 Hz
// square, whose first edge is ten seconds away.
Settings steady (float range, float q, int type, int ota)
{
    Settings s;
    s.mode = 1;
    s.waveform = 2;
    s.rate = 0.05f;
    s.range = range;
    s.q = q;
    s.type = type;
    s.ota = ota;
    return s;
}

void processMono (KDV7Filter& f, std::vector<float>& samples)
{
    float* channels[1] = { samples.data() };
    f.process (channels, 1, static_cast<int> (samples.size()));
}

std::vector<float> noise (size_t n, float level, unsigned seed)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (gen);
    return v;
}

double rationalTanRef (double w)
{
    const double w2 = w * w, w4 = w2 * w2;
    return w * (945.0 - 105.0 * w2 + w4) / (945.0 - 420.0 * w2 + 15.0 * w4);
}

struct Coefficients { double g, g1, g2, k, a1; };

Coefficients referenceCoefficients (double fc, double q, double fs, int model)
{
    const double w = pi * fc / fs;
    double g = model == 0 ? rationalTanRef (w) : std::tan (w);
    g = std::clamp (g, 0.0001, 4.0);
    const double g1 = g * sqrt30, g2 = g / sqrt30, k = 1.0 / std::max (q, 0.5);
    return { g, g1, g2, k, 1.0 / (1.0 + g1 * k + g1 * g2) };
}

void expectCoefficients (const KDV7Core& core, const Coefficients& r, const char* what)
{
    EXPECT_NEAR (core.getG(), r.g, 2.0e-6 * r.g) << what;
    EXPECT_NEAR (core.coefficients().g1, r.g1, 2.0e-6 * r.g1) << what;
    EXPECT_NEAR (core.coefficients().g2, r.g2, 2.0e-6 * r.g2) << what;
    EXPECT_NEAR (core.coefficients().k, r.k, 1.0e-6) << what;
    EXPECT_NEAR (core.coefficients().a1, r.a1, 2.0e-6 * r.a1) << what;
}

// Amplitude of the component at `hz` over a whole number of cycles.
double amplitudeAt (const std::vector<float>& v, size_t start, size_t length, double hz, double fs)
{
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double ph = 2.0 * pi * hz * static_cast<double> (start + i) / fs;
        s += v[start + i] * std::sin (ph);
        c += v[start + i] * std::cos (ph);
    }
    return 2.0 * std::sqrt (s * s + c * c) / static_cast<double> (length);
}
} // namespace

// ---------------------------------------------------------------- coefficients

TEST (DspFilter, CoefficientsMatchIndependentCalculation)
{
    struct Case { float fc; float q; int model; double fs; };
    const Case cases[] = {
        { 1000.0f, 0.707f, 0, 48000.0 },
        { 1000.0f, 0.707f, 1, 48000.0 },
        { 20.0f, 10.0f, 1, 48000.0 },
        { 5000.0f, 0.3f, 0, 44100.0 },   // Q below 0.5 damps as 0.5
        { 3000.0f, 4.0f, 0, 8000.0 },    // far up the rational tangent
        { 3000.0f, 4.0f, 1, 8000.0 },
        { 76800.0f, 2.0f, 1, 192000.0 },
    };
    for (const auto& c : cases)
    {
        KDV7Core core;
        core.setOtaModel (c.model);
        core.prepare (c.fs, 512);
        core.computeCoefficients (c.fc, c.q);
        expectCoefficients (core, referenceCoefficients (c.fc, c.q, c.fs, c.model), "per-sample rule");
        core.computeCoefficientsPrecise (c.fc, c.q);
        expectCoefficients (core, referenceCoefficients (c.fc, c.q, c.fs, c.model), "precise rule");
    }

    // Preparation uses the stored cutoff and resonance, with the cutoff held in [20, 0.4 fs].
    struct Prep { float storedHz; double fs; double expectedHz; };
    const Prep preps[] = { { 1000.0f, 48000.0, 1000.0 }, { 5.0f, 48000.0, 20.0 }, { 9000.0f, 8000.0, 3200.0 } };
    for (const auto& p : preps)
    {
        KDV7Core core;
        core.setOtaModel (1);
        core.setCutoffHz (p.storedHz);
        core.prepare (p.fs, 512);
        expectCoefficients (core, referenceCoefficients (p.expectedHz, 0.707, p.fs, 1), "preparation");
        EXPECT_EQ (core.getLastCutoffHz(), -1.0f);
    }
}

TEST (DspFilter, ChangeTestsRecomputeOnlyBeyondOneHertzAndFiveHundredthsQ)
{
    KDV7Core core;
    core.prepare (48000.0, 512);
    core.holdRange (1000.0f);
    core.holdResonance (2.0f);
    core.processSample (0.0f, 0.0f, false);
    ASSERT_EQ (core.getCutoffHz(), 1000.0f);
    ASSERT_EQ (core.getResonanceQ(), 2.0f);

    // Cutoffs at or below 1 kHz, so the resonance compensation stays out of the way.
    struct Step { float range; float q; float expectedCutoff; float expectedQ; };
    const Step steps[] = {
        { 999.1f, 2.0f, 1000.0f, 2.0f },  // under 1 Hz: coefficients stay
        { 998.5f, 2.0f, 998.5f, 2.0f },
        { 998.5f, 2.04f, 998.5f, 2.0f },  // under 0.05: stays
        { 998.5f, 2.06f, 998.5f, 2.06f },
    };
    for (const auto& s : steps)
    {
        core.holdRange (s.range);
        core.holdResonance (s.q);
        core.processSample (0.0f, 0.0f, false);
        EXPECT_FLOAT_EQ (core.getCutoffHz(), s.expectedCutoff) << s.range << " / " << s.q;
        EXPECT_FLOAT_EQ (core.getResonanceQ(), s.expectedQ) << s.range << " / " << s.q;
        EXPECT_NEAR (core.coefficients().k, 1.0 / s.expectedQ, 1.0e-6);
    }
}

// The branch-free steps of a silent run's cutoff test fire exactly where the test
// |c - last| > 1 does, also at the bounds' last bits and from the reset's -1.
TEST (DspFilter, ChangeStepsFireExactlyWhereTheCutoffTestFires)
{
    const auto step = [] (float v, int ulps) {
        for (; ulps > 0; --ulps)
            v = std::nextafter (v, std::numeric_limits<float>::infinity());
        for (; ulps < 0; ++ulps)
            v = std::nextafter (v, -std::numeric_limits<float>::infinity());
        return v;
    };
    std::mt19937 rng (5u);
    std::vector<std::vector<float>> runs;
    std::vector<float> lasts;
    // Around each bound of several cutoffs, down to the last bit on both sides.
    for (const float last : { 22.0f, 23.5f, 999.5f, 1000.0f, 4095.99f, 19199.0f, 614399.0f })
        for (int ulps = -3; ulps <= 3; ++ulps)
        {
            runs.push_back ({ step (last + 1.0f, ulps), step (last - 1.0f, ulps), last, step (last + 1.0f, -ulps) });
            lasts.push_back (last);
        }
    // A slow sweep (changes every few samples), a fast one, and random values.
    std::vector<float> slow, fast, scattered;
    for (int i = 0; i < 64; ++i)
    {
        slow.push_back (500.0f + 0.37f * (float) i);
        fast.push_back (2000.0f - 13.3f * (float) i);
        scattered.push_back (std::uniform_real_distribution<float> (20.0f, 25.0f) (rng));
    }
    for (const float last : { -1.0f, 0.0f, -0.0f, 500.0f, 1999.5f, std::numeric_limits<float>::infinity() })
        for (const auto* run : { &slow, &fast, &scattered })
        {
            runs.push_back (*run);
            lasts.push_back (last);
        }

    for (size_t r = 0; r < runs.size(); ++r)
    {
        const auto& c = runs[r];
        SCOPED_TRACE (testing::Message() << "run " << r << ", last " << lasts[r]);
        const int n = (int) c.size();
        std::vector<std::uint32_t> lows (c.size()), spans (c.size());
        ASSERT_TRUE (SilentChangeRun::makeBounds (c.data(), n, lows.data(), spans.data()));
        SilentChangeRun steps (c.data(), lows.data(), spans.data(), n, lasts[r]);

        float last = lasts[r];
        bool fired = false;
        for (int i = 0; i < n; ++i)
        {
            steps.step (i);
            if (std::abs (c[(size_t) i] - last) > KDV7Core::cutoffChangeHz)
            {
                last = c[(size_t) i];
                fired = true;
            }
            ASSERT_EQ (floatBits (steps.lastCutoffHz()), floatBits (last)) << "sample " << i;
        }
        EXPECT_EQ (steps.anyChange(), fired);
    }

    // Outside the range the bounds are exact in, the run takes the per-sample tests.
    std::uint32_t lows[5], spans[5];
    for (const float outside : { 19.99f, 1.5e6f, std::numeric_limits<float>::quiet_NaN() })
    {
        const float c[5] = { 100.0f, 200.0f, 300.0f, 400.0f, outside };
        EXPECT_FALSE (SilentChangeRun::makeBounds (c, 5, lows, spans)) << outside;
    }
}

TEST (DspFilter, ResonanceCompensationAboveOneKilohertz)
{
    // m drives the cutoff to Range * 2^(2m): m = 0.5 doubles it, m = 1 quadruples it.
    struct Case { float range; float m; float q; double expectedQ; };
    const Case cases[] = {
        { 1000.0f, 0.0f, 10.0f, 10.0 },
        { 1000.0f, 0.5f, 10.0f, 8.666667 },  // 2000 Hz
        { 1000.0f, 1.0f, 10.0f, 6.0 },       // 4000 Hz
        { 2000.0f, 1.0f, 10.0f, 6.0 },       // 5000 Hz (clamped)
        { 2500.0f, 0.0f, 5.0f, 4.0 },
        { 1000.0f, 1.0f, 0.6f, 0.5 },        // never below 0.5
    };
    for (const auto& c : cases)
    {
        KDV7Core core;
        core.prepare (48000.0, 512);
        core.holdRange (c.range);
        core.holdResonance (c.q);
        core.processSample (0.0f, c.m, false);
        EXPECT_NEAR (core.getResonanceQ(), c.expectedQ, 1.0e-4) << c.range << " Hz, m " << c.m << ", Q " << c.q;
    }
}

TEST (DspFilter, OtaModelChangeForcesRecompute)
{
    const double fs = 8000.0;
    auto f = settledEngine (fs, steady (3000.0f, 1.0f, 0, 0));
    std::vector<float> block (64, 0.0f);
    processMono (f, block);
    auto& core = f.getCores()[0];
    ASSERT_EQ (core.getCutoffHz(), 3000.0f);
    const float authenticG = core.getG();
    EXPECT_NEAR (authenticG, rationalTanRef (static_cast<float> (pi * 3000.0 / fs)), 2.0e-6 * authenticG);

    // Same model again: nothing forced.
    f.setOtaModel (0);
    EXPECT_EQ (core.getLastCutoffHz(), 3000.0f);

    f.setOtaModel (1);
    EXPECT_EQ (core.getLastCutoffHz(), -1.0f);
    EXPECT_EQ (f.getCores()[1].getLastCutoffHz(), -1.0f);
    std::vector<float> one (1, 0.0f);
    processMono (f, one);
    EXPECT_NEAR (core.getG(), std::tan (pi * 3000.0 / fs), 2.0e-6 * core.getG());
    EXPECT_GT (std::abs (core.getG() - authenticG), 1.5e-6f); // some ulps apart at 0.375 x rate
}

// ---------------------------------------------------------------- mapping and clamps

TEST (DspFilter, ModulatedCutoffFollowsOscillatorAndStopsAtLimits)
{
    // A slow sine, so the 3.5 ms output smoothing costs well under 0.1 % of the swing;
    // unclamped extremes then sit within the cubic exponential's 0.6 % of Range * 2^+-depth.
    struct Case { float range; float depth; double fs; float top; bool topClamped; float bottom; bool bottomClamped; };
    const Case cases[] = {
        { 3000.0f, 4.0f, 48000.0, 5000.0f, true, 3000.0f / 16.0f, false },
        { 80.0f, 4.0f, 48000.0, 80.0f * 16.0f, false, 20.0f, true },
        { 3000.0f, 4.0f, 8000.0, 3200.0f, true, 3000.0f / 16.0f, false }, // 0.4 x rate is below 5 kHz
    };
    for (const auto& c : cases)
    {
        Settings s;
        s.waveform = 1;
        s.rate = 0.5f;
        s.range = c.range;
        s.depth = c.depth;
        auto f = settledEngine (c.fs, s);
        KDV7LFO twin (1u);
        twin.setWaveform (1);
        twin.setRateHz (0.5f);
        twin.prepare (c.fs);

        float hi = 0.0f, lo = 1.0e9f;
        std::vector<float> one (1);
        const int n = static_cast<int> (2.5 * c.fs);
        for (int i = 0; i < n; ++i)
        {
            one[0] = 0.0f;
            processMono (f, one);
            twin.tick();
            const double unclamped = c.range * exp2Cubic (c.depth * twin.getOutput());
            const double expected = std::clamp (unclamped, 20.0, std::min (5000.0, 0.4 * c.fs));
            ASSERT_NEAR (f.getModulatedCutoffHz(), expected, 1.0e-4 * expected) << "sample " << i;
            hi = std::max (hi, f.getModulatedCutoffHz());
            lo = std::min (lo, f.getModulatedCutoffHz());
        }
        if (c.topClamped)
            EXPECT_EQ (hi, c.top);
        else
            EXPECT_NEAR (hi, c.top, 0.007 * c.top);
        if (c.bottomClamped)
            EXPECT_EQ (lo, c.bottom);
        else
            EXPECT_NEAR (lo, c.bottom, 0.007 * c.bottom);
    }
}

TEST (DspFilter, SmoothersStartFromDefaultsAfterPrepareAndGlideToSettings)
{
    const double fs = 48000.0;
    KDV7Filter f (3u);
    f.prepare (fs, 512);
    for (const auto& core : f.getCores())
    {
        EXPECT_EQ (core.getRangeSmoother().getCurrent(), 500.0f);
        EXPECT_EQ (core.getResonanceSmoother().getCurrent(), 1.0f);
        EXPECT_EQ (core.getDepthSmoother().getCurrent(), 2.0f);
        EXPECT_EQ (core.getRangeSmoother().getTarget(), 500.0f);
    }

    Settings s;
    s.range = 3000.0f;
    s.q = 8.0f;
    s.depth = 0.5f;
    apply (f, s);
    std::vector<float> one (1, 0.0f);
    processMono (f, one);
    const double coefficient = 1.0 - std::exp (-2.2 / (0.005 * fs));
    EXPECT_NEAR (f.getCores()[0].getRangeSmoother().getCurrent(), 500.0 + 2500.0 * coefficient, 1.0e-3);
    EXPECT_NEAR (f.getCores()[0].getResonanceSmoother().getCurrent(), 1.0 + 7.0 * coefficient, 1.0e-5);

    // Within a few milliseconds they sit on the settings.
    std::vector<float> block (static_cast<size_t> (0.025 * fs), 0.0f);
    processMono (f, block);
    EXPECT_NEAR (f.getCores()[0].getRangeSmoother().getCurrent(), 3000.0f, 0.1f);
    EXPECT_NEAR (f.getCores()[0].getResonanceSmoother().getCurrent(), 8.0f, 1.0e-3f);
    EXPECT_NEAR (f.getCores()[0].getDepthSmoother().getCurrent(), 0.5f, 1.0e-3f);
}

TEST (DspFilter, DcBlockerPoleAndStep)
{
    struct Case { double fs; float expected; };
    const Case cases[] = {
        { 6000.0, 0.99f },                                            // limited below
        { 8000.0, static_cast<float> (1.0 - 62.83185307179586 / 8000.0) },
        { 48000.0, static_cast<float> (1.0 - 62.83185307179586 / 48000.0) },
        { 384000.0, static_cast<float> (1.0 - 62.83185307179586 / 384000.0) },
        { 768000.0, 0.9999f },                                        // limited above
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (DcBlocker::poleForRate (c.fs), c.expected) << c.fs;
        KDV7Filter f (1u);
        f.prepare (c.fs, 64);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ (f.getInputDcBlocker (i).getPole(), c.expected);
            EXPECT_EQ (f.getOutputDcBlocker (i).getPole(), c.expected);
        }
    }

    // The step returns the unflushed output but stores tiny history as 0.
    DcBlocker b;
    b.setPole (0.5f);
    EXPECT_FLOAT_EQ (b.step (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (b.step (1.0f), 0.5f);
    DcBlocker tiny;
    EXPECT_EQ (tiny.step (1.0e-16f), 1.0e-16f);
    EXPECT_EQ (tiny.getLastOutput(), 0.0f);
    EXPECT_EQ (tiny.getLastInput(), 1.0e-16f);
}

// ---------------------------------------------------------------- signal behaviour

TEST (DspFilter, SilenceAfterSignalBecomesExactZero)
{
    const double fs = 48000.0;
    struct Case { int mode; int ota; };
    const Case cases[] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 }, { 2, 1 } };
    for (const auto& c : cases)
    {
        Settings s;
        s.mode = c.mode;
        s.ota = c.ota;
        s.q = 10.0f;
        s.rate = 3.0f;
        s.waveform = 2;
        auto f = settledEngine (fs, s);

        std::vector<float> burst = noise (4800, 0.8f, 5u);
        processMono (f, burst);
        std::vector<float> silence (static_cast<size_t> (fs * 3.0), 0.0f);
        processMono (f, silence);
        const auto firstNonZero = std::find_if (silence.begin() + static_cast<long> (fs * 2.0), silence.end(), [] (float v) { return v != 0.0f; });
        EXPECT_EQ (firstNonZero, silence.end()) << "mode " << c.mode << " model " << c.ota;
        EXPECT_EQ (f.getCores()[0].integrators().s1, 0.0f);
        EXPECT_EQ (f.getCores()[0].integrators().s2, 0.0f);
    }
}

TEST (DspFilter, MagnitudeResponseOfEachTypeAtSteadyCutoff)
{
    // Small-signal prediction built from the structure: two DC blockers, for Smooth
    // the drive stage's linear path (0.7 dry plus 0.3 x 1.8181817 x 1.1 x the
    // up/down half-band chain), and the state-variable filter with integrator gains
    // g*sqrt(30) and g/sqrt(30) under the bilinear map.
    const double fs = 48000.0, fc = 1000.0, q = 2.0, amp = 0.01;
    const auto taps = KDV7Core::halfbandTaps;
    std::array<double, 45> hh {};
    for (size_t i = 0; i < 23; ++i)
        for (size_t j = 0; j < 23; ++j)
            hh[i + j] += static_cast<double> (taps[i]) * static_cast<double> (taps[j]);

    const double R = DcBlocker::poleForRate (fs);
    const auto predict = [&] (int type, int model, double hz)
    {
        using C = std::complex<double>;
        const double w = 2.0 * pi * hz / fs;
        const C z1 = std::polar (1.0, -w);
        const C dc = (1.0 - z1) / (1.0 - R * z1);
        C drive = 1.0;
        if (model == 1)
        {
            C chain = 0.0;
            for (int k = 0; k < 22; ++k)
                chain += 2.0 * hh[static_cast<size_t> (2 * k + 1)] * std::polar (1.0, -w * k);
            drive = 0.7 + 0.3 * 1.8181817531585693 * 1.1 * chain;
        }
        const auto co = referenceCoefficients (fc, q, fs, model);
        const C S (0.0, std::tan (w / 2.0));
        const C den = S * S + co.k * co.g1 * S + co.g1 * co.g2;
        const C lp = co.g1 * co.g2 / den, bp = co.g1 * S / den, hp = S * S / den;
        C h;
        switch (type)
        {
            case 1: h = bp; break;
            case 2: h = hp; break;
            case 3: h = hp + lp; break;
            case 4: h = lp - hp; break;
            default: h = lp; break;
        }
        return std::abs (dc * dc * drive * h);
    };

    // Sanity of the prediction itself: notch nulls at the cutoff, Smooth's drive path
    // has the stated DC gain of about 1.276.
    EXPECT_LT (predict (3, 0, fc), 1.0e-9);
    EXPECT_NEAR (predict (0, 1, 1.0) / predict (0, 0, 1.0), 1.276, 0.005);

    const double freqs[] = { 250.0, 1000.0, 4000.0 };
    for (int model = 0; model < 2; ++model)
        for (int type = 0; type < 5; ++type)
            for (double hz : freqs)
            {
                auto f = settledEngine (fs, steady (static_cast<float> (fc), static_cast<float> (q), type, model));
                std::vector<float> signal (static_cast<size_t> (2 * fs));
                for (size_t i = 0; i < signal.size(); ++i)
                    signal[i] = static_cast<float> (amp * std::sin (2.0 * pi * hz * static_cast<double> (i) / fs));
                processMono (f, signal);
                ASSERT_EQ (f.getModulatedCutoffHz(), static_cast<float> (fc));

                // One second settles the 10 Hz blockers far below float resolution; the
                // projection over whole cycles is exact for the fundamental, so what
                // remains is float rounding (~1e-6) and, for Smooth, the drive curve at
                // this level (< 3e-4 relative).
                const double measured = amplitudeAt (signal, static_cast<size_t> (fs), static_cast<size_t> (fs), hz, fs) / amp;
                const double expected = predict (type, model, hz);
                EXPECT_NEAR (measured, expected, 1.0e-3 * expected + 2.0e-5)
                    << "type " << type << " model " << model << " at " << hz << " Hz";
            }
}

TEST (DspFilter, EnvelopeModeOutputIsScaledBy0707)
{
    // With depth forced to 0 the envelope cannot move the cutoff, so only the
    // response scaling separates the modes.
    const double fs = 48000.0;
    const auto input = noise (9600, 0.3f, 9u);
    std::vector<float> outputs[2];
    const int modes[] = { 0, 2 };
    for (int i = 0; i < 2; ++i)
    {
        Settings s;
        s.mode = modes[i];
        s.type = 1;
        auto f = settledEngine (fs, s);
        for (int ch = 0; ch < 2; ++ch)
            f.core (ch).holdDepth (0.0f);
        outputs[i] = input;
        processMono (f, outputs[i]);
    }
    double peak = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        EXPECT_NEAR (outputs[1][i], 0.707f * outputs[0][i], 1.0e-6f + 1.0e-5f * std::abs (outputs[0][i])) << i;
        peak = std::max (peak, static_cast<double> (std::abs (outputs[0][i])));
    }
    EXPECT_GT (peak, 0.05);
}

TEST (DspFilter, MixWeightsWetAndConditionedDry)
{
    const double fs = 48000.0;
    const auto input = noise (2048, 0.5f, 21u);
    const auto runWithMix = [&] (float mix)
    {
        Settings s;
        s.mix = mix;
        auto f = settledEngine (fs, s);
        auto v = input;
        processMono (f, v);
        return v;
    };

    // Mix 0: the clamped, DC-blocked input, computed here independently.
    const auto dry = runWithMix (0.0f);
    const float R = DcBlocker::poleForRate (fs);
    double x1 = 0.0, y1 = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double y = R * y1 + (input[i] - x1);
        x1 = input[i];
        y1 = y;
        ASSERT_NEAR (dry[i], y, 1.0e-5) << i;
    }

    // Mix 0.5: cos 45 of dry plus sin 45 of wet.
    const auto wet = runWithMix (1.0f);
    const auto half = runWithMix (0.5f);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (half[i], 0.70710678 * (dry[i] + wet[i]), 1.0e-5) << i;
}

TEST (DspFilter, ChannelCountsMonoStereoAndBeyond)
{
    const double fs = 48000.0;
    Settings s;
    s.q = 5.0f;
    const auto left = noise (1024, 0.5f, 1u);
    const auto right = noise (1024, 0.5f, 2u);
    const auto third = noise (1024, 0.5f, 3u);

    auto stereoEngine = settledEngine (fs, s);
    juce::AudioBuffer<float> stereo (2, 1024);
    stereo.copyFrom (0, 0, left.data(), 1024);
    stereo.copyFrom (1, 0, right.data(), 1024);
    stereoEngine.process (stereo);

    // Three channels: the first two as in stereo, the third untouched.
    auto threeEngine = settledEngine (fs, s);
    juce::AudioBuffer<float> three (3, 1024);
    three.copyFrom (0, 0, left.data(), 1024);
    three.copyFrom (1, 0, right.data(), 1024);
    three.copyFrom (2, 0, third.data(), 1024);
    threeEngine.process (three);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_EQ (three.getSample (0, i), stereo.getSample (0, i));
        ASSERT_EQ (three.getSample (1, i), stereo.getSample (1, i));
        ASSERT_EQ (three.getSample (2, i), third[static_cast<size_t> (i)]);
    }

    // Mono: channel 0 as in stereo; core 1 never runs.
    auto monoEngine = settledEngine (fs, s);
    juce::AudioBuffer<float> mono (1, 1024);
    mono.copyFrom (0, 0, left.data(), 1024);
    monoEngine.process (mono);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i));
    EXPECT_EQ (monoEngine.getCores()[1].integrators().s1, 0.0f);
    EXPECT_EQ (monoEngine.getCores()[1].getLastCutoffHz(), -1.0f);
    EXPECT_NE (stereo.getSample (1, 1000), stereo.getSample (0, 1000));

    // No channels: the oscillator still keeps time.
    auto empty = settledEngine (fs, s);
    juce::AudioBuffer<float> none (0, 4800);
    empty.process (none);
    EXPECT_NEAR (empty.getLfo().getPhase(), 4800.0 * static_cast<float> (1.0 / fs) * 1.0f, 1.0e-4);
}

// Stereo runs both cores side by side; each channel must come out exactly as a
// single-channel engine renders it alone, in both voicings, with a moving cutoff and
// resonance, loud enough to need Newton steps. A mono block first leaves the Smooth
// rings at different positions, so stereo then takes the per-core path.
TEST (DspFilter, StereoChannelsMatchSingleChannelRendersExactly)
{
    struct Case { int ota; int mode; bool monoLead; };
    const Case cases[] = { { 0, 0, false }, { 0, 2, false }, { 1, 0, false }, { 1, 2, false },
                           { 0, 0, true },  { 1, 0, true },  { 1, 2, true } };
    const double fs = 96000.0;
    const int blockSize = 512;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ota " << c.ota << " mode " << c.mode << " mono lead " << c.monoLead);
        Settings s;
        s.ota = c.ota;
        s.mode = c.mode;
        s.rate = 6.0f;
        s.range = 700.0f;
        s.q = 6.0f;
        s.depth = 3.0f;
        auto stereoEngine = settledEngine (fs, s);
        auto leftAlone = settledEngine (fs, s);
        auto rightAlone = settledEngine (fs, s);

        if (c.monoLead)
        {
            auto lead = noise (300, 2.0f, 9u);
            auto leadCopy = lead;
            processMono (stereoEngine, lead);
            processMono (leftAlone, leadCopy);
            rightAlone.process (nullptr, 0, 300); // keeps the shared oscillator in step
        }

        for (int block = 0; block < 10; ++block)
        {
            const float range = 300.0f + 250.0f * static_cast<float> (block);
            const float q = block % 2 == 0 ? 9.0f : 2.0f;
            for (auto* f : { &stereoEngine, &leftAlone, &rightAlone })
            {
                f->setRange (range);
                f->setResonance (q);
            }

            auto left = noise (blockSize, 2.0f, 100u + static_cast<unsigned> (block));
            auto right = noise (blockSize, 1.5f, 200u + static_cast<unsigned> (block));
            auto leftRef = left;
            auto rightRef = right;
            float* both[2] = { left.data(), right.data() };
            stereoEngine.process (both, 2, blockSize);
            processMono (leftAlone, leftRef);
            processMono (rightAlone, rightRef);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto n = static_cast<size_t> (i);
                ASSERT_EQ (left[n], leftRef[n]) << "left, block " << block << " sample " << i;
                ASSERT_EQ (right[n], rightRef[n]) << "right, block " << block << " sample " << i;
            }
        }
        EXPECT_EQ (stereoEngine.getCores()[1].integrators().s1, rightAlone.getCores()[0].integrators().s1);
        EXPECT_EQ (stereoEngine.getCores()[1].getRangeSmoother().getCurrent(), rightAlone.getCores()[0].getRangeSmoother().getCurrent());
        EXPECT_EQ (stereoEngine.getCores()[1].getModulatedCutoffHz(), rightAlone.getCores()[0].getModulatedCutoffHz());
    }
}

TEST (DspFilter, NonFiniteAndOutOfRangeInput)
{
    const double fs = 48000.0;
    Settings s;
    s.q = 10.0f;
    s.ota = 1;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float b : bad)
    {
        auto polluted = settledEngine (fs, s);
        auto clean = settledEngine (fs, s);
        auto a = noise (2048, 0.5f, 4u);
        auto ref = a;
        for (size_t i = 100; i < 2048; i += 97)
        {
            a[i] = b;
            ref[i] = 0.0f; // a non-finite sample counts as silence
        }
        processMono (polluted, a);
        processMono (clean, ref);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], ref[i]) << i;
    }

    // Finite input is clamped to +-10, the output to +-1.5.
    auto loud = settledEngine (fs, s);
    auto limited = settledEngine (fs, s);
    std::vector<float> huge (4096), ten (4096);
    for (size_t i = 0; i < huge.size(); ++i)
    {
        huge[i] = (i / 64) % 2 ? 1.0e30f : -1.0e30f;
        ten[i] = (i / 64) % 2 ? 10.0f : -10.0f;
    }
    processMono (loud, huge);
    processMono (limited, ten);
    for (size_t i = 0; i < huge.size(); ++i)
    {
        ASSERT_EQ (huge[i], ten[i]) << i;
        ASSERT_LE (std::abs (huge[i]), 1.5f);
    }
    EXPECT_EQ (*std::max_element (huge.begin(), huge.end()), 1.5f);
}

TEST (DspFilter, SmoothStatesStayWithinTheirClampUnderOverdrive)
{
    Settings s;
    s.ota = 1;
    s.q = 10.0f;
    s.range = 300.0f;
    auto f = settledEngine (48000.0, s);
    std::vector<float> one (1);
    for (int i = 0; i < 48000; ++i)
    {
        one[0] = (i / 80) % 2 ? 10.0f : -10.0f;
        processMono (f, one);
        const float limit = 4.0f / f.getCores()[0].getResonanceQ() + 2.0f;
        ASSERT_LE (std::abs (f.getCores()[0].integrators().s1), limit);
        ASSERT_LE (std::abs (f.getCores()[0].integrators().s2), limit);
    }
}

TEST (DspFilter, DeferredModeAndTypeResetAndStateCopy)
{
    const double fs = 48000.0;
    Settings s;
    s.q = 4.0f;

    // Mode and filter type wait for the next process call, then reach both cores.
    auto f = settledEngine (fs, s);
    std::vector<float> block = noise (256, 0.3f, 8u);
    processMono (f, block);
    f.setFilterType (2);
    f.setMode (2);
    EXPECT_EQ (f.getFilterType(), 0);
    EXPECT_EQ (f.getCores()[1].getMode(), 0);
    processMono (f, block);
    EXPECT_EQ (f.getFilterType(), 2);
    EXPECT_EQ (f.getMode(), 2);
    EXPECT_EQ (f.getCores()[0].getFilterType(), 2);
    EXPECT_EQ (f.getCores()[1].getMode(), 2);
    EXPECT_FALSE (f.isModePending());

    // Reset: a used engine then sounds like a fresh one with the same settings.
    auto used = settledEngine (fs, s);
    auto fresh = settledEngine (fs, s);
    auto junk = noise (5000, 0.9f, 12u);
    processMono (used, junk);
    used.reset();
    auto a = noise (2048, 0.4f, 13u);
    auto b = a;
    processMono (used, a);
    processMono (fresh, b);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;

    // Copy: a second engine takes over the running state and continues identically,
    // while keeping its own settings. A steady cutoff, because coefficients are not
    // copied and each engine recomputes them on its own change tests.
    const auto still = steady (1000.0f, 4.0f, 0, 0);
    auto leader = settledEngine (fs, still);
    Settings other = still;
    other.mix = 0.25f;
    auto follower = settledEngine (fs, other);
    auto warm = noise (3000, 0.5f, 14u);
    processMono (leader, warm);
    follower.copyStateFrom (leader);
    EXPECT_EQ (follower.getMix(), 0.25f);
    EXPECT_EQ (follower.getLfo().getPhase(), leader.getLfo().getPhase());
    EXPECT_EQ (follower.getCores()[0].integrators().s1, leader.getCores()[0].integrators().s1);
    EXPECT_EQ (follower.getInputDcBlocker (0).getLastOutput(), leader.getInputDcBlocker (0).getLastOutput());
    follower.setMix (1.0f);
    auto c1 = noise (1024, 0.5f, 15u);
    auto c2 = c1;
    processMono (leader, c1);
    processMono (follower, c2);
    for (size_t i = 0; i < c1.size(); ++i)
        ASSERT_EQ (c1[i], c2[i]) << i;
}

// ---------------------------------------------------------------- silence

namespace
{
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

// Every control value whose later use depends on the time a silence took.
std::vector<std::uint32_t> controlState (const KDV7Filter& f)
{
    std::vector<std::uint32_t> v { bitsOf (f.getLfo().getPhase()), bitsOf (f.getLfo().getOutput()),
                                   bitsOf (f.getLfo().getSmoothedRateHz()), bitsOf (f.getLfo().getValue()) };
    for (const auto& core : f.getCores())
    {
        const auto c = core.coefficients();
        for (float x : { core.getCutoffHz(), core.getResonanceQ(), core.getLastCutoffHz(), core.getModulatedCutoffHz(),
                         core.getG(), c.g1, c.g2, c.k, c.a1, core.getRangeSmoother().getCurrent(),
                         core.getResonanceSmoother().getCurrent(), core.getDepthSmoother().getCurrent(),
                         core.getEnvelopeFollower().getEnvelope(), core.getSampleHold().getSmoothed(),
                         core.getSampleHold().getHeld(), core.getSampleHold().getGlided() })
            v.push_back (bitsOf (x));
    }
    return v;
}

void processBlock (KDV7Filter& f, std::vector<std::vector<float>>& channels, int numChannels, int offset, int count)
{
    float* ptrs[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        ptrs[ch] = channels[static_cast<size_t> (ch)].data() + offset;
    f.process (ptrs, numChannels, count);
}

void processSilence (KDV7Filter& f, int numChannels, int count)
{
    std::vector<std::vector<float>> zeros (2, std::vector<float> (static_cast<size_t> (count), 0.0f));
    processBlock (f, zeros, numChannels, 0, count);
}
} // namespace

// The engine's owner skips silent blocks with advanceSilence: what it leaves must be
// what processing the +0.0 block would have left, bit for bit, in every mode and with
// the glides resting, stalled short of their targets, or still moving.
TEST (DspFilter, AdvancingSilenceLeavesEverythingAsProcessingTheSilenceWould)
{
    const double fs = 192000.0;
    enum Glides { resting, stalled, moving, rateMoving };
    struct Case
    {
        int mode, ota, waveform, channels;
        float range;
        Glides glides;
    };
    const Case cases[] = {
        { 0, 0, 0, 2, 1800.0f, resting }, // the sweep crosses the resonance compensation
        { 0, 1, 1, 2, 1800.0f, resting }, { 0, 0, 4, 1, 500.0f, resting },  { 0, 0, 2, 2, 700.0f, stalled },
        { 0, 1, 0, 2, 1200.0f, moving },  { 1, 0, 2, 2, 1500.0f, resting }, { 1, 1, 4, 1, 900.0f, stalled },
        { 2, 0, 0, 2, 1100.0f, resting }, { 2, 1, 3, 2, 600.0f, moving },    { 0, 1, 0, 2, 1500.0f, rateMoving },
        { 1, 0, 2, 1, 800.0f, rateMoving },
    };
    const int blockSizes[] = { 1, 63, 64, 65, 511, 4096 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + " model " + std::to_string (c.ota) + " waveform "
                      + std::to_string (c.waveform) + " glides " + std::to_string ((int) c.glides));
        Settings s;
        s.mode = c.mode;
        s.ota = c.ota;
        s.waveform = c.waveform;
        s.rate = 7.0f;
        s.range = c.range;
        s.q = 6.0f;
        s.depth = 2.0f;
        s.sensitivity = 12.0f;
        auto processed = settledEngine (fs, s, 23u);

        // Different channels, so the envelope followers and the S/H cores part ways.
        std::vector<std::vector<float>> burst { noise (9600, 0.9f, 3u), noise (9600, 0.2f, 4u) };
        processBlock (processed, burst, c.channels, 0, 9600);
        for (int i = 0; i < 200 && ! processed.holdsOnlyZeros(); ++i)
            processSilence (processed, c.channels, 8192);
        ASSERT_TRUE (processed.holdsOnlyZeros());

        if (c.glides == stalled)
        {
            // A glide from 1 to 9 stalls a few float steps short of 9.
            processed.setResonance (9.0f);
            processSilence (processed, c.channels, 8192);
            processSilence (processed, c.channels, 8192);
            ASSERT_NE (processed.getCores()[0].getResonanceSmoother().getCurrent(), 9.0f) << "the glide no longer stalls; pick a stalling target";
        }

        KDV7Filter skipped = processed;
        if (c.glides == moving)
        {
            processed.setRange (c.range * 1.5f);
            skipped.setRange (c.range * 1.5f);
        }
        if (c.glides == rateMoving)
        {
            // The oscillator's rate glides for half a second, past the whole silence.
            processed.setLfoRate (2.0f);
            skipped.setLfoRate (2.0f);
        }

        // Many single samples too: a change test whose coefficients are computed
        // late must be caught wherever a block may end.
        std::vector<int> blocks;
        for (int round = 0; round < 3; ++round)
            blocks.insert (blocks.end(), std::begin (blockSizes), std::end (blockSizes));
        blocks.insert (blocks.end(), 3000, 1);

        int total = 0;
        for (int n : blocks)
            {
                processSilence (processed, c.channels, n);
                skipped.advanceSilence (c.channels, n);
                total += n;
                ASSERT_EQ (controlState (skipped), controlState (processed)) << "after a block of " << n;
            }

        if (c.glides == moving)
            EXPECT_LT (skipped.getSilentSamplesAtRest(), static_cast<std::uint64_t> (total));
        else
            EXPECT_EQ (skipped.getSilentSamplesAtRest(), static_cast<std::uint64_t> (total));

        // And the signal after the silence comes out the same.
        auto a = burst;
        auto b = burst;
        processBlock (processed, a, c.channels, 0, 9600);
        processBlock (skipped, b, c.channels, 0, 9600);
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (0, std::memcmp (a[(size_t) ch].data(), b[(size_t) ch].data(), sizeof (float) * 9600)) << "channel " << ch;
    }
}

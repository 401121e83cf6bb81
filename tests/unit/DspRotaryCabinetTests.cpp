// The rotary cabinet on its own: voicings, rotor rate, the microphone pair,
// silence and bad input. A constant input is the sharpest probe: the presence
// EQ and the lowpass pass it unchanged, so the output traces the amplitude
// modulation exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "dsp/Approximations.h"
#include "dsp/ExactZeros.h"
#include "dsp/RotaryCabinet.h"

using namespace ostrel;

namespace
{
// Kept in double so the test tones and the phase correlation below stay accurate over long runs.
constexpr double pi = 3.141592653589793;

// Brace-initialised in field order, so a case such as { c.mode, false, c.rateHz } sets only the
// leading fields and keeps the rest at these defaults: voicing 2, which is the full voicing in
// PlainCabinet's mapping, one microphone, 6.8 Hz, 180 degrees spacing and 0 degrees angle.
struct CabinetSettings
{
    int mode = 2;
    bool twoMic = false;
    float rateHz = 6.8f;
    float spacingDeg = 180.0f;
    float angleDeg = 0.0f;
};

using Generator = std::function<float (int channel, long long index)>;

// Owns one cabinet and a running sample count, so that successive run calls feed the generators
// one continuous time axis instead of restarting each tone at index 0.
struct CabinetRig
{
    RotaryCabinet cabinet;
    double fs;
    int channels;
    long long done = 0;

    // Prepares for at most 256 samples per block, which is the block size run uses, and then
    // applies the settings.
    CabinetRig (double rate, const CabinetSettings& s, int numChannels = 2) : fs (rate), channels (numChannels)
    {
        cabinet.prepare (rate, 256);
        apply (s);
    }

    // Always aims the wet amount at 1. Tests that need a fade call setWetTarget on the cabinet
    // directly.
    void apply (const CabinetSettings& s)
    {
        cabinet.setMode (s.mode);
        cabinet.setWetTarget (1.0f);
        cabinet.setTwoMic (s.twoMic);
        cabinet.setRotorRate (s.rateHz);
        cabinet.setMicSpacing (s.spacingDeg);
        cabinet.setMicAngle (s.angleDeg);
    }

    // Processes the given time in 256-sample blocks; returns each channel's output.
    std::array<std::vector<float>, 2> run (double seconds, const Generator& gen)
    {
        // Seconds are converted to whole samples by rounding. For example, 0.3 s at 48000 Hz gives
        // 14400 samples, which run processes as 56 full blocks and one block of 64.
        const auto total = (long long) std::llround (seconds * fs);
        std::array<std::vector<float>, 2> out;
        // Allocated once at the full block size. Each view reuses the same channel pointers with
        // only n samples, so the last, partial block processes exactly the samples that are left.
        juce::AudioBuffer<float> buffer (channels, 256);
        for (long long start = 0; start < total; start += 256)
        {
            const int n = (int) std::min<long long> (256, total - start);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            // Each sample is generated from the absolute index done + i, so a tone keeps its phase
            // across blocks and across separate run calls.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    view.setSample (ch, i, gen (ch, done + i));
            // Processed in place; the output is read back from the same view.
            cabinet.process (view);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    out[(size_t) ch].push_back (view.getSample (ch, i));
            // Advanced per block, so the next block, or the next run call, continues the index.
            done += n;
        }
        // For a one-channel rig, out[1] stays empty.
        return out;
    }
};

// Ignores the index, giving a DC input on each channel. Only channel 0 reads left; every other
// channel reads right.
Generator constant (float left, float right)
{
    return [=] (int ch, long long) { return ch == 0 ? left : right; };
}

// The phase comes from the absolute sample index in double, and only the sine value is narrowed to
// float, so the tone does not drift however long it runs.
Generator sine (double hz, double fs, float amplitude = 0.5f)
{
    return [=] (int, long long i) { return amplitude * (float) std::sin (2.0 * pi * hz * (double) i / fs); };
}

// Phase in degrees of the component at hz of a signal (mean removed), over whole cycles.
double phaseAt (const std::vector<float>& x, double hz, double fs)
{
    // Keeps only whole periods to limit leakage. For example, 1.0 s at 48000 Hz with a 6 Hz rotor
    // gives a period of 8000 samples and n = 48000, which is exactly six cycles.
    const auto period = fs / hz;
    const auto n = (size_t) (std::floor ((double) x.size() / period) * period);
    // The mean is removed first so that the DC level the rotor modulates does not leak into the
    // single-frequency correlation.
    double mean = 0.0;
    for (size_t i = 0; i < n; ++i)
        mean += x[i];
    mean /= (double) n;
    // A single-bin DFT at hz: re gathers the cosine part and im the sine part of the component.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 2.0 * pi * hz * (double) i / fs;
        re += (x[i] - mean) * std::cos (w);
        im += (x[i] - mean) * std::sin (w);
    }
    // A sine of phase φ correlates as (sin φ, cos φ) with (cos, sin).
    return std::atan2 (re, im) * 180.0 / pi;
}

// Maps any angle into (-180, 180]. For example, 300 becomes -60. std::fmod keeps the sign of its
// argument, so -725 first becomes -5 and stays there.
double wrapDegrees (double d)
{
    d = std::fmod (d, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}
// The cabinet's arithmetic written plainly, one sample and one channel at a time,
// every glide stepped every sample: what the block loop (lanes, resting glides read
// once, the doubled delay ring) must reproduce bit for bit.
class PlainCabinet
{
public:
    // Only the default rotor rate is set here, so set must be called before the first process.
    explicit PlainCabinet (double rate)
    {
        // The rate has a floor of 8000 Hz, and every coefficient below uses the floored rate.
        fs = std::max (rate, 8000.0);
        const auto f = (float) fs;
        increment = 6.8f / f;
        // cc is a 10 ms one-pole step shared by the wet fade, the four voicing glides and the EQ
        // coefficient glides. At 48000 Hz it is 1 - exp(-1/480), about 0.00208 per sample.
        cc = 1.0f - std::exp (-1.0f / (0.01f * f));
        sweepC = 1.0f - std::exp (-100.53097f / f);
        dopplerC = 1.0f - std::exp (-2092.3008f / f);
        // micC is a 50 ms one-pole step for the spacing, the pair blend and the angle. This is the
        // glide the microphone tests wait out.
        micC = 1.0f - std::exp (-1.0f / (0.05f * f));
        // The ring holds 5 ms plus four guard samples; at 48000 Hz that is 240 + 4 = 244. The
        // cubic read needs one sample before and two after its integer position.
        ringSize = (int) std::ceil (fs * 0.005) + 4;
        ring[0].assign ((size_t) ringSize, 0.0f);
        ring[1].assign ((size_t) ringSize, 0.0f);
        // A centre delay of 1 ms with a swing of 0.44 ms, both in samples. At 48000 Hz these are
        // 48 and 21.12.
        baseDelay = f * 0.001f;
        dopplerDepth = 0.44f * f * 0.001f;
    }

    // Turns the user settings into targets, measured in turns of the rotor. Only process moves the
    // glides toward them.
    void set (const CabinetSettings& s, float wetGoal)
    {
        // Voicing 0 and anything below it map to 1, and anything from 2 up maps to 2.
        mode = s.mode >= 2 ? 2 : 1; // "Direct" (0), fading out, runs the subtle voicing
        wetTarget = wetGoal;
        twoMicTarget = s.twoMic ? 1.0f : 0.0f;
        // The rotor rate is clamped to 0.1–10 Hz and stored as turns per sample. For example, 40
        // Hz becomes 10/48000 at 48000 Hz.
        increment = std::clamp (s.rateHz, 0.1f, 10.0f) / (float) fs;
        // Spacing is capped at half a turn, so 180 degrees becomes 0.5. The cap is only from
        // above.
        spacingTarget = std::min (s.spacingDeg, 180.0f) / 360.0f;
        // Wraps the angle into [0, 1) turns. For example, -725 gives an fmod of -5, which becomes
        // 355, or about 0.986 of a turn.
        float wrapped = std::fmod (s.angleDeg, 360.0f);
        angleTarget = (wrapped < 0.0f ? wrapped + 360.0f : wrapped) / 360.0f;
    }

    void process (float* const* ch, int numChannels, int n)
    {
        // The voicing is recomputed only at the start of a block whose requested mode differs from
        // the active one.
        if (mode != activeMode)
            voicing();
        // A single-channel call never touches a second pointer, and its channel-1 values stay 0.
        const bool stereo = numChannels >= 2;
        for (int i = 0; i < n; ++i)
        {
            // The wet fade steps on every sample, including the bypassed ones.
            wet = flush (wet + (wetTarget - wet) * cc);
            float in[2] = { sane (ch[0][i]), stereo ? sane (ch[1][i]) : 0.0f };
            // The blend keeps running while the pair is on, or while its glide has not yet
            // returned to 0, so switching the pair off fades back to separate channels.
            if (stereo && (twoMicTarget > 0.5f || twoMic > 0.0f))
            {
                const float sum = (in[0] + in[1]) * 0.5f;
                for (auto& x : in)
                    x = twoMicTarget > 0.5f && twoMic > 0.999f ? sum : x + twoMic * (sum - x);
            }
            // Near-dry samples pass the sanitised input straight through. The continue also
            // freezes the rotor phase, the microphone glides, the voicing glides and the ring's
            // write position.
            if (wet <= 0.001f)
            {
                for (int c = 0; c < numChannels && c < 2; ++c)
                    ch[c][i] = in[c];
                continue;
            }
            for (size_t g = 0; g < 4; ++g)
                glide[g] = flush (glide[g] + (targets[g] - glide[g]) * cc);
            const float depth = glide[0], lowpass = glide[1], bright = glide[2], full = glide[3];
            // The first EQ coefficient glide is not flushed, unlike the other four.
            eq[0] = eq[0] + (eqTarget[0] - eq[0]) * cc;
            for (int k = 1; k < 5; ++k)
                eq[k] = flush (eq[k] + (eqTarget[k] - eq[k]) * cc);
            float v[2] = { 0.0f, 0.0f };
            // Direct-form-I biquad per channel. Its state e holds {x1, x2, y1, y2}, and the stored
            // output is flushed so that silence decays to exact zeros.
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                auto& e = eqState[(size_t) c];
                v[c] = eq[0] * in[c] + eq[1] * e[0] + eq[2] * e[1] - eq[3] * e[2] - eq[4] * e[3];
                e = { in[c], e[0], flush (v[c]), e[2] };
            }
            // Subtracting the floor keeps the phase in [0, 1) even when a step overshoots.
            phase += increment;
            if (phase >= 1.0f)
                phase -= std::floor (phase);
            spacing = flush (spacing + (spacingTarget - spacing) * micC);
            twoMic = flush (twoMic + (twoMicTarget - twoMic) * micC);
            // Takes the shorter way round. For example, going from 350 to 10 degrees gives 0.028 -
            // 0.972 = -0.944, which becomes +0.056, so the angle moves forward through 0 instead
            // of back through 180.
            float arc = angleTarget - angle;
            arc = arc > 0.5f ? arc - 1.0f : (arc < -0.5f ? arc + 1.0f : arc);
            angle = frac (angle + arc * micC);
            // The angle and the spacing are scaled by the pair blend. With one microphone, both
            // channels therefore see the rotor at the same phase, which is why the voicing test
            // expects identical channels.
            const float offset = phase + angle * twoMic;
            const float p[2] = { frac (offset), frac (offset + spacing * twoMic) };
            // The ring is written before it is read, so the delayed read can reach the current
            // sample. Channel 1's ring receives 0 in mono.
            ring[0][(size_t) writeIndex] = v[0];
            ring[1][(size_t) writeIndex] = v[1];
            // The doppler amount glides toward 1 only in the full voicing, and toward 0 otherwise.
            doppler = flush (doppler + ((mode == 2 ? 1.0f : 0.0f) - doppler) * dopplerC);
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                // The delay read is skipped below 0.001, so the subtle voicing, once settled, has
                // no pitch wobble.
                if (doppler > 0.001f)
                {
                    // The read position lies the centre delay plus the swing times parabolicSine
                    // behind the write index. A negative position wraps once by the ring size.
                    float pos = (float) writeIndex - (baseDelay + dopplerDepth * parabolicSine (p[c]));
                    pos = pos < 0.0f ? pos + (float) ringSize : pos;
                    // This is a four-point cubic on y0..y3 around the integer position j, with fr
                    // in [0, 1). The at lambda wraps each index modulo the ring size.
                    const int j = (int) pos;
                    const float fr = pos - (float) j;
                    const auto at = [&] (int k) { return ring[c][(size_t) ((k + ringSize) % ringSize)]; };
                    const float y0 = at (j - 1), y1 = at (j), y2 = at (j + 1), y3 = at (j + 2);
                    const float c1 = 0.5f * (y2 - y0);
                    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
                    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
                    // Crossfades from the undelayed sample to the interpolated one by the doppler
                    // amount.
                    v[c] = v[c] + doppler * ((((c3 * fr + c2) * fr + c1) * fr + y1) - v[c]);
                }
                // Amplitude modulation. With a constant 0.5 input and depth 0.35, the output
                // swings between 0.5 × 1.35 and 0.5 × 0.65.
                v[c] *= 1.0f + depth * parabolicSine (p[c]);
                // Takes the rotor waveform a quarter-ish turn (0.15) ahead and maps it with (1 +
                // s) / 2 to weight the cutoff between the lowpass and bright coefficients.
                const float w = (1.0f + parabolicSine (frac (p[c] + 0.15f))) * 0.5f;
                sweep[c] = flush (sweep[c] + ((lowpass + w * (bright - lowpass)) - sweep[c]) * sweepC);
                // Two cascaded one-poles share the swept coefficient. Full = 0 outputs the first
                // stage only, and full = 1 outputs the second.
                stage1[c] = flush (stage1[c] + (v[c] - stage1[c]) * sweep[c]);
                stage2[c] = flush (stage2[c] + (stage1[c] - stage2[c]) * sweep[c]);
                // A wet crossfade from the sanitised dry input.
                ch[c][i] = in[c] + wet * ((stage1[c] + full * (stage2[c] - stage1[c])) - in[c]);
            }
            writeIndex = (writeIndex + 1) % ringSize;
        }
    }

private:
    // Zeroes anything below 1e-30 in magnitude, so that decays end in exact zeros whether or not
    // the FPU flushes denormals.
    static float flush (float v) { return std::abs (v) < 1.0e-30f ? 0.0f : v; }
    // Wraps into [0, 1). For example, -0.25 becomes 0.75.
    static float frac (float v) { return v - std::floor (v); }
    // NaN and ±Inf become 0. Finite values are clamped to ±1e6, so -2e7 enters as -1e6.
    static float sane (float v) { return std::isfinite (v) ? std::clamp (v, -1.0e6f, 1.0e6f) : 0.0f; }

    // The EQ target is a biquad with every coefficient divided by a0 (n = 1/a0). At DC the
    // numerator sums to (2 - 2cos w)n, and so does 1 + a1 + a2, giving a gain of exactly 1. This
    // is why a constant input traces the modulation unchanged.
    void voicing()
    {
        const auto f = (float) fs;
        const float w = 9424.778f / f, alpha = std::sin (w) / 3.0f, A = 1.1220185f, n = 1.0f / (1.0f + alpha / A);
        eqTarget = { (1.0f + alpha * A) * n, -2.0f * std::cos (w) * n, (1.0f - alpha * A) * n, -2.0f * std::cos (w) * n, (1.0f - alpha / A) * n };
        // The targets are, in order: depth (0.65 full, 0.35 subtle), the lowpass one-pole
        // coefficient, the bright coefficient, and full (1 for two poles, 0 for one).
        targets = { mode == 2 ? 0.65f : 0.35f, 1.0f - std::exp ((mode == 2 ? -9424.7783f : -31415.927f) / f),
                    1.0f - std::exp (-125663.71f / f), mode == 2 ? 1.0f : 0.0f };
        // Only the first voicing jumps the glides straight to their targets. Every later voicing
        // change glides at cc.
        if (activeMode < 1)
        {
            eq = eqTarget;
            glide = targets;
        }
        activeMode = mode;
    }

    double fs;
    // activeMode starts at -1, so the first process always runs voicing.
    int mode = 1, activeMode = -1, ringSize = 0, writeIndex = 0;
    float increment, cc, sweepC, dopplerC, micC, baseDelay, dopplerDepth;
    float phase = 0.0f, wet = 0.0f, wetTarget = 0.0f, twoMic = 0.0f, twoMicTarget = 0.0f;
    // The spacing starts at half a turn, matching the 180-degree default.
    float spacing = 0.5f, spacingTarget = 0.5f, angle = 0.0f, angleTarget = 0.0f, doppler = 0.0f;
    // depth, lowpass, bright, full
    std::array<float, 4> glide { 0.0f, 0.0f, 1.0f, 0.0f }, targets {};
    // An identity biquad. It is replaced by the first voicing's targets before any sample is
    // filtered.
    std::array<float, 5> eq { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f }, eqTarget {};
    std::array<std::array<float, 4>, 2> eqState {};
    float sweep[2] {}, stage1[2] {}, stage2[2] {};
    std::vector<float> ring[2];
};
} // namespace

TEST (RotaryCabinet, VoicingSetsTheModulationDepthAndTheRotorRateItsPeriod)
{
    struct Case { const char* name; int mode; float rateHz; float depth; double expectedHz; };
    const Case cases[] = {
        { "Subtle at the default rate", 1, 6.8f,  0.35f, 6.8 },
        { "Full at the default rate",   2, 6.8f,  0.65f, 6.8 },
        { "Full, slow",                 2, 1.0f,  0.65f, 1.0 },
        { "Subtle, fastest",            1, 10.0f, 0.35f, 10.0 },
        { "Direct fading out runs Subtle", 0, 6.8f, 0.35f, 6.8 },
        { "rate above the range",       2, 40.0f, 0.65f, 10.0 },
        { "rate below the range",       1, 0.01f, 0.35f, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the voicing, the pair flag and the rate come from the case; spacing and angle keep
        // their defaults.
        CabinetRig rig (48000.0, { c.mode, false, c.rateHz });
        // 0.3 s is 30 of the 10 ms wet-fade time constants.
        rig.run (0.3, constant (0.5f, 0.5f)); // the internal wet fade settles
        // At least 2.5 rotor turns and at least 0.5 s. For example, 0.1 Hz runs for 25 s.
        const double seconds = std::max (2.5 / c.expectedHz, 0.5);
        const auto out = rig.run (seconds, constant (0.5f, 0.5f));

        const auto [lo, hi] = std::minmax_element (out[0].begin(), out[0].end());
        // The ratio to the constant input level must equal 1 ± depth.
        EXPECT_NEAR (*hi / 0.5f, 1.0f + c.depth, 2.0e-3f);
        EXPECT_NEAR (*lo / 0.5f, 1.0f - c.depth, 2.0e-3f);
        // Without the microphone pair both channels hear the rotor at the same phase.
        EXPECT_EQ (out[0], out[1]);

        // Upward crossings of the mean level, one per rotor turn.
        std::vector<double> crossings;
        // Counts upward crossings of the input level 0.5, which the modulation swings about.
        for (size_t i = 1; i < out[0].size(); ++i)
            if (out[0][i - 1] < 0.5f && out[0][i] >= 0.5f)
                crossings.push_back ((double) i);
        ASSERT_GE (crossings.size(), 2u);
        // Averages the period over all whole turns seen. For example, 6.8 Hz gives about 7058.8
        // samples per turn.
        const double period = (crossings.back() - crossings.front()) / (double) (crossings.size() - 1);
        // The tolerance is 0.2 % of the expected rate.
        EXPECT_NEAR (48000.0 / period, c.expectedHz, c.expectedHz * 2.0e-3);
    }
}

TEST (RotaryCabinet, OnlyTheFullVoicingWobblesThePitch)
{
    // The delay a 200 Hz tone sees, from its zero crossings: the doppler line
    // swings ±0.44 ms around 1 ms; the swept lowpass alone moves it by well
    // under 0.25 ms (two poles, 1.5 kHz to 20 kHz) or 0.03 ms (one pole, 5 kHz up).
    struct Case { int mode; double minSwingMs; double maxSwingMs; };
    // In the full voicing, a swing of ±0.44 ms gives 0.88 ms peak to peak, with 0.25 ms allowed
    // for the lowpass. In the subtle voicing, at most 0.05 ms is allowed.
    const Case cases[] = { { 2, 0.88 - 0.25, 0.88 + 0.25 }, { 1, 0.0, 0.05 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode == 2 ? "Full" : "Subtle");
        const double fs = 48000.0, hz = 200.0;
        CabinetRig rig (fs, { c.mode });
        rig.run (0.3, sine (hz, fs));
        // The absolute sample index, so crossing times are on the same clock as the generator's
        // tone.
        const long long offset = rig.done;
        const auto out = rig.run (0.5, sine (hz, fs));

        double lo = 1.0e9, hi = -1.0e9;
        for (size_t i = 1; i < out[0].size(); ++i)
        {
            const float a = out[0][i - 1], b = out[0][i];
            if (a < 0.0f && b >= 0.0f)
            {
                // Linear interpolation between samples i-1 and i. For example, a = -0.1 and b =
                // 0.3 put the crossing 0.25 of a sample after i-1.
                const double t = ((double) (offset + (long long) i) - 1.0 + (double) a / (double) (a - b)) / fs;
                // The delay in (-period/2, period/2]: the tone crosses zero upward at whole periods.
                const double delayMs = (t - std::round (t * hz) / hz) * 1000.0;
                lo = std::min (lo, delayMs);
                hi = std::max (hi, delayMs);
            }
        }
        EXPECT_GE (hi - lo, c.minSwingMs);
        EXPECT_LE (hi - lo, c.maxSwingMs);
    }
}

TEST (RotaryCabinet, MicrophonePairHearsTheRotorAtAngleAndSpacing)
{
    // Left input only: with the pair on, both microphones hear the mono sum.
    const double fs = 48000.0, rotorHz = 6.0;
    // The reference hears 0.25 on both channels, the same level the pair's sum gives from 0.5 on
    // the left and 0 on the right, at the rotor's own phase.
    CabinetRig reference (fs, { 1, false, (float) rotorHz });
    reference.run (0.6, constant (0.25f, 0.25f));
    const auto ref = reference.run (1.0, constant (0.25f, 0.25f));
    // Every microphone phase below is measured relative to this.
    const double refPhase = phaseAt (ref[0], rotorHz, fs);

    struct Case { float spacing; float angle; };
    const Case cases[] = { { 180.0f, 0.0f }, { 0.0f, 0.0f }, { 90.0f, 45.0f }, { 30.0f, 300.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "spacing " << c.spacing << " angle " << c.angle);
        CabinetRig rig (fs, { 1, true, (float) rotorHz, c.spacing, c.angle });
        rig.run (0.6, constant (0.5f, 0.0f)); // the 50 ms microphone glide settles
        const auto out = rig.run (1.0, constant (0.5f, 0.0f));

        // The same rotor, the same level (the sum), seen from other angles.
        const auto [lo, hi] = std::minmax_element (out[1].begin(), out[1].end());
        // The peaks are the summed level 0.25 times 1 ± 0.35 from the subtle depth.
        EXPECT_NEAR (*hi, 0.25f * 1.35f, 1.0e-3f);
        EXPECT_NEAR (*lo, 0.25f * 0.65f, 1.0e-3f);
        // The first microphone is offset from the rotor by the angle.
        EXPECT_NEAR (wrapDegrees (phaseAt (out[0], rotorHz, fs) - refPhase), wrapDegrees (c.angle), 1.0);
        // The second microphone is further offset by the spacing.
        EXPECT_NEAR (wrapDegrees (phaseAt (out[1], rotorHz, fs) - phaseAt (out[0], rotorHz, fs)), wrapDegrees (c.spacing), 1.0);

        if (c.spacing == 0.0f) // the spacing glide is still a few millionths of a turn from 0
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_NEAR (out[0][i], out[1][i], 1.0e-5f) << i;
        if (c.spacing == 180.0f)
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_NEAR (out[0][i] + out[1][i], 0.5f, 1.0e-4f) << i; // opposite sides cancel the modulation
    }

    // Pair off: the channels stay apart, nothing of the left reaches the right.
    CabinetRig apart (fs, { 2, false });
    apart.run (0.1, constant (0.5f, 0.0f));
    const auto out = apart.run (0.2, constant (0.5f, 0.0f));
    // The right input is 0 and nothing mixes the channels, so exact zeros come out.
    EXPECT_TRUE (std::all_of (out[1].begin(), out[1].end(), [] (float v) { return v == 0.0f; }));

    // A mono buffer: channel 0 alone, at the first microphone's phase; nothing is summed.
    CabinetRig mono (fs, { 1, true, (float) rotorHz, 180.0f, 0.0f }, 1), single (fs, { 1, false, (float) rotorHz }, 1);
    // In mono no sum is formed, and with angle 0 the single channel sits at the rotor phase, so
    // the output must match a cabinet without the pair bit for bit.
    EXPECT_EQ (mono.run (0.5, sine (300.0, fs))[0], single.run (0.5, sine (300.0, fs))[0]);
}

TEST (RotaryCabinet, AngleGlidesAlongTheShorterArc)
{
    struct Case { float from; float to; float lowestDeg; float highestDeg; bool wraps; };
    const Case cases[] = {
        { 350.0f, 10.0f, 350.0f, 10.0f, true },  // forward through 0, never via 180
        { 10.0f, 350.0f, 350.0f, 10.0f, true },  // backward through 0
        { 20.0f, 190.0f, 20.0f, 190.0f, false },
        { 0.0f, 720.0f + 90.0f, 0.0f, 90.0f, false }, // wrapped to 90 first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        // The rig starts with the pair at the from angle, and the second run below sets the new
        // target.
        CabinetRig rig (48000.0, { 1, true, 6.8f, 180.0f, c.from });
        // 1 s is 20 of the 50 ms angle glide time constants.
        rig.run (1.0, sine (500.0, 48000.0));
        // A float glide stops where its step falls below half a unit in the last
        // place: about 0.026 degrees short of the target near a whole turn.
        EXPECT_NEAR (rig.cabinet.getAngle() * 360.0f, c.from, 0.05f);

        rig.cabinet.setMicAngle (c.to);
        // 200 blocks of 256 samples is 51200 samples, about 1.07 s. The angle is checked after
        // every block.
        for (int b = 0; b < 200; ++b)
        {
            rig.run (256.0 / 48000.0, sine (500.0, 48000.0));
            const float deg = rig.cabinet.getAngle() * 360.0f;
            ASSERT_GE (rig.cabinet.getAngle(), 0.0f);
            ASSERT_LT (rig.cabinet.getAngle(), 1.0f);
            // Across 0, the allowed region is at or above the lower bound or at or below the upper
            // bound. A stop near 180 would fail both.
            if (c.wraps)
                ASSERT_TRUE (deg >= c.lowestDeg - 0.05f || deg <= c.highestDeg + 0.05f) << deg;
            else
                ASSERT_TRUE (deg >= c.lowestDeg - 0.05f && deg <= c.highestDeg + 0.05f) << deg;
        }
        // std::fmod maps 810 to 90.
        EXPECT_NEAR (rig.cabinet.getAngle() * 360.0f, std::fmod (c.to, 360.0f), 0.05f);
    }
}

TEST (RotaryCabinet, SilenceGivesExactZerosBeforeAndAfterSound)
{
    struct Case { const char* name; CabinetSettings settings; double rate; };
    const Case cases[] = {
        { "Full, one microphone",  { 2, false }, 48000.0 },
        { "Full, two microphones", { 2, true, 9.0f, 60.0f, 200.0f }, 44100.0 },
        { "Subtle, one microphone", { 1, false, 0.5f }, 96000.0 },
        { "Subtle, two microphones", { 1, true }, 192000.0 },
    };
    for (const auto& c : cases)
        for (const bool flushToZero : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.name << (flushToZero ? ", flush-to-zero as in the plug-in" : ", IEEE denormals"));
            // When engaged, the flush-to-zero mode lasts until the end of this loop iteration, so
            // the other case runs with IEEE denormals.
            std::optional<juce::ScopedNoDenormals> mode;
            if (flushToZero)
                mode.emplace();
            CabinetRig rig (c.rate, c.settings);
            // Silence before any sound must already be exact zeros.
            const auto before = rig.run (0.05, constant (0.0f, 0.0f));
            for (const auto& ch : before)
                ASSERT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return v == 0.0f; }));

            // A fixed seed keeps the noise the same on every run.
            std::minstd_rand noise (7);
            std::uniform_real_distribution<float> u (-0.8f, 0.8f);
            rig.run (0.3, [&] (int, long long) { return u (noise); });
            // A second of silence lets every decay reach the flush before the output is checked.
            rig.run (1.0, constant (0.0f, 0.0f));
            const auto after = rig.run (0.1, constant (0.0f, 0.0f));
            for (int ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < after[(size_t) ch].size(); ++i)
                    ASSERT_EQ (after[(size_t) ch][i], 0.0f) << "channel " << ch << " sample " << i;
        }
}

// The owner skips a silent block with advanceSilence: what it leaves must be what
// processing the +0.0 block would have left, bit for bit, with the rotor, the
// microphone glides, a voicing change and a fade-in moving through the silence.
TEST (RotaryCabinet, AdvancingSilenceLeavesEverythingAsProcessingTheSilenceWould)
{
    // fadeIn first fades the wet signal out completely, so that the fade-in starts from nothing.
    enum Change { none, rotorAndMicrophones, voicing, fadeIn, fadeOut };
    struct Case
    {
        const char* name;
        CabinetSettings settings;
        int channels;
        double rate;
        Change change;
    };
    const Case cases[] = {
        { "Full, one microphone", { 2, false }, 2, 48000.0, none },
        { "Full, two microphones at rest, spaced and turned", { 2, true, 6.8f, 150.0f, 45.0f }, 2, 48000.0, none },
        { "Full, two microphones, moving", { 2, true, 9.0f, 60.0f, 200.0f }, 2, 44100.0, rotorAndMicrophones },
        { "Subtle to Full", { 1, true, 0.5f }, 2, 96000.0, voicing },
        { "Subtle, mono", { 1, false, 3.0f }, 1, 48000.0, rotorAndMicrophones },
        { "Fading in from nothing", { 2, true }, 2, 48000.0, fadeIn },
        { "Fading out: the rotor stops where the wet signal ends", { 2, true }, 2, 48000.0, fadeOut },
    };
    // Sizes from 1 up to 1024 exercise both partial and long blocks.
    const int blockSizes[] = { 1, 7, 64, 255, 256, 1024 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::ScopedNoDenormals noDenormals;
        CabinetRig processed (c.rate, c.settings, c.channels);
        std::minstd_rand noise (11);
        std::uniform_real_distribution<float> u (-0.8f, 0.8f);
        processed.run (0.2, [&] (int, long long) { return u (noise); });
        // Up to 4 s of silence until the cabinet reports that only zeros remain. The assertion
        // after the loop fails if it never does.
        for (int i = 0; i < 40 && ! processed.cabinet.holdsOnlyZeros(); ++i)
            processed.run (0.1, constant (0.0f, 0.0f));
        ASSERT_TRUE (processed.cabinet.holdsOnlyZeros());
        if (c.change == fadeIn)
            processed.cabinet.setWetTarget (0.0f), processed.run (1.0, constant (0.0f, 0.0f));

        // The copy starts from exactly the processed cabinet's state, so any later difference
        // comes from advanceSilence.
        RotaryCabinet skipped = processed.cabinet;
        // Applies the same setting calls to both cabinets.
        const auto changeBoth = [&] (auto&& f) { f (processed.cabinet); f (skipped); };
        if (c.change == rotorAndMicrophones)
            changeBoth ([] (RotaryCabinet& r) { r.setRotorRate (1.3f); r.setMicAngle (300.0f); r.setMicSpacing (20.0f); r.setTwoMic (true); });
        else if (c.change == voicing)
            changeBoth ([] (RotaryCabinet& r) { r.setMode (2); });
        else if (c.change == fadeIn)
            changeBoth ([] (RotaryCabinet& r) { r.setWetTarget (1.0f); });
        else if (c.change == fadeOut)
            changeBoth ([] (RotaryCabinet& r) { r.setWetTarget (0.0f); });

        juce::AudioBuffer<float> zeros (c.channels, 1024);
        for (int round = 0; round < 3; ++round)
            for (int n : blockSizes)
            {
                zeros.clear();
                // A mono case passes a null second pointer.
                float* channels[2] = { zeros.getWritePointer (0), c.channels > 1 ? zeros.getWritePointer (1) : nullptr };
                processed.cabinet.process (channels, c.channels, n);
                skipped.advanceSilence (c.channels, n);

                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (isPositiveZero (zeros.getSample (ch, i))) << "processed silence gave " << zeros.getSample (ch, i);
                const auto& a = processed.cabinet;
                ASSERT_EQ (a.getRotorPhase(), skipped.getRotorPhase());
                ASSERT_EQ (a.getWriteIndex(), skipped.getWriteIndex());
                ASSERT_EQ (a.getActiveMode(), skipped.getActiveMode());
                ASSERT_EQ (a.getTwoMic(), skipped.getTwoMic());
                ASSERT_EQ (a.getSpacing(), skipped.getSpacing());
                ASSERT_EQ (a.getAngle(), skipped.getAngle());
                // Skipping must never leave nonzero values in the state.
                ASSERT_TRUE (skipped.holdsOnlyZeros());
            }

        // The glides nobody reads directly (voicing, wet, rotor-following lowpass)
        // show in the sound that follows.
        juce::AudioBuffer<float> a (c.channels, 4096), b (c.channels, 4096);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4096; ++i)
                a.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i * (ch + 1))));
        b.makeCopyOf (a);
        processed.cabinet.process (a);
        skipped.process (b);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

// A stereo pair runs side by side in lanes and a single channel alone; with one
// microphone the channels never meet, so each channel of the pair must come out
// exactly as a single-channel cabinet fed that channel, through voicing switches,
// rotor rate changes, a wet fade and every block size.
TEST (RotaryCabinet, EachChannelOfThePairSoundsLikeTheCabinetOnThatChannelAlone)
{
    for (const double rate : { 8000.0, 48000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const CabinetSettings s { 2, false, 6.8f, 180.0f, 0.0f };
        // The pair rig and two single-channel rigs receive identical setting calls.
        CabinetRig pair (rate, s, 2), left (rate, s, 1), right (rate, s, 1);
        std::minstd_rand noise (5);
        std::uniform_real_distribution<float> u (-0.9f, 0.9f);
        const int blockSizes[] = { 1, 3, 64, 333, 256, 17 };
        for (int step = 0; step < 60; ++step)
        {
            // Steps 3, 23 and 43 choose voicing 1, and steps 13, 33 and 53 choose voicing 2. The
            // rate goes from 1.0 Hz at step 3 to about 9.33 Hz at step 53. The wet signal fades
            // out at step 33 and back in at step 43.
            if (step % 10 == 3)
                for (auto* rig : { &pair, &left, &right })
                {
                    rig->cabinet.setMode (step % 20 == 3 ? 1 : 2);
                    rig->cabinet.setRotorRate (0.5f + (float) step / 6.0f);
                    rig->cabinet.setWetTarget (step == 33 ? 0.0f : 1.0f);
                }

            const int n = blockSizes[step % 6];
            juce::AudioBuffer<float> both (2, n), l (1, n), r (1, n);
            for (int i = 0; i < n; ++i)
            {
                both.setSample (0, i, u (noise));
                // The right channel is silent on every seventh step.
                both.setSample (1, i, step % 7 == 0 ? 0.0f : u (noise));
                l.setSample (0, i, both.getSample (0, i));
                r.setSample (0, i, both.getSample (1, i));
            }
            pair.cabinet.process (both);
            left.cabinet.process (l);
            right.cabinet.process (r);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (both.getSample (0, i), l.getSample (0, i)) << "left, step " << step << " sample " << i;
                ASSERT_EQ (both.getSample (1, i), r.getSample (0, i)) << "right, step " << step << " sample " << i;
            }
        }
    }
}

// Random settings changes (voicings, microphones, rotor rate, wet fades) between
// random blocks of noise, bad samples and silence, at the rates the cabinet meets.
TEST (RotaryCabinet, BlockLoopComputesWhatThePlainArithmeticDoes)
{
    for (const double rate : { 8000.0, 44100.0, 96000.0, 384000.0 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channel(s)");
            const juce::ScopedNoDenormals noDenormals;
            // Each rate and channel count gets its own fixed seed, so failures repeat.
            std::minstd_rand random ((unsigned) rate + (unsigned) channels);
            const auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };
            // A random start in either voicing, with the pair on or off, spacing 0–179 degrees and
            // angle 0–359 degrees.
            CabinetSettings s { 1 + pick (2), pick (2) == 1, 6.8f, (float) pick (180), (float) pick (360) };
            float wet = 1.0f;
            RotaryCabinet cabinet;
            cabinet.prepare (rate, 1024);
            PlainCabinet plain (rate);
            std::vector<float> a (2048), b (2048);
            for (int block = 0; block < 300; ++block)
            {
                // pick(3) can choose 0, the Direct value, which both cabinets must treat alike.
                if (pick (12) == 0) s.mode = pick (3);
                if (pick (10) == 0) s.twoMic = ! s.twoMic;
                if (pick (10) == 0) s.rateHz = 0.1f + (float) pick (100) / 10.0f;
                // Spacings up to 199 degrees exercise the 180-degree cap.
                if (pick (10) == 0) s.spacingDeg = (float) pick (200);
                // Angles from -360 to 359 degrees exercise the wrap into a turn.
                if (pick (10) == 0) s.angleDeg = (float) pick (720) - 360.0f;
                // Toggles the wet target between 0 and 1, so both fades and the bypass path occur.
                if (pick (15) == 0) wet = wet > 0.5f ? 0.0f : 1.0f;
                cabinet.setMode (s.mode);
                cabinet.setWetTarget (wet);
                cabinet.setTwoMic (s.twoMic);
                cabinet.setRotorRate (s.rateHz);
                cabinet.setMicSpacing (s.spacingDeg);
                cabinet.setMicAngle (s.angleDeg);
                plain.set (s, wet);

                // A quarter of the blocks are 0–7 samples long, empty blocks included. The rest
                // are 0–1024.
                const int n = pick (4) == 0 ? pick (8) : pick (1025);
                // Kind 0 is silence, kind 4 is noise with +Inf on every 61st sample, and the
                // others are noise.
                const int kind = pick (5);
                std::uniform_real_distribution<float> u (-0.9f, 0.9f);
                for (size_t i = 0; i < a.size(); ++i)
                    a[i] = b[i] = kind == 0 ? 0.0f : kind == 4 && i % 61 == 0 ? std::numeric_limits<float>::infinity() : u (random);
                // Channel 1 starts 1024 floats in, and n never exceeds 1024, so the channels never
                // overlap.
                float* pa[2] = { a.data(), a.data() + 1024 };
                float* pb[2] = { b.data(), b.data() + 1024 };
                cabinet.process (pa, channels, n);
                plain.process (pb, channels, n);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (floatBits (pa[ch][i]), floatBits (pb[ch][i])) << "block " << block << ", channel " << ch << ", sample " << i;
            }
        }
}

// Once every glide rests, the pair runs in chunks that write the ring ahead of their
// reads: blocks shorter and longer than a chunk, odd ones, ones across the ring's wrap,
// at the rates where the delay comes nearest the ring's ends, on noise, bad samples,
// values small enough to be flushed, and silence.
TEST (RotaryCabinet, SettledPairComputesWhatThePlainArithmeticDoes)
{
    for (const double rate : { 8000.0, 44100.0, 192000.0, 384000.0 })
        for (const int mode : { 1, 2 })
            for (const bool twoMic : { false, true })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, voicing " << mode << (twoMic ? ", two mics" : ", one mic"));
                const juce::ScopedNoDenormals noDenormals;
                const CabinetSettings s { mode, twoMic, 5.3f, 120.0f, 250.0f };
                CabinetRig rig (rate, s);
                auto& cabinet = rig.cabinet;
                PlainCabinet plain (rate);
                // The plain model gets the same settings at full wet, matching the rig's apply.
                plain.set (s, 1.0f);

                std::minstd_rand random ((unsigned) rate + (unsigned) mode);
                std::uniform_real_distribution<float> u (-0.9f, 0.9f);
                std::vector<float> a (2048), b (2048);
                enum Kind { noise, badSamples, tiny, silence };
                // Returns an assertion result naming the first differing sample, so the caller's
                // ASSERT stops the case there.
                const auto both = [&] (int n, Kind kind)
                {
                    for (size_t i = 0; i < a.size(); ++i)
                    {
                        const float x = u (random);
                        // Tiny values are at most 0.9e-31, below the 1e-30 flush. Bad samples fall
                        // on every 37th index from 5: NaN at even indices and -2e7, clamped to
                        // -1e6, at odd ones.
                        a[i] = b[i] = kind == silence ? 0.0f
                                      : kind == tiny ? x * 1.0e-31f
                                      : kind == badSamples && i % 37 == 5 ? (i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -2.0e7f)
                                                                         : x;
                    }
                    float* pa[2] = { a.data(), a.data() + 1024 };
                    float* pb[2] = { b.data(), b.data() + 1024 };
                    // Always two channels here, because the settled path under test is the pair's.
                    cabinet.process (pa, 2, n);
                    plain.process (pb, 2, n);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            if (floatBits (pa[ch][i]) != floatBits (pb[ch][i]))
                                return testing::AssertionFailure() << n << "-sample block, channel " << ch << ", sample " << i;
                    return testing::AssertionSuccess();
                };

                // Long enough for every glide to come to rest.
                for (double t = 0.0; t < 1.5 * rate; t += 1024.0)
                    ASSERT_TRUE (both (1024, noise));
                // The lengths straddle 32 and 64 and end with 7, so successive blocks cross the
                // ring's wrap at varying offsets.
                const int lengths[] = { 1, 2, 3, 5, 31, 32, 33, 63, 64, 65, 127, 1000, 1024, 7 };
                for (const Kind kind : { noise, badSamples, tiny, silence, noise })
                    for (const int n : lengths)
                        ASSERT_TRUE (both (n, kind)) << "kind " << kind;
            }
}

TEST (RotaryCabinet, BadSettingsAndBadSamplesLeaveTheOutputFinite)
{
    // Settings: non-finite values are ignored, others limited to their ranges.
    {
        RotaryCabinet cab;
        cab.prepare (48000.0, 512);
        // -725 is a finite out-of-range angle. The others are non-finite or far outside every
        // range.
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -1.0e9f, 1.0e9f, -725.0f })
        {
            cab.setRotorRate (bad);
            cab.setMicSpacing (bad);
            cab.setMicAngle (bad);
            // Whatever came before, the increment must stay between 0.1 and 10 Hz in turns per
            // sample at 48000 Hz.
            EXPECT_GE (cab.getPhaseIncrement(), 0.1f / 48000.0f) << bad;
            EXPECT_LE (cab.getPhaseIncrement(), 10.0f / 48000.0f) << bad;
            EXPECT_GE (cab.getSpacingTarget(), 0.0f) << bad;
            // The spacing target stays within half a turn.
            EXPECT_LE (cab.getSpacingTarget(), 0.5f) << bad;
            EXPECT_GE (cab.getAngleTarget(), 0.0f) << bad;
            EXPECT_LT (cab.getAngleTarget(), 1.0f) << bad;
        }
        EXPECT_NEAR (cab.getAngleTarget() * 360.0f, 355.0f, 1.0e-3f); // -725 wraps to 355
    }

    // Samples: a block of bad input between sane ones.
    struct Case { const char* name; Generator bad; };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float biggest = std::numeric_limits<float>::max();
    // Each case is fed for 0.01 s, which is 480 samples, between sane 300 Hz tones.
    const Case cases[] = {
        { "NaN",               constant (nan, nan) },
        { "+Inf and -Inf",     constant (inf, -inf) },
        { "NaN spikes",        [=] (int, long long i) { return i % 7 == 0 ? nan : 0.3f; } },
        { "largest floats",    [=] (int ch, long long i) { return (i + ch) % 2 == 0 ? biggest : -biggest; } },
        { "huge",              sine (300.0, 48000.0, 1.0e30f) },
        { "denormals",         [] (int, long long i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-41f; } },
    };
    for (const auto& c : cases)
        for (const bool twoMic : { false, true })
        {
            SCOPED_TRACE (testing::Message() << c.name << (twoMic ? ", two microphones" : ", one microphone"));
            CabinetRig rig (48000.0, { 2, twoMic, 6.8f, 90.0f, 30.0f });
            rig.run (0.1, sine (300.0, 48000.0));
            const auto during = rig.run (0.01, c.bad);
            const auto after = rig.run (0.2, sine (300.0, 48000.0));
            // Every output sample, during the bad input and after it, must be finite.
            for (const auto* part : { &during, &after })
                for (const auto& ch : *part)
                    ASSERT_TRUE (std::all_of (ch.begin(), ch.end(), [] (float v) { return std::isfinite (v); }));

            // Back to the sane signal's level within a block.
            float peak = 0.0f;
            // Skips the first 256-sample block after the bad input.
            for (size_t i = 256; i < after[0].size(); ++i)
                peak = std::max (peak, std::abs (after[0][i]));
            // The peak must be clearly present and not blown up: above 0.2 and below 1.2 for the
            // 0.5 tone.
            EXPECT_GT (peak, 0.2f);
            EXPECT_LT (peak, 1.2f);
        }
}

TEST (RotaryCabinet, StateCopyContinuesTheSameSound)
{
    // A second cabinet that takes over the running state, prepared at the same
    // rate but never run before, continues exactly where the first one was.
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode == 2 ? "Full" : "Subtle");
        const CabinetSettings s { mode, true, 6.8f, 120.0f, 40.0f };
        // Both cabinets are prepared at the same rate with the same settings.
        CabinetRig a (48000.0, s), b (48000.0, s);
        a.run (0.25, sine (440.0, 48000.0));
        b.cabinet.copyStateFrom (a.cabinet);
        // The sample count is copied too, so the second rig's tone continues at the same phase.
        b.done = a.done;
        const auto outA = a.run (0.1, sine (440.0, 48000.0));
        const auto outB = b.run (0.1, sine (440.0, 48000.0));
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < outA[(size_t) ch].size(); ++i)
                ASSERT_NEAR (outB[(size_t) ch][i], outA[(size_t) ch][i], 1.0e-6f) << "channel " << ch << " sample " << i;
    }
}

#include "RotaryCabinet.h"

#include "ExactZeros.h"

#include <algorithm>

namespace ostrel
{
namespace
{
    inline float flushTiny (float v) noexcept
    {
        return std::abs (v) < 1.0e-30f ? 0.0f : v;
    }

    // Returns the unflushed output; only the stored history is flushed, so
    // silence decays to exact zeros instead of cycling at the smallest floats.
    inline float eqStep (const std::array<float, 5>& c, std::array<float, 4>& s, float in) noexcept
    {
        const float y = c[0] * in + c[1] * s[0] + c[2] * s[1] - c[3] * s[2] - c[4] * s[3];
        s[1] = s[0];
        s[0] = in;
        s[3] = s[2];
        s[2] = flushTiny (y);
        return y;
    }

    // Far above any signal level, yet small enough that no stage can overflow;
    // a non-finite sample is taken as silence so it cannot poison the state.
    inline float saneInput (float v) noexcept
    {
        return std::isfinite (v) ? clampf (v, -1.0e6f, 1.0e6f) : 0.0f;
    }
} // namespace

RotaryCabinet::RotaryCabinet()
{
    ringL.reserve (reservedRingSize);
    ringR.reserve (reservedRingSize);
}

void RotaryCabinet::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = std::max (newSampleRate, 8000.0);
    const auto f = static_cast<float> (sampleRate);
    phaseIncrement = 6.8f / f;
    controlCoefficient = 1.0f - std::exp (-1.0f / (0.01f * f));
    sweepCoefficient = 1.0f - std::exp (-100.53097f / f);
    dopplerCoefficient = 1.0f - std::exp (-2092.3008f / f);
    micCoefficient = 1.0f - std::exp (-1.0f / (0.05f * f));
    ringSize = static_cast<std::int32_t> (std::ceil (sampleRate * 0.005)) + 4;
    ringL.assign (static_cast<size_t> (ringSize), 0.0f);
    ringR.assign (static_cast<size_t> (ringSize), 0.0f);
    baseDelaySamples = f * 0.001f;
    dopplerDepthSamples = 0.44f * f * 0.001f;
    reset();
    activeMode = -1;
}

void RotaryCabinet::reset() noexcept
{
    rotorPhase = 0.0f;
    writeIndex = 0;
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    doppler = 0.0f;
    dopplerTarget = 0.0f;
    depth = 0.0f;
    lowpass = 0.0f;
    bright = 1.0f;
    full = 0.0f;
    eq = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    eqStateL.fill (0.0f);
    eqStateR.fill (0.0f);
    sweepL = sweepR = 0.0f;
    stage1L = stage1R = stage2L = stage2R = 0.0f;
    wet = wetTarget = 0.0f;
    twoMic = twoMicTarget = 0.0f;
    spacing = spacingTarget = 0.5f;
    angle = angleTarget = 0.0f;
}

void RotaryCabinet::copyStateFrom (const RotaryCabinet& other) noexcept
{
    rotorPhase = other.rotorPhase;
    writeIndex = other.writeIndex;
    doppler = other.doppler;
    dopplerTarget = other.dopplerTarget;
    if (ringSize == other.ringSize && ringL.size() == other.ringL.size() && ringR.size() == other.ringR.size())
    {
        std::copy (other.ringL.begin(), other.ringL.end(), ringL.begin());
        std::copy (other.ringR.begin(), other.ringR.end(), ringR.begin());
    }
    eqStateL = other.eqStateL;
    eqStateR = other.eqStateR;
    stage1L = other.stage1L;
    stage1R = other.stage1R;
    stage2L = other.stage2L;
    stage2R = other.stage2R;
    sweepL = other.sweepL;
    sweepR = other.sweepR;
    depth = other.depth;
    lowpass = other.lowpass;
    bright = other.bright;
    full = other.full;
    eq = other.eq;
    wet = other.wet;
    twoMic = other.twoMic;
    spacing = other.spacing;
    angle = other.angle;

    // A cabinet that never ran would otherwise meet its first block with a
    // voicing snap that clears the rings it has just been given.
    if (other.activeMode >= 1 && sampleRate == other.sampleRate)
    {
        activeMode = other.activeMode;
        isFull = other.isFull;
        eqTarget = other.eqTarget;
        depthTarget = other.depthTarget;
        lowpassTarget = other.lowpassTarget;
        brightTarget = other.brightTarget;
        fullTarget = other.fullTarget;
    }
}

void RotaryCabinet::setRotorRate (float hz) noexcept
{
    if (! std::isfinite (hz))
        return;
    phaseIncrement = clampf (hz, 0.1f, 10.0f) / static_cast<float> (sampleRate);
}

void RotaryCabinet::setMicSpacing (float degrees) noexcept
{
    if (! std::isfinite (degrees))
        return;
    spacingTarget = degrees < 0.0f ? 0.0f : std::min (degrees, 180.0f) / 360.0f;
}

void RotaryCabinet::setMicAngle (float degrees) noexcept
{
    if (! std::isfinite (degrees))
        return;
    float wrapped = std::fmod (degrees, 360.0f);
    if (wrapped < 0.0f)
        wrapped += 360.0f;
    angleTarget = wrapped / 360.0f;
}

void RotaryCabinet::settleMicrophones() noexcept
{
    twoMic = twoMicTarget;
    spacing = spacingTarget;
    angle = angleTarget;
}

void RotaryCabinet::updateVoicing() noexcept
{
    const bool fullVoicing = mode == 2;
    const auto f = static_cast<float> (sampleRate);

    const float w = 9424.778f / f;
    const float sn = std::sin (w);
    const float cs = std::cos (w);
    const float alpha = sn / 3.0f;
    const float A = 1.1220185f;
    const float n = 1.0f / (1.0f + alpha / A);
    eqTarget[0] = (1.0f + alpha * A) * n;
    eqTarget[1] = -2.0f * cs * n;
    eqTarget[2] = (1.0f - alpha * A) * n;
    eqTarget[3] = eqTarget[1];
    eqTarget[4] = (1.0f - alpha / A) * n;

    depthTarget = fullVoicing ? 0.65f : 0.35f;
    lowpassTarget = 1.0f - std::exp ((fullVoicing ? -9424.7783f : -31415.927f) / f);
    brightTarget = 1.0f - std::exp (-125663.71f / f);
    fullTarget = fullVoicing ? 1.0f : 0.0f;

    if (activeMode < 1)
    {
        eq = eqTarget;
        depth = depthTarget;
        lowpass = lowpassTarget;
        bright = brightTarget;
        full = fullTarget;
        std::fill (ringL.begin(), ringL.end(), 0.0f);
        std::fill (ringR.begin(), ringR.end(), 0.0f);
    }

    activeMode = mode;
    isFull = fullVoicing;
}

float RotaryCabinet::readDoppler (const std::vector<float>& ring, float p, float dry) const noexcept
{
    const float delay = baseDelaySamples + dopplerDepthSamples * parabolicSine (p);
    float readPos = static_cast<float> (writeIndex) - delay;
    if (readPos < 0.0f)
        readPos += static_cast<float> (ringSize);

    const int i = static_cast<int> (readPos);
    const float fr = readPos - static_cast<float> (i);
    const auto at = [&] (int index) noexcept
    {
        while (index >= ringSize) index -= ringSize;
        while (index < 0) index += ringSize;
        return ring[static_cast<size_t> (index)];
    };
    const float y0 = at (i - 1);
    const float y1 = at (i);
    const float y2 = at (i + 1);
    const float y3 = at (i + 2);
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    const float hermite = ((c3 * fr + c2) * fr + c1) * fr + y1;
    return dry + doppler * (hermite - dry);
}

// The control steps of one sample, shared by process() and advanceSilence() so a
// skipped silence moves them exactly as a processed one.
inline void RotaryCabinet::stepWet() noexcept
{
    wet = flushTiny (wet + (wetTarget - wet) * controlCoefficient);
}

inline void RotaryCabinet::stepVoicingGlides() noexcept
{
    const float cc = controlCoefficient;
    depth = flushTiny (depth + (depthTarget - depth) * cc);
    lowpass = flushTiny (lowpass + (lowpassTarget - lowpass) * cc);
    bright = flushTiny (bright + (brightTarget - bright) * cc);
    full = flushTiny (full + (fullTarget - full) * cc);
    eq[0] = eq[0] + (eqTarget[0] - eq[0]) * cc;
    for (size_t c = 1; c < 5; ++c)
        eq[c] = flushTiny (eq[c] + (eqTarget[c] - eq[c]) * cc);
}

inline float RotaryCabinet::nextRotorPhase (float phase) const noexcept
{
    phase += phaseIncrement;
    if (! std::isfinite (phase))
        phase = 0.0f;
    const float whole = std::floor (phase);
    if (whole >= 1.0f)
        phase -= whole;
    return phase;
}

inline float RotaryCabinet::nextAngle() const noexcept
{
    float arc = angleTarget - angle;
    if (arc > 0.5f)
        arc -= 1.0f;
    else if (arc < -0.5f)
        arc += 1.0f;
    return fractionalPart (angle + arc * micCoefficient);
}

inline RotaryCabinet::MicPositions RotaryCabinet::micPositions (float phase) const noexcept
{
    const float offset = phase + angle * twoMic;
    return { fractionalPart (offset), fractionalPart (offset + spacing * twoMic) };
}

inline RotaryCabinet::MicPositions RotaryCabinet::stepRotorAndMicrophones() noexcept
{
    rotorPhase = nextRotorPhase (rotorPhase);
    spacing = flushTiny (spacing + (spacingTarget - spacing) * micCoefficient);
    twoMic = flushTiny (twoMic + (twoMicTarget - twoMic) * micCoefficient);
    angle = nextAngle();
    return micPositions (rotorPhase);
}

inline void RotaryCabinet::stepDoppler() noexcept
{
    dopplerTarget = isFull ? 1.0f : 0.0f;
    doppler = flushTiny (doppler + (dopplerTarget - doppler) * dopplerCoefficient);
}

// The lowpass follows the rotor whether or not anything is playing.
inline void RotaryCabinet::stepSweep (float p, float& sweep) const noexcept
{
    const float w = (1.0f + parabolicSine (fractionalPart (p + 0.15f))) * 0.5f;
    const float target = lowpass + w * (bright - lowpass);
    sweep = flushTiny (sweep + (target - sweep) * sweepCoefficient);
}

void RotaryCabinet::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);
    process (channels, numChannels, buffer.getNumSamples());
}

void RotaryCabinet::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (mode != activeMode && mode != 0)
        updateVoicing();

    if (numChannels <= 0 || ringSize <= 0)
        return;

    const bool stereo = numChannels >= 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        stepWet();

        float in0 = saneInput (left[i]);
        float in1 = stereo ? saneInput (right[i]) : 0.0f;
        if (stereo && (twoMicTarget > 0.5f || twoMic > 0.0f))
        {
            // The pair hears the mono sum; switching it glides with the microphones.
            const float sum = (in0 + in1) * 0.5f;
            // The glide only nears 1 in float, so it lands once inaudibly close.
            if (twoMicTarget > 0.5f && twoMic > 0.999f)
            {
                in0 = sum;
                in1 = sum;
            }
            else
            {
                in0 += twoMic * (sum - in0);
                in1 += twoMic * (sum - in1);
            }
        }

        if (wet <= 0.001f)
        {
            left[i] = in0;
            if (stereo)
                right[i] = in1;
            continue;
        }

        stepVoicingGlides();
        float v0 = eqStep (eq, eqStateL, in0);
        float v1 = stereo ? eqStep (eq, eqStateR, in1) : 0.0f;

        const auto mics = stepRotorAndMicrophones();

        ringL[static_cast<size_t> (writeIndex)] = v0;
        ringR[static_cast<size_t> (writeIndex)] = v1;

        stepDoppler();
        if (doppler > 0.001f)
        {
            v0 = readDoppler (ringL, mics.p0, v0);
            if (stereo)
                v1 = readDoppler (ringR, mics.p1, v1);
        }

        if (++writeIndex >= ringSize)
            writeIndex = 0;

        v0 *= 1.0f + depth * parabolicSine (mics.p0);
        v1 *= 1.0f + depth * parabolicSine (mics.p1);

        const auto lowpassStage = [this] (float value, float p, float& sweep, float& stage1, float& stage2) noexcept
        {
            stepSweep (p, sweep);
            stage1 = flushTiny (stage1 + (value - stage1) * sweep);
            stage2 = flushTiny (stage2 + (stage1 - stage2) * sweep);
            return stage1 + full * (stage2 - stage1);
        };

        const float out0 = lowpassStage (v0, mics.p0, sweepL, stage1L, stage2L);
        left[i] = in0 + wet * (out0 - in0);
        if (stereo)
        {
            const float out1 = lowpassStage (v1, mics.p1, sweepR, stage1R, stage2R);
            right[i] = in1 + wet * (out1 - in1);
        }
    }
}

bool RotaryCabinet::holdsOnlyZeros() const noexcept
{
    const auto zeros = [] (const auto& a) noexcept { return onlyPositiveZeros (a.data(), static_cast<int> (a.size())); };
    return zeros (eqStateL) && zeros (eqStateR) && isPositiveZero (stage1L) && isPositiveZero (stage1R)
           && isPositiveZero (stage2L) && isPositiveZero (stage2R) && zeros (ringL) && zeros (ringR);
}

bool RotaryCabinet::glidesAtRest() const noexcept
{
    // A glide can stall short of its target; what counts is that a step leaves it
    // exactly where it is, so every later step does too.
    const auto rests = [&] (float v, float target, float coefficient) noexcept
    {
        return sameBits (flushTiny (v + (target - v) * coefficient), v);
    };
    const float cc = controlCoefficient;
    bool atRest = rests (wet, wetTarget, cc) && rests (depth, depthTarget, cc) && rests (lowpass, lowpassTarget, cc)
                  && rests (bright, brightTarget, cc) && rests (full, fullTarget, cc)
                  && sameBits (eq[0] + (eqTarget[0] - eq[0]) * cc, eq[0]);
    for (size_t c = 1; c < 5; ++c)
        atRest = atRest && rests (eq[c], eqTarget[c], cc);
    return atRest && rests (spacing, spacingTarget, micCoefficient) && rests (twoMic, twoMicTarget, micCoefficient)
           && sameBits (nextAngle(), angle) && rests (doppler, isFull ? 1.0f : 0.0f, dopplerCoefficient);
}

void RotaryCabinet::advanceSilence (int numChannels, int numSamples) noexcept
{
    // process() on +0.0 input with every filter and delay at +0.0: the signal
    // path stays +0.0 and gives +0.0, so only the controls move on.
    if (mode != activeMode && mode != 0)
        updateVoicing();

    if (numChannels <= 0 || ringSize <= 0)
        return;

    const bool stereo = numChannels >= 2;
    if (glidesAtRest())
    {
        // Nothing glides: only the rotor, and the lowpass that follows it, move.
        if (wet <= 0.001f)
            return;
        dopplerTarget = isFull ? 1.0f : 0.0f;
        // Locals, so the chains stay in registers.
        float phase = rotorPhase, left = sweepL, right = sweepR;
        for (int i = 0; i < numSamples; ++i)
        {
            phase = nextRotorPhase (phase);
            const auto mics = micPositions (phase);
            stepSweep (mics.p0, left);
            if (stereo)
                stepSweep (mics.p1, right);
        }
        rotorPhase = phase;
        sweepL = left;
        sweepR = right;
        writeIndex = static_cast<std::int32_t> ((static_cast<std::int64_t> (writeIndex) + numSamples) % ringSize);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        stepWet();
        if (wet <= 0.001f)
            continue;

        stepVoicingGlides();
        const auto mics = stepRotorAndMicrophones();
        stepDoppler();
        if (++writeIndex >= ringSize)
            writeIndex = 0;

        stepSweep (mics.p0, sweepL);
        if (stereo)
            stepSweep (mics.p1, sweepR);
    }
}
} // namespace ostrel

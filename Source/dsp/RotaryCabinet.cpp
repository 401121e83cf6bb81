#include "RotaryCabinet.h"

#include "ExactZeros.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace ostrel
{
namespace
{
    using lanes::constant;

    // Behind a branch that almost always goes one way, so the flush stays off the
    // filters' per-sample chains.
    template <typename V>
    OSTREL_LANE_INLINE V flushTiny (V v) noexcept
    {
        const auto tiny = lanes::absolute (v) < constant<V> (1.0e-30f);
        if (lanes::anyActive (tiny))
            return lanes::select (tiny, constant<V> (0.0f), v);
        return v;
    }

    template <typename V>
    struct EqState
    {
        V s[4];
    };

    // Returns the unflushed output; only the stored history is flushed, so
    // silence decays to exact zeros instead of cycling at the smallest floats.
    template <typename V>
    OSTREL_LANE_INLINE V eqStep (const V (&c)[5], EqState<V>& e, V in) noexcept
    {
        const V y = c[0] * in + c[1] * e.s[0] + c[2] * e.s[1] - c[3] * e.s[2] - c[4] * e.s[3];
        e.s[1] = e.s[0];
        e.s[0] = in;
        e.s[3] = e.s[2];
        e.s[2] = flushTiny (y);
        return y;
    }

    // Far above any signal level, yet small enough that no stage can overflow;
    // a non-finite sample is taken as silence so it cannot poison the state.
    template <typename V>
    OSTREL_LANE_INLINE V saneInput (V v) noexcept
    {
        return lanes::select (lanes::absolute (v) < constant<V> (std::numeric_limits<float>::infinity()),
                              lanes::clamp (v, constant<V> (-1.0e6f), constant<V> (1.0e6f)), constant<V> (0.0f));
    }

    // True when saneInput would leave every sample of the block as it is.
    bool inputIsSane (float* const* channels, int numChannels, int numSamples) noexcept
    {
        // An integer reduction, so the loop runs several samples per instruction.
        int outside = 0;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                outside |= std::abs (channels[ch][i]) <= 1.0e6f ? 0 : 1;
        return outside == 0;
    }

    // The four delay-line samples around a read position, oldest first.
    template <typename V>
    struct Taps
    {
        V y0, y1, y2, y3;
    };

    // Where a doppler read starts in a ring held twice over (the sample before the read
    // position, within the first copy), and the fraction past the position's sample.
    OSTREL_LANE_INLINE float readPosition (float readPos, std::int32_t ringSize, std::int32_t* first) noexcept
    {
        const int i = static_cast<int> (readPos);
        const float fraction = readPos - static_cast<float> (i);
        // A position of ringSize reads as 0 does; both start at the ring's last sample.
        first[0] = i >= 1 ? i - 1 : ringSize - 1;
        return fraction;
    }


    // Channel 0 of a lane set (the mono path's only one) and channel 1.
    OSTREL_LANE_INLINE float channelOf (float v, int) noexcept { return v; }
    OSTREL_LANE_INLINE void writeChannels (float v, float* const* channels, int i) noexcept { channels[0][i] = v; }
    OSTREL_LANE_INLINE float swapChannels (float v) noexcept { return v; }

#if OSTREL_STEREO_LANES
    using lanes::StereoLanes;
    using StereoShuffle = xsimd::batch_constant<xsimd::batch<std::uint32_t, xsimd::sse2>, 2, 3, 2, 3>;
    using ChannelSwap = xsimd::batch_constant<xsimd::batch<std::uint32_t, xsimd::sse2>, 1, 0, 3, 2>;

    OSTREL_LANE_INLINE StereoLanes readPosition (StereoLanes readPos, std::int32_t ringSize, std::int32_t* first) noexcept
    {
        using Ints = lanes::StereoInts;
        const Ints truncated = xsimd::batch_cast<std::int32_t> (readPos);
        const StereoLanes fraction = readPos - xsimd::batch_cast<float> (truncated);
        const Ints size (ringSize);
        // A position of ringSize reads as 0 does; both start at the ring's last sample.
        const Ints before = truncated - Ints (1);
        xsimd::select (before < Ints (0), before + size, before).store_aligned (first);
        return fraction;
    }


    OSTREL_LANE_INLINE float channelOf (StereoLanes v, int ch) noexcept
    {
        return _mm_cvtss_f32 (ch == 0 ? static_cast<__m128> (v) : static_cast<__m128> (xsimd::swizzle (v, ChannelSwap {})));
    }
    OSTREL_LANE_INLINE void writeChannels (StereoLanes v, float* const* channels, int i) noexcept
    {
        channels[0][i] = channelOf (v, 0);
        channels[1][i] = channelOf (v, 1);
    }
    OSTREL_LANE_INLINE StereoLanes swapChannels (StereoLanes v) noexcept { return xsimd::swizzle (v, ChannelSwap {}); }
#endif

    template <typename V>
    OSTREL_LANE_INLINE V readChannels (float* const* channels, int i) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return channels[0][i];
#if OSTREL_STEREO_LANES
        else
            return lanes::stereo (channels[0][i], channels[1][i]);
#endif
    }

    template <typename V>
    OSTREL_LANE_INLINE Taps<V> readTaps (const float* const* rings, const std::int32_t* first) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
        {
            const float* r = rings[0] + first[0];
            return { r[0], r[1], r[2], r[3] };
        }
#if OSTREL_STEREO_LANES
        else
        {
            // Both channels' four samples, read as one run each and turned into lanes.
            const auto a = StereoLanes::load_unaligned (rings[0] + first[0]);
            const auto b = StereoLanes::load_unaligned (rings[1] + first[1]);
            const auto low = xsimd::zip_lo (a, b);
            const auto high = xsimd::zip_hi (a, b);
            return { low, xsimd::swizzle (low, StereoShuffle {}), high, xsimd::swizzle (high, StereoShuffle {}) };
        }
#endif
    }

    // v - floor (v) for the rotor's turns, which are never negative: the floor is the truncation.
    template <typename V>
    OSTREL_LANE_INLINE V wrapTurn (V v) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return v - static_cast<float> (static_cast<std::int32_t> (v));
#if OSTREL_STEREO_LANES
        else
            return v - xsimd::batch_cast<float> (xsimd::batch_cast<std::int32_t> (v));
#endif
    }

    // What the rotor shows each microphone: the sine of its position, for the
    // doppler delay and the amplitude, and the sine a little ahead, for the lowpass.
    template <typename V>
    struct RotorSines
    {
        V position, lowpass;
    };

    template <typename V>
    OSTREL_LANE_INLINE RotorSines<V> rotorSines (V p) noexcept
    {
        if constexpr (std::is_same_v<V, float>)
            return { parabolicSine (p), parabolicSine (wrapTurn (p + 0.15f)) };
#if OSTREL_STEREO_LANES
        else
        {
            // All four in one set of lanes: the positions in lanes 0 and 1, the lowpass's in
            // 2 and 3. A position is already within its turn, so adding +0.0 and wrapping
            // leaves it as it is.
            using Low = xsimd::batch_constant<xsimd::batch<std::uint32_t, xsimd::sse2>, 0, 1, 0, 1>;
            const V both = wrapTurn (xsimd::swizzle (p, Low {}) + V ({ 0.0f, 0.0f, 0.15f, 0.15f }));
            const V sines = parabolicSine (both);
            return { sines, xsimd::swizzle (sines, StereoShuffle {}) };
        }
#endif
    }

    template <typename V>
    OSTREL_LANE_INLINE V hermite (const Taps<V>& t, V fr) noexcept
    {
        const V half = constant<V> (0.5f);
        const V c1 = half * (t.y2 - t.y0);
        const V c2 = t.y0 - constant<V> (2.5f) * t.y1 + constant<V> (2.0f) * t.y2 - half * t.y3;
        const V c3 = half * (t.y3 - t.y0) + constant<V> (1.5f) * (t.y1 - t.y2);
        return ((c3 * fr + c2) * fr + c1) * fr + t.y1;
    }

    // A lane set of a member pair: the left value, and the right one in the stereo lanes.
    template <typename V>
    OSTREL_LANE_INLINE V pairOf (float left, [[maybe_unused]] float right) noexcept
    {
#if OSTREL_STEREO_LANES
        if constexpr (std::is_same_v<V, StereoLanes>)
            return lanes::stereo (left, right);
        else
#endif
            return left;
    }

    template <typename V>
    OSTREL_LANE_INLINE void storePair (V v, float& left, [[maybe_unused]] float& right) noexcept
    {
        left = channelOf (v, 0);
        if constexpr (! std::is_same_v<V, float>)
            right = channelOf (v, 1);
    }
} // namespace

RotaryCabinet::RotaryCabinet()
{
    ringL.reserve (2 * reservedRingSize);
    ringR.reserve (2 * reservedRingSize);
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
    ringL.assign (2 * static_cast<size_t> (ringSize), 0.0f);
    ringR.assign (2 * static_cast<size_t> (ringSize), 0.0f);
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


// The control steps of one sample, shared by the moving-glide runs of process() and
// advanceSilence() so a skipped silence moves them exactly as a processed one.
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
    // floor (phase) >= 1 exactly when phase >= 1; the floor is needed only then.
    if (phase >= 1.0f)
        phase -= std::floor (phase);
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

inline void RotaryCabinet::stepMicrophones() noexcept
{
    spacing = flushTiny (spacing + (spacingTarget - spacing) * micCoefficient);
    twoMic = flushTiny (twoMic + (twoMicTarget - twoMic) * micCoefficient);
    angle = nextAngle();
}

inline void RotaryCabinet::stepDoppler() noexcept
{
    dopplerTarget = isFull ? 1.0f : 0.0f;
    doppler = flushTiny (doppler + (dopplerTarget - doppler) * dopplerCoefficient);
}

RotaryCabinet::Motion RotaryCabinet::motion() const noexcept
{
    // A glide can stall short of its target; what counts is that a step leaves it
    // exactly where it is, so every later step does too.
    const auto moves = [] (float v, float target, float coefficient) noexcept
    {
        return ! sameBits (flushTiny (v + (target - v) * coefficient), v);
    };
    const float cc = controlCoefficient;
    bool voicing = moves (depth, depthTarget, cc) || moves (lowpass, lowpassTarget, cc) || moves (bright, brightTarget, cc)
                   || moves (full, fullTarget, cc) || ! sameBits (eq[0] + (eqTarget[0] - eq[0]) * cc, eq[0]);
    for (size_t c = 1; c < 5; ++c)
        voicing = voicing || moves (eq[c], eqTarget[c], cc);
    const bool microphones = moves (spacing, spacingTarget, micCoefficient) || moves (twoMic, twoMicTarget, micCoefficient)
                             || ! sameBits (nextAngle(), angle);
    return { moves (wet, wetTarget, cc), voicing, microphones, moves (doppler, isFull ? 1.0f : 0.0f, dopplerCoefficient) };
}

void RotaryCabinet::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);
    process (channels, numChannels, buffer.getNumSamples());
}

template <typename V, bool moving, bool silent>
void RotaryCabinet::run (float* const* channels, int numSamples, Motion glides) noexcept
{
    constexpr bool stereo = ! std::is_same_v<V, float>;
    const bool sane = silent || inputIsSane (channels, stereo ? 2 : 1, numSamples);
    // The settings of a resting glide group, in lanes.
    V eqLanes[5], depthLanes {}, lowpassLanes {}, brightLanes {}, spreadLanes {}, fullLanes {}, wetLanes {};
    const auto readVoicing = [&]
    {
        for (size_t c = 0; c < 5; ++c)
            eqLanes[c] = constant<V> (eq[c]);
        depthLanes = constant<V> (depth);
        lowpassLanes = constant<V> (lowpass);
        brightLanes = constant<V> (bright);
        spreadLanes = brightLanes - lowpassLanes;
        fullLanes = constant<V> (full);
    };
    float angleShift = 0.0f, pairBlend = 0.0f;
    bool pairHearsSum = false, pairLands = false;
    V micShift {};
    const auto readMicrophones = [&]
    {
        angleShift = angle * twoMic;
        micShift = pairOf<V> (0.0f, spacing * twoMic);
        pairBlend = twoMic;
        pairHearsSum = stereo && (twoMicTarget > 0.5f || twoMic > 0.0f);
        // The glide only nears 1 in float, so it lands once inaudibly close.
        pairLands = twoMicTarget > 0.5f && twoMic > 0.999f;
    };
    readVoicing();
    readMicrophones();
    wetLanes = constant<V> (wet);

    const V sweepCoefficientLanes = constant<V> (sweepCoefficient);
    const V baseDelay = constant<V> (baseDelaySamples);
    const V dopplerDepth = constant<V> (dopplerDepthSamples);
    const V ringLength = constant<V> (static_cast<float> (ringSize));
    const float* const rings[2] = { ringL.data(), ringR.data() };

    EqState<V> eqState;
    for (size_t j = 0; j < 4; ++j)
        eqState.s[j] = pairOf<V> (eqStateL[j], eqStateR[j]);
    V sweep = pairOf<V> (sweepL, sweepR);
    V stage1 = pairOf<V> (stage1L, stage1R);
    V stage2 = pairOf<V> (stage2L, stage2R);
    float phase = rotorPhase;
    float dopplerNow = doppler;
    std::int32_t index = writeIndex;
    const std::int32_t ring = ringSize;
    float* const ringCopies[2] = { ringL.data(), ringR.data() };

    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (moving)
            if (glides.wet)
            {
                stepWet();
                wetLanes = constant<V> (wet);
            }

        V in {};
        if constexpr (! silent)
        {
            in = readChannels<V> (channels, i);
            if (! sane)
                in = saneInput (in);
            if (pairHearsSum)
            {
                // The pair hears the mono sum; switching it glides with the microphones.
                const V sum = (in + swapChannels (in)) * constant<V> (0.5f);
                in = pairLands ? sum : in + constant<V> (pairBlend) * (sum - in);
            }
        }

        if constexpr (moving)
        {
            if (wet <= 0.001f)
            {
                if constexpr (! silent)
                    writeChannels (in, channels, i);
                continue;
            }
            if (glides.voicing)
            {
                stepVoicingGlides();
                readVoicing();
            }
        }

        V v {};
        if constexpr (! silent)
            v = eqStep (eqLanes, eqState, in);

        phase = nextRotorPhase (phase);
        if constexpr (moving)
            if (glides.microphones)
            {
                stepMicrophones();
                readMicrophones();
            }
        const V p = wrapTurn (constant<V> (phase + angleShift) + micShift);
        const auto sines = rotorSines (p);

        if constexpr (moving)
            if (glides.doppler)
            {
                stepDoppler();
                dopplerNow = doppler;
            }

        if constexpr (! silent)
        {
            // Each ring holds its samples twice over, so that a read of four neighbours never wraps.
            const float left = channelOf (v, 0), right = stereo ? channelOf (v, 1) : 0.0f;
            ringCopies[0][index] = left;
            ringCopies[0][index + ring] = left;
            ringCopies[1][index] = right;
            ringCopies[1][index + ring] = right;

            const V sine = sines.position;
            if (dopplerNow > 0.001f)
            {
                V readPos = constant<V> (static_cast<float> (index)) - (baseDelay + dopplerDepth * sine);
                readPos = lanes::select (readPos < constant<V> (0.0f), readPos + ringLength, readPos);
                alignas (16) std::int32_t first[4];
                const V fraction = readPosition (readPos, ring, first);
                v = v + constant<V> (dopplerNow) * (hermite (readTaps<V> (rings, first), fraction) - v);
            }
            v = v * (constant<V> (1.0f) + depthLanes * sine);
        }
        if (++index >= ring)
            index = 0;

        // The lowpass follows the rotor whether or not anything is playing.
        const V w = (constant<V> (1.0f) + sines.lowpass) * constant<V> (0.5f);
        sweep = flushTiny (sweep + ((lowpassLanes + w * spreadLanes) - sweep) * sweepCoefficientLanes);

        if constexpr (! silent)
        {
            stage1 = flushTiny (stage1 + (v - stage1) * sweep);
            stage2 = flushTiny (stage2 + (stage1 - stage2) * sweep);
            const V out = stage1 + fullLanes * (stage2 - stage1);
            writeChannels (in + wetLanes * (out - in), channels, i);
        }
    }

    rotorPhase = phase;
    writeIndex = index;
    storePair (sweep, sweepL, sweepR);
    if constexpr (! silent)
    {
        for (size_t j = 0; j < 4; ++j)
            storePair (eqState.s[j], eqStateL[j], eqStateR[j]);
        storePair (stage1, stage1L, stage1R);
        storePair (stage2, stage2L, stage2R);
    }
}

template <typename V>
void RotaryCabinet::runBlock (float* const* channels, int numSamples, bool silent) noexcept
{
    const Motion glides = motion();
    // While the wet signal is out nothing steps and the input passes as heard: a
    // per-sample matter, left to the stepping run.
    if (glides.any() || wet <= 0.001f)
    {
        if (silent && ! glides.wet && wet <= 0.001f)
            return;
        if (silent)
            run<V, true, true> (channels, numSamples, glides);
        else
            run<V, true, false> (channels, numSamples, glides);
        return;
    }

    dopplerTarget = isFull ? 1.0f : 0.0f;
#if OSTREL_STEREO_LANES
    if constexpr (std::is_same_v<V, lanes::StereoLanes>)
        if (silent)
        {
            restSilently (numSamples);
            return;
        }
#endif
    if (silent)
        run<V, false, true> (channels, numSamples, glides);
    else
    {
#if OSTREL_STEREO_LANES
        if constexpr (std::is_same_v<V, lanes::StereoLanes>)
            if (runSettledPair (channels, numSamples))
                return;
#endif
        run<V, false, false> (channels, numSamples, glides);
    }
}

bool RotaryCabinet::runSettledPair (float* const* channels, int numSamples) noexcept
{
#if OSTREL_STEREO_LANES
    // run()'s operations lane for lane, reordered: what does not depend on the signal
    // (the rotor, its sines, the doppler reads' positions, the lowpass sweep's targets) is
    // made a chunk ahead, two samples to a vector, and so are the steps of the signal that
    // carry no state (the doppler read, the amplitude, the mix); only the filters'
    // recursions run sample by sample. A chunk writes its samples to the ring before any of its
    // reads, which is what run() reads as long as no read reaches a sample not yet due
    // or one the chunk has overwritten.
    using V = lanes::StereoLanes;
    constexpr int maxChunk = 32;
    const bool dopplerOn = doppler > 0.001f;
    int chunk = maxChunk;
    if (dopplerOn)
    {
        // The reads span four samples around a delay of base ± depth (the sine stays within ±1).
        const float nearest = baseDelaySamples - 1.01f * dopplerDepthSamples;
        const float farthest = baseDelaySamples + 1.01f * dopplerDepthSamples;
        if (! (nearest >= 3.0f) || ! (farthest < static_cast<float> (ringSize)))
            return false;
        chunk = std::min (maxChunk, ringSize - static_cast<int> (std::ceil (farthest)) - 4) & ~1;
        if (chunk < 2)
            return false;
    }

    const bool sane = inputIsSane (channels, 2, numSamples);
    const bool hearsSum = twoMicTarget > 0.5f || twoMic > 0.0f;
    const bool lands = twoMicTarget > 0.5f && twoMic > 0.999f;
    const V blend (twoMic);
    const float angleShift = angle * twoMic;
    const float pairShift = spacing * twoMic;
    const V micShift ({ 0.0f, pairShift, 0.0f, pairShift });
    const V c0 (eq[0]), c1 (eq[1]), c2 (eq[2]), c3 (eq[3]), c4 (eq[4]);
    const V depthLanes (depth), lowpassLanes (lowpass), spreadLanes = V (bright) - lowpassLanes;
    const V fullLanes (full), wetLanes (wet), coefficient (sweepCoefficient), dopplerLanes (doppler);
    const V baseDelay (baseDelaySamples), dopplerDepth (dopplerDepthSamples), ringLength (static_cast<float> (ringSize));
    const std::int32_t ring = ringSize;
    float* const ringCopies[2] = { ringL.data(), ringR.data() };

    // Pairs of samples side by side (left, right, next left, next right); ins and swept
    // keep the samples before the chunk in front, for the EQ's inputs and the stages' sweep.
    alignas (16) float ins[4 + 2 * maxChunk];
    alignas (16) float eqOut[2 * maxChunk];
    alignas (16) float swept[2 + 2 * maxChunk];
    alignas (16) float played[2 * maxChunk];
    alignas (16) float stage1s[2 * maxChunk];
    alignas (16) float stage2s[2 * maxChunk];

    // What the rotor gives a chunk, made while the chunk before it runs: its turns beside
    // the EQ's chain, its sines beside the lowpass stages'. Those chains wait on their own
    // latency and leave the processor room for the rotor's work.
    struct Rotor
    {
        alignas (16) float turns[maxChunk];
        alignas (16) float slots[maxChunk];
        alignas (16) float targets[2 * maxChunk];
        alignas (16) float gains[2 * maxChunk];
        alignas (16) float fractions[2 * maxChunk];
        alignas (16) std::int32_t firsts[2 * maxChunk];
    };
    Rotor rotors[2];

    const auto loadPair = [] (const float* p) noexcept { return V (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p)))); };
    const auto storePairAt = [] (V v, float* p) noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); };
    // Lanes 0 and 1 of a and b, b's in lanes 2 and 3.
    const auto joinLow = [] (V a, V b) noexcept { return V (_mm_movelh_ps (a, b)); };
    const auto flushAll = [] (V v) noexcept
    {
        const auto tiny = lanes::absolute (v) < V (1.0e-30f);
        return xsimd::any (tiny) ? xsimd::select (tiny, V (0.0f), v) : v;
    };

    ins[0] = eqStateL[1];
    ins[1] = eqStateR[1];
    ins[2] = eqStateL[0];
    ins[3] = eqStateR[0];
    V history1 = pairOf<V> (eqStateL[2], eqStateR[2]);
    V history2 = pairOf<V> (eqStateL[3], eqStateR[3]);
    V sweep = pairOf<V> (sweepL, sweepR);
    storePairAt (sweep, swept);
    V stage1 = pairOf<V> (stage1L, stage1R);
    V stage2 = pairOf<V> (stage2L, stage2R);
    float phase = rotorPhase;
    std::int32_t index = writeIndex;

    // The rotor's turns and the ring slots the samples go to; an odd chunk's last pair
    // repeats its sample, so that every lane reads within the ring.
    const auto turnOnce = [&] (Rotor& r, int j) noexcept
    {
        phase = nextRotorPhase (phase);
        r.turns[j] = phase + angleShift;
        r.slots[j] = static_cast<float> (index);
        if (++index >= ring)
            index = 0;
    };
    const auto padRotor = [] (Rotor& r, int n) noexcept
    {
        if ((n & 1) != 0)
        {
            r.turns[n] = r.turns[n - 1];
            r.slots[n] = r.slots[n - 1];
        }
    };
    const auto rotorPair = [&] (Rotor& r, int k) noexcept
    {
        const V twice = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (r.turns + 2 * k)));
        const V p = wrapTurn (V (_mm_unpacklo_ps (twice, twice)) + micShift);
        const V sine = parabolicSine (p);
        const V w = (V (1.0f) + parabolicSine (wrapTurn (p + V (0.15f)))) * V (0.5f);
        (lowpassLanes + w * spreadLanes).store_aligned (r.targets + 4 * k);
        (V (1.0f) + depthLanes * sine).store_aligned (r.gains + 4 * k);
        if (dopplerOn)
        {
            const V slot = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (r.slots + 2 * k)));
            V readPos = V (_mm_unpacklo_ps (slot, slot)) - (baseDelay + dopplerDepth * sine);
            readPos = lanes::select (readPos < V (0.0f), readPos + ringLength, readPos);
            readPosition (readPos, ring, r.firsts + 4 * k).store_aligned (r.fractions + 4 * k);
        }
    };

    int n = std::min (chunk, numSamples);
    for (int j = 0; j < n; ++j)
        turnOnce (rotors[0], j);
    padRotor (rotors[0], n);
    for (int k = 0; k < (n + 1) / 2; ++k)
        rotorPair (rotors[0], k);

    for (int done = 0, count = 0; done < numSamples; done += n, n = std::min (chunk, numSamples - done), ++count)
    {
        const int pairs = (n + 1) / 2;
        const Rotor& rotor = rotors[count & 1];
        Rotor& next = rotors[(count + 1) & 1];
        const int nextCount = std::min (chunk, numSamples - done - n);
        const int nextPairs = (nextCount + 1) / 2;
        const float* const targets = rotor.targets;
        const float* const slots = rotor.slots;
        const float* const from[2] = { channels[0] + done, channels[1] + done };
        float* const input = ins + 4;

        // The input, paired, made sane and summed for the microphone pair as run() does.
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto l = V::load_unaligned (from[0] + i), r = V::load_unaligned (from[1] + i);
            xsimd::zip_lo (l, r).store_aligned (input + 2 * i);
            xsimd::zip_hi (l, r).store_aligned (input + 2 * i + 4);
        }
        for (; i < n; ++i)
        {
            input[2 * i] = from[0][i];
            input[2 * i + 1] = from[1][i];
        }
        if ((n & 1) != 0)
            input[2 * n] = input[2 * n + 1] = 0.0f;
        if (! sane || hearsSum)
            for (int k = 0; k < pairs; ++k)
            {
                V in = V::load_aligned (input + 4 * k);
                if (! sane)
                    in = saneInput (in);
                if (hearsSum)
                {
                    const V sum = (in + swapChannels (in)) * V (0.5f);
                    in = lands ? sum : in + blend * (sum - in);
                }
                in.store_aligned (input + 4 * k);
            }

        // The serial chains: the EQ (its feed-forward half two samples at a time), the sweep,
        // and the next chunk's rotor turns.
        for (int k = 0; k < pairs; ++k)
        {
            const V feed = (c0 * V::load_aligned (input + 4 * k) + c1 * V::load_unaligned (input + 4 * k - 2))
                           + c2 * V::load_aligned (input + 4 * k - 4);
            feed.store_aligned (eqOut + 4 * k);
        }
        for (int j = 0; j < n; ++j)
        {
            const V y = (loadPair (eqOut + 2 * j) - c3 * history1) - c4 * history2;
            history2 = history1;
            history1 = flushTiny (y);
            storePairAt (y, eqOut + 2 * j);
            sweep = flushTiny (sweep + (loadPair (targets + 2 * j) - sweep) * coefficient);
            storePairAt (sweep, swept + 2 + 2 * j);
            if (j < nextCount)
                turnOnce (next, j);
        }
        if ((n & 1) != 0)
            eqOut[2 * n] = eqOut[2 * n + 1] = 0.0f;
        padRotor (next, nextCount);

        // Both copies of each ring, four samples at a time between the ring's wraps.
        for (int j = 0; j < n;)
        {
            const auto slot = static_cast<std::int32_t> (slots[j]);
            const int run = std::min (n - j, ring - slot);
            int m = 0;
            for (; m + 4 <= run; m += 4)
            {
                const auto a = V::load_unaligned (eqOut + 2 * (j + m)), b = V::load_unaligned (eqOut + 2 * (j + m) + 4);
                const V l = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
                const V r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
                l.store_unaligned (ringCopies[0] + slot + m);
                l.store_unaligned (ringCopies[0] + slot + m + ring);
                r.store_unaligned (ringCopies[1] + slot + m);
                r.store_unaligned (ringCopies[1] + slot + m + ring);
            }
            for (; m < run; ++m)
                for (int ch = 0; ch < 2; ++ch)
                    ringCopies[ch][slot + m] = ringCopies[ch][slot + m + ring] = eqOut[2 * (j + m) + ch];
            j += run;
        }

        // The doppler read and the amplitude.
        for (int k = 0; k < pairs; ++k)
        {
            V v = V::load_aligned (eqOut + 4 * k);
            if (dopplerOn)
            {
                const std::int32_t* first = rotor.firsts + 4 * k;
                __m128 y0 = V::load_unaligned (ringCopies[0] + first[0]), y1 = V::load_unaligned (ringCopies[1] + first[1]);
                __m128 y2 = V::load_unaligned (ringCopies[0] + first[2]), y3 = V::load_unaligned (ringCopies[1] + first[3]);
                _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
                const Taps<V> taps { y0, y1, y2, y3 };
                v = v + dopplerLanes * (hermite (taps, V::load_aligned (rotor.fractions + 4 * k)) - v);
            }
            (v * V::load_aligned (rotor.gains + 4 * k)).store_aligned (played + 4 * k);
        }

        // The two lowpass stages, the second a sample behind the first in one vector:
        // lanes 0 and 1 hold the second stage, lanes 2 and 3 the first.
        stage1 = flushTiny (stage1 + (loadPair (played) - stage1) * loadPair (swept + 2));
        V stages = joinLow (stage2, stage1);
        int made = 0;
        for (int j = 0; j + 1 < n; ++j)
        {
            const V towards = _mm_shuffle_ps (stages, loadPair (played + 2 * j + 2), _MM_SHUFFLE (1, 0, 3, 2));
            stages = flushAll (stages + (towards - stages) * V::load_unaligned (swept + 2 * j + 2));
            storePairAt (towards, stage1s + 2 * j);
            storePairAt (stages, stage2s + 2 * j);
            if ((j & 1) == 0 && made < nextPairs)
                rotorPair (next, made++);
        }
        while (made < nextPairs)
            rotorPair (next, made++);
        stage1 = _mm_movehl_ps (stages, stages);
        stage2 = flushTiny (stages + (stage1 - stages) * loadPair (swept + 2 * n));
        storePairAt (stage1, stage1s + 2 * (n - 1));
        storePairAt (stage2, stage2s + 2 * (n - 1));
        if ((n & 1) != 0)
        {
            stage1s[2 * n] = stage1s[2 * n + 1] = 0.0f;
            stage2s[2 * n] = stage2s[2 * n + 1] = 0.0f;
        }

        // The mix, back to the channels.
        for (int k = 0; k < pairs; ++k)
        {
            const V s1 = V::load_aligned (stage1s + 4 * k);
            const V out = s1 + fullLanes * (V::load_aligned (stage2s + 4 * k) - s1);
            const V in = V::load_aligned (input + 4 * k);
            (in + wetLanes * (out - in)).store_aligned (played + 4 * k);
        }
        float* const to[2] = { channels[0] + done, channels[1] + done };
        i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto a = V::load_aligned (played + 2 * i), b = V::load_aligned (played + 2 * i + 4);
            V (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0))).store_unaligned (to[0] + i);
            V (_mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1))).store_unaligned (to[1] + i);
        }
        for (; i < n; ++i)
        {
            to[0][i] = played[2 * i];
            to[1][i] = played[2 * i + 1];
        }

        // What the next chunk needs of this one.
        std::copy (ins + 2 * n, ins + 2 * n + 4, ins);
        swept[0] = swept[2 * n];
        swept[1] = swept[2 * n + 1];
    }

    rotorPhase = phase;
    writeIndex = index;
    storePair (sweep, sweepL, sweepR);
    storePair (stage1, stage1L, stage1R);
    storePair (stage2, stage2L, stage2R);
    eqStateL = { ins[2], ins[0], channelOf (history1, 0), channelOf (history2, 0) };
    eqStateR = { ins[3], ins[1], channelOf (history1, 1), channelOf (history2, 1) };
    return true;
#else
    juce::ignoreUnused (channels, numSamples);
    return false;
#endif
}


void RotaryCabinet::restSilently (int numSamples) noexcept
{
#if OSTREL_STEREO_LANES
    // The signal path holds +0.0, so only the rotor and the lowpass sweep it drives
    // move on. The sweep's targets are run()'s operations lane for lane, two samples
    // to a vector.
    using V = lanes::StereoLanes;
    constexpr int chunk = 64;
    alignas (16) float turnsOf[2][chunk + 2];
    alignas (16) float targets[2 * chunk + 2];
    const float angleShift = angle * twoMic;
    const float pairShift = spacing * twoMic;
    const V micShift ({ 0.0f, pairShift, 0.0f, pairShift });
    const V lowpassLanes (lowpass);
    const V spreadLanes = V (bright) - lowpassLanes;
    const V coefficient (sweepCoefficient);
    float phase = rotorPhase;
    // The pair in lanes 0 and 1 as run() holds it; lanes 2 and 3 carry values never read.
    V sweep = pairOf<V> (sweepL, sweepR);

    // The rotor's phase is a serial chain too: the next chunk's turns are made in the
    // sweep's loop, where the two chains overlap.
    const auto advanceRotor = [this, &phase, angleShift] (float* turns, int i) noexcept {
        phase = nextRotorPhase (phase);
        turns[i] = phase + angleShift;
    };
    const int firstCount = std::min (chunk, numSamples);
    for (int i = 0; i < firstCount; ++i)
        advanceRotor (turnsOf[0], i);
    turnsOf[0][firstCount] = turnsOf[0][firstCount - 1];

    for (int done = 0, index = 0; done < numSamples; done += chunk, ++index)
    {
        const int count = std::min (chunk, numSamples - done);
        const int nextCount = std::min (chunk, numSamples - done - count); // at most count
        const float* turns = turnsOf[index & 1];
        float* nextTurns = turnsOf[(index + 1) & 1];

        // The sweep's chain without its flush, tested beside it (a run that meets a
        // tiny value is run again with the flush in place); the targets of the next
        // pair of samples are made while it waits. Lanes 2 and 3 are not flushed, so
        // only lanes 0 and 1 may count.
        const V from = sweep;
        auto tiny = V (0.0f) != V (0.0f);
        for (int i = 0; i < count; i += 2)
        {
            const V p = wrapTurn (V ({ turns[i], turns[i], turns[i + 1], turns[i + 1] }) + micShift);
            const V w = (V (1.0f) + parabolicSine (wrapTurn (p + V (0.15f)))) * V (0.5f);
            const V target = lowpassLanes + w * spreadLanes;
            target.store_aligned (targets + 2 * i);
            sweep = sweep + (target - sweep) * coefficient;
            tiny = tiny | (lanes::absolute (sweep) < V (1.0e-30f));
            if (i + 1 < count)
            {
                // The second sample's targets into lanes 0 and 1.
                sweep = sweep + (xsimd::swizzle (target, StereoShuffle {}) - sweep) * coefficient;
                tiny = tiny | (lanes::absolute (sweep) < V (1.0e-30f));
            }
            if (i < nextCount)
                advanceRotor (nextTurns, i);
            if (i + 1 < nextCount)
                advanceRotor (nextTurns, i + 1);
        }
        if (nextCount > 0)
            nextTurns[nextCount] = nextTurns[nextCount - 1];
        if (lanes::anyActive (tiny))
        {
            sweep = from;
            for (int i = 0; i < count; ++i)
                sweep = flushTiny (sweep + (V ({ targets[2 * i], targets[2 * i + 1], 0.0f, 0.0f }) - sweep) * coefficient);
        }
    }

    rotorPhase = phase;
    storePair (sweep, sweepL, sweepR);
    writeIndex = static_cast<std::int32_t> ((static_cast<std::int64_t> (writeIndex) + numSamples) % ringSize);
#else
    juce::ignoreUnused (numSamples);
#endif
}

void RotaryCabinet::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    runChannels (channels, numChannels, numSamples, false);
}

void RotaryCabinet::runChannels (float* const* channels, int numChannels, int numSamples, bool silent) noexcept
{
    if (mode != activeMode && mode != 0)
        updateVoicing();

    if (numChannels <= 0 || ringSize <= 0)
        return;

#if OSTREL_STEREO_LANES
    if (numChannels >= 2)
    {
        runBlock<lanes::StereoLanes> (channels, numSamples, silent);
        return;
    }
#else
    static_assert (OSTREL_STEREO_LANES, "the cabinet runs its channel pair in lanes");
#endif
    runBlock<float> (channels, numSamples, silent);
}

bool RotaryCabinet::holdsOnlyZeros() const noexcept
{
    // The rings' second halves repeat their first.
    const auto zeros = [] (const auto& a, size_t n) noexcept { return onlyPositiveZeros (a.data(), static_cast<int> (n)); };
    const auto ring = static_cast<size_t> (ringSize);
    return zeros (eqStateL, 4) && zeros (eqStateR, 4) && isPositiveZero (stage1L) && isPositiveZero (stage1R)
           && isPositiveZero (stage2L) && isPositiveZero (stage2R) && zeros (ringL, ring) && zeros (ringR, ring);
}

void RotaryCabinet::advanceSilence (int numChannels, int numSamples) noexcept
{
    // process() on +0.0 input with every filter and delay at +0.0: the signal
    // path stays +0.0 and gives +0.0, so only the controls move on.
    runChannels (nullptr, numChannels, numSamples, true);
}
} // namespace ostrel

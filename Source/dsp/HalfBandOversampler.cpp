// This file is compiled once per instruction set (Highway's foreach_target
// includes it again for each); the class itself is built in the HWY_ONCE part.
// It must be compiled with -ffp-contract=off: a fused multiply-add would round
// differently from the framework's separate multiply and add.

#include "HalfBandOversampler.h"
#include "ExactZeros.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// 128-bit code for processors with SSSE3, 256-bit for AVX2; the baseline build
// (plain lanes) covers everything else. No SSE4 or AVX-512 variant: they would
// add code without adding speed to this loop.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/HalfBandOversampler.cpp" // found through the Source include path
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

HWY_BEFORE_NAMESPACE();
namespace ostrel
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Every output starts from +0 and adds its folded pairs one at a time, oldest
// pair first, exactly as the framework's one-sample loop does. The lanes hold
// consecutive outputs, and four vectors run side by side to hide the adder's
// latency; neither changes a single rounding.
static HWY_INLINE float pairSum (const float* HWY_RESTRICT h, int i, const float* HWY_RESTRICT pairs, int count, int span)
{
    float acc = 0.0f;
    for (int p = 0; p < count; ++p)
        acc += (h[i + p] + h[span + i - p]) * pairs[p];
    return acc;
}

template <class D, class V>
static HWY_INLINE void pairSums4 (D d, const float* HWY_RESTRICT h, int i, const float* HWY_RESTRICT spread, int count,
                                  int span, V& a0, V& a1, V& a2, V& a3)
{
    static_assert (hn::MaxLanes (D()) <= HalfBandOversampler::spreadLanes, "coefficients spread too narrow");
    const int lanes = (int) hn::Lanes (d);
    a0 = hn::Zero (d);
    a1 = hn::Zero (d);
    a2 = hn::Zero (d);
    a3 = hn::Zero (d);
    for (int p = 0; p < count; ++p)
    {
        const auto c = hn::LoadU (d, spread + p * HalfBandOversampler::spreadLanes);
        const float* older = h + i + p;
        const float* newer = h + span + i - p;
        a0 = hn::Add (a0, hn::Mul (hn::Add (hn::LoadU (d, older), hn::LoadU (d, newer)), c));
        a1 = hn::Add (a1, hn::Mul (hn::Add (hn::LoadU (d, older + lanes), hn::LoadU (d, newer + lanes)), c));
        a2 = hn::Add (a2, hn::Mul (hn::Add (hn::LoadU (d, older + 2 * lanes), hn::LoadU (d, newer + 2 * lanes)), c));
        a3 = hn::Add (a3, hn::Mul (hn::Add (hn::LoadU (d, older + 3 * lanes), hn::LoadU (d, newer + 3 * lanes)), c));
    }
}

template <class D>
static HWY_INLINE auto pairSums1 (D d, const float* HWY_RESTRICT h, int i, const float* HWY_RESTRICT pairs, int count, int span)
{
    auto acc = hn::Zero (d);
    for (int p = 0; p < count; ++p)
        acc = hn::Add (acc, hn::Mul (hn::Add (hn::LoadU (d, h + i + p), hn::LoadU (d, h + span + i - p)), hn::Set (d, pairs[p])));
    return acc;
}

// h holds span earlier inputs (already doubled) and then the block's; the even
// outputs are the folded sums, the odd ones the delayed input times the centre.
void upsample (const float* HWY_RESTRICT h, int numSamples, const HalfBandOversampler::Phase& phase, float* HWY_RESTRICT out)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    const float* pairs = phase.pairs.data();
    const int count = (int) phase.pairs.size();
    const int span = phase.span;
    const float* delayed = h + span - (count - 1);
    const auto centre = hn::Set (d, phase.centre);

    int i = 0;
    for (; i + 4 * lanes <= numSamples; i += 4 * lanes)
    {
        auto a0 = hn::Zero (d), a1 = a0, a2 = a0, a3 = a0;
        pairSums4 (d, h, i, phase.spread.data(), count, span, a0, a1, a2, a3);
        hn::StoreInterleaved2 (a0, hn::Mul (hn::LoadU (d, delayed + i), centre), d, out + 2 * i);
        hn::StoreInterleaved2 (a1, hn::Mul (hn::LoadU (d, delayed + i + lanes), centre), d, out + 2 * (i + lanes));
        hn::StoreInterleaved2 (a2, hn::Mul (hn::LoadU (d, delayed + i + 2 * lanes), centre), d, out + 2 * (i + 2 * lanes));
        hn::StoreInterleaved2 (a3, hn::Mul (hn::LoadU (d, delayed + i + 3 * lanes), centre), d, out + 2 * (i + 3 * lanes));
    }
    for (; i + lanes <= numSamples; i += lanes)
        hn::StoreInterleaved2 (pairSums1 (d, h, i, pairs, count, span),
                               hn::Mul (hn::LoadU (d, delayed + i), centre), d, out + 2 * i);
    for (; i < numSamples; ++i)
    {
        out[2 * i] = pairSum (h, i, pairs, count, span);
        out[2 * i + 1] = delayed[i] * phase.centre;
    }
}

// even holds span earlier even-phase samples and then the block's; odd[i] is
// the odd-phase sample from (pairs) samples before output i.
void downsample (const float* HWY_RESTRICT even, const float* HWY_RESTRICT odd, int numSamples,
                 const HalfBandOversampler::Phase& phase, float* HWY_RESTRICT out)
{
    const hn::ScalableTag<float> d;
    const int lanes = (int) hn::Lanes (d);
    const float* pairs = phase.pairs.data();
    const int count = (int) phase.pairs.size();
    const int span = phase.span;
    const auto centre = hn::Set (d, phase.centre);

    int i = 0;
    for (; i + 4 * lanes <= numSamples; i += 4 * lanes)
    {
        auto a0 = hn::Zero (d), a1 = a0, a2 = a0, a3 = a0;
        pairSums4 (d, even, i, phase.spread.data(), count, span, a0, a1, a2, a3);
        hn::StoreU (hn::Add (a0, hn::Mul (hn::LoadU (d, odd + i), centre)), d, out + i);
        hn::StoreU (hn::Add (a1, hn::Mul (hn::LoadU (d, odd + i + lanes), centre)), d, out + i + lanes);
        hn::StoreU (hn::Add (a2, hn::Mul (hn::LoadU (d, odd + i + 2 * lanes), centre)), d, out + i + 2 * lanes);
        hn::StoreU (hn::Add (a3, hn::Mul (hn::LoadU (d, odd + i + 3 * lanes), centre)), d, out + i + 3 * lanes);
    }
    for (; i + lanes <= numSamples; i += lanes)
        hn::StoreU (hn::Add (pairSums1 (d, even, i, pairs, count, span), hn::Mul (hn::LoadU (d, odd + i), centre)), d, out + i);
    for (; i < numSamples; ++i)
        out[i] = pairSum (even, i, pairs, count, span) + odd[i] * phase.centre;
}

} // namespace HWY_NAMESPACE
} // namespace ostrel
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace ostrel
{
namespace
{
struct KernelFunctions
{
    HalfBandOversampler::UpFunction up;
    HalfBandOversampler::DownFunction down;
};

#if HWY_ARCH_X86
// Not every compiler's __builtin_cpu_supports knows this one.
bool hasF16c() noexcept
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid (1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
}

bool cpuHas128() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("sse2") && __builtin_cpu_supports ("ssse3");
}

bool cpuHas256() noexcept
{
    // Everything the 256-bit build may use; the check includes the OS saving the registers.
    __builtin_cpu_init();
    return cpuHas128() && __builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("sse4.2")
        && __builtin_cpu_supports ("pclmul") && __builtin_cpu_supports ("aes") && __builtin_cpu_supports ("avx")
        && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("bmi") && __builtin_cpu_supports ("bmi2")
        && __builtin_cpu_supports ("fma") && hasF16c();
}
#endif

KernelFunctions functionsFor (HalfBandOversampler::Kernel kernel) noexcept
{
    switch (kernel)
    {
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSSE3)
        case HalfBandOversampler::Kernel::vector128: return { N_SSSE3::upsample, N_SSSE3::downsample };
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
        case HalfBandOversampler::Kernel::vector256: return { N_AVX2::upsample, N_AVX2::downsample };
#endif
        case HalfBandOversampler::Kernel::portable:
        default: break;
    }
    return { HWY_NAMESPACE::upsample, HWY_NAMESPACE::downsample };
}

HalfBandOversampler::Phase phaseOf (const juce::dsp::FIR::Coefficients<float>& design)
{
    const auto* fir = design.getRawCoefficients();
    const int taps = (int) design.getFilterOrder() + 1;
    const int half = taps / 2;
    // Half-band with 4m + 3 taps: zeros at every odd distance from the centre but one.
    jassert (taps % 4 == 3);

    HalfBandOversampler::Phase phase;
    phase.span = half;
    for (int k = 0; k < half; k += 2)
    {
        phase.pairs.push_back (fir[k]);
        phase.spread.insert (phase.spread.end(), HalfBandOversampler::spreadLanes, fir[k]);
    }
    phase.centre = fir[half];
    return phase;
}
} // namespace

bool HalfBandOversampler::isAvailable (Kernel k) noexcept
{
    switch (k)
    {
        case Kernel::portable: return true;
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSSE3)
        case Kernel::vector128: return cpuHas128();
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2)
        case Kernel::vector256: return cpuHas256();
#endif
        default: return false;
    }
}

HalfBandOversampler::Kernel HalfBandOversampler::fastestKernel() noexcept
{
    for (auto k : { Kernel::vector256, Kernel::vector128 })
        if (isAvailable (k))
            return k;
    return Kernel::portable;
}

void HalfBandOversampler::prepare (int channels, int stageCount, int maxBlockSize, Kernel wanted)
{
    jassert (stageCount >= 1 && stageCount <= maxStages);
    numChannels = juce::jlimit (1, maxChannels, channels);
    numStages = juce::jlimit (1, maxStages, stageCount);
    kernel = isAvailable (wanted) ? wanted : fastestKernel();
    const auto functions = functionsFor (kernel);
    upFunction = functions.up;
    downFunction = functions.down;

    using Design = juce::dsp::FilterDesign<float>;
    latency = 0.0f;
    int capacity = juce::jmax (1, maxBlockSize);
    for (int s = 0; s < numStages; ++s)
    {
        // The framework's maximum-quality settings: the first stage, next to
        // the audio band, gets half the transition width; later stages need
        // less attenuation since the earlier ones already removed most images.
        const float widthUp = 0.10f * (s == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.12f * (s == 0 ? 0.5f : 1.0f);
        const float stopUp = -90.0f + 10.0f * (float) s;
        const float stopDown = -75.0f + 10.0f * (float) s;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (widthUp, stopUp);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (widthDown, stopDown);

        auto& stage = stages[(size_t) s];
        stage.up = phaseOf (*up);
        stage.down = phaseOf (*down);

        // Summed as the framework sums it, so the reported figure is the same float.
        const auto stageLatency = (float) (up->getFilterOrder() + down->getFilterOrder()) * 0.5f;
        latency += stageLatency / (float) (1 << (s + 1));

        stage.inputCapacity = capacity;
        stage.upStride = stage.up.span + capacity;
        stage.evenStride = stage.down.span + capacity;
        stage.oddStride = stage.oddDelay() + capacity;
        stage.outputStride = 2 * capacity;
        stage.upHistory.assign ((size_t) (stage.upStride * numChannels), 0.0f);
        stage.evenHistory.assign ((size_t) (stage.evenStride * numChannels), 0.0f);
        stage.oddHistory.assign ((size_t) (stage.oddStride * numChannels), 0.0f);
        stage.output.assign ((size_t) (stage.outputStride * numChannels), 0.0f);
        capacity *= 2;
    }
    for (int s = numStages; s < maxStages; ++s)
        stages[(size_t) s] = Stage {};
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (auto* v : { &stage.upHistory, &stage.evenHistory, &stage.oddHistory, &stage.output })
            std::fill (v->begin(), v->end(), 0.0f);
}

void HalfBandOversampler::upStage (Stage& stage, int channel, const float* in, int numSamples) noexcept
{
    const int span = stage.up.span;
    float* h = stage.upHistory.data() + channel * stage.upStride;
    for (int j = 0; j < numSamples; ++j)
        h[span + j] = 2.0f * in[j]; // zero stuffing halves the level; this restores it
    upFunction (h, numSamples, stage.up, stage.output.data() + channel * stage.outputStride);
    std::memmove (h, h + numSamples, sizeof (float) * (size_t) span);
}

void HalfBandOversampler::downStage (Stage& stage, int channel, float* out, int numSamples) noexcept
{
    const int span = stage.down.span;
    const int delay = stage.oddDelay();
    const float* in = stage.output.data() + channel * stage.outputStride;
    float* even = stage.evenHistory.data() + channel * stage.evenStride;
    float* odd = stage.oddHistory.data() + channel * stage.oddStride;
    for (int j = 0; j < numSamples; ++j)
    {
        even[span + j] = in[2 * j];
        odd[delay + j] = in[2 * j + 1];
    }
    downFunction (even, odd, numSamples, stage.down, out);
    std::memmove (even, even + numSamples, sizeof (float) * (size_t) span);
    std::memmove (odd, odd + numSamples, sizeof (float) * (size_t) delay);
}

void HalfBandOversampler::processUp (const float* const* input, int channels, int numSamples) noexcept
{
    jassert (numStages > 0 && channels <= numChannels && numSamples <= stages[0].inputCapacity);
    channels = juce::jmin (channels, numChannels);
    numSamples = juce::jmin (numSamples, numStages > 0 ? stages[0].inputCapacity : 0);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = input[ch];
        for (int s = 0; s < numStages; ++s)
        {
            auto& stage = stages[(size_t) s];
            upStage (stage, ch, in, numSamples << s);
            in = stage.output.data() + ch * stage.outputStride;
        }
    }
}

float* HalfBandOversampler::getHighRateChannel (int channel) noexcept
{
    jassert (numStages > 0 && channel >= 0 && channel < numChannels);
    auto& top = stages[(size_t) (numStages - 1)];
    return top.output.data() + channel * top.outputStride;
}

void HalfBandOversampler::processDown (float* const* output, int channels, int numSamples) noexcept
{
    jassert (numStages > 0 && channels <= numChannels && numSamples <= stages[0].inputCapacity);
    channels = juce::jmin (channels, numChannels);
    numSamples = juce::jmin (numSamples, numStages > 0 ? stages[0].inputCapacity : 0);

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int s = numStages - 1; s >= 0; --s)
        {
            float* out = s == 0 ? output[ch]
                                : stages[(size_t) (s - 1)].output.data() + ch * stages[(size_t) (s - 1)].outputStride;
            downStage (stages[(size_t) s], ch, out, numSamples << s);
        }
    }
}

bool HalfBandOversampler::holdsOnlyZeros() const noexcept
{
    for (int s = 0; s < numStages; ++s)
    {
        const auto& stage = stages[(size_t) s];
        for (int ch = 0; ch < numChannels; ++ch)
            if (! onlyPositiveZeros (stage.upHistory.data() + ch * stage.upStride, stage.up.span)
                || ! onlyPositiveZeros (stage.evenHistory.data() + ch * stage.evenStride, stage.down.span)
                || ! onlyPositiveZeros (stage.oddHistory.data() + ch * stage.oddStride, stage.oddDelay()))
                return false;
    }
    return true;
}

} // namespace ostrel

#endif // HWY_ONCE

/*
 * Runs a stereo filter engine over two KDV7Core channels: deferred settings, input and key
 * conditioning, the shared oscillator, each core's controls and solvers, and the output DC blocker
 * with an equal-power wet/dry mix. process() pipelines a block in chunks: controlStep fills a
 * chunk's frames with conditioned input and coefficients, a solver pass turns them into responses,
 * and outputStep writes the mix back into the channel buffers in place. When both channels can
 * share one path, controls or solvers run side by side in lanes. advanceSilence moves only the
 * oscillator and controls through silent blocks, so the state matches what process() would have
 * left.
 */
#include "KDV7Filter.h"

#include <limits>

namespace ostrel
{
// What runs beside the solvers of one chunk: the controls of the chunk after it and the
// output stage of the chunk before it. No chunk is longer than the one before it.
struct KDV7Filter::SideWork
{
    // Per solver sample i, the ahead chunk (the next one) gets its control step and the behind
    // chunk (the previous one) gets its output step.
    KDV7Filter* engine = nullptr;
    const ControlJob* job = nullptr;
    const MixRamp* ramp = nullptr;
    Chunk* ahead = nullptr;
    int aheadOffset = 0;
    int aheadCount = 0;
    Chunk* behind = nullptr;
    int behindOffset = 0;
    int behindCount = 0;

    // A default SideWork has both counts at 0, so calling it does nothing; runSolver relies on
    // this for every channel after the first.
    OSTREL_LANE_INLINE void operator() (int i) const noexcept
    {
        if (i < aheadCount)
            engine->controlStep ((*ahead)[static_cast<size_t> (i)], *job, aheadOffset + i);
        if (i < behindCount)
            engine->outputStep ((*behind)[static_cast<size_t> (i)], *job, *ramp, behindOffset + i);
    }
};

KDV7Filter::KDV7Filter (std::uint32_t seed) noexcept
{
    seedRandomStates (seed);
}

void KDV7Filter::seedRandomStates (std::uint32_t seed) noexcept
{
    // The oscillator takes the seed and the cores take seed + 1 and seed + 2, so each S/H
    // generator runs its own stream (unsigned addition wraps).
    lfo.seedRandom (seed);
    cores[0].sampleHold.seedRandom (seed + 1u);
    cores[1].sampleHold.seedRandom (seed + 2u);
}

void KDV7Filter::prepare (double newSampleRate, int blockSize) noexcept
{
    sampleRate = newSampleRate;
    lfo.prepare (newSampleRate);
    for (auto& core : cores)
        core.prepare (newSampleRate, blockSize);

    // One pole serves every DC blocker, since all of them run at the engine rate.
    const float pole = DcBlocker::poleForRate (newSampleRate);
    for (auto& b : inputDcBlockers)
        b.setPole (pole);
    for (auto& b : outputDcBlockers)
        b.setPole (pole);
    for (auto& b : keyDcBlockers)
        b.setPole (pole);

    // Reset last, so a rate change never keeps state built at the old rate.
    reset();
}

void KDV7Filter::reset() noexcept
{
    // A negative value means no mix has been heard yet, so the next block starts at the mix
    // without a glide.
    appliedMix = -1.0f;
    lfo.reset();
    for (auto& core : cores)
        core.reset();
    for (auto& b : inputDcBlockers)
        b.reset();
    for (auto& b : outputDcBlockers)
        b.reset();
    for (auto& b : keyDcBlockers)
        b.reset();
}

// Copies running state only: the mix target, pending settings and DC block switch keep their own
// values.
void KDV7Filter::copyStateFrom (const KDV7Filter& other) noexcept
{
    lfo.copyStateFrom (other.lfo);
    appliedMix = other.appliedMix;
    for (size_t i = 0; i < cores.size(); ++i)
    {
        cores[i].copyStateFrom (other.cores[i]);
        inputDcBlockers[i].copyStateFrom (other.inputDcBlockers[i]);
        outputDcBlockers[i].copyStateFrom (other.outputDcBlockers[i]);
        keyDcBlockers[i].copyStateFrom (other.keyDcBlockers[i]);
    }
}

void KDV7Filter::setMode (int newMode) noexcept
{
    // Applied by applyPendingSettings at the start of the next block, so mode never changes part
    // way through one.
    pendingMode = newMode;
    modePending = true;
}

void KDV7Filter::setFilterType (int newType) noexcept
{
    pendingFilterType = newType;
    filterTypePending = true;
}

void KDV7Filter::setMix (float wetFraction) noexcept
{
    // Non-finite values are ignored; the rest are clamped to [0, 1].
    if (std::isfinite (wetFraction))
        mix = clampf (wetFraction, 0.0f, 1.0f);
}

void KDV7Filter::setLfoRate (float hz) noexcept { lfo.setRateHz (hz); }
void KDV7Filter::setLfoWaveform (int waveform) noexcept { lfo.setWaveform (waveform); }

void KDV7Filter::setRange (float hz) noexcept
{
    // Both cores glide toward the same clamped target through their own smoothers.
    if (std::isfinite (hz))
        for (auto& core : cores)
            core.rangeSmoother.setTarget (clampf (hz, 80.0f, 3000.0f));
}

void KDV7Filter::setResonance (float q) noexcept
{
    if (std::isfinite (q))
        for (auto& core : cores)
            core.resonanceSmoother.setTarget (clampf (q, minResonance, maxResonance));
}

void KDV7Filter::setDepth (float octaves) noexcept
{
    if (std::isfinite (octaves))
        for (auto& core : cores)
            core.depthSmoother.setTarget (clampf (octaves, 0.5f, 4.0f));
}

void KDV7Filter::setEnvelopeSensitivity (float gain) noexcept
{
    // The value is passed to each follower unchecked.
    for (auto& core : cores)
        core.envelopeFollower.setSensitivity (gain);
}

void KDV7Filter::setEnvelopeAttack (float ms) noexcept
{
    for (auto& core : cores)
        core.envelopeFollower.setAttackMs (ms);
}

void KDV7Filter::setEnvelopeRelease (float ms) noexcept
{
    for (auto& core : cores)
        core.envelopeFollower.setReleaseMs (ms);
}

void KDV7Filter::setOtaModel (int model) noexcept
{
    for (auto& core : cores)
        core.setOtaModel (model);
}

void KDV7Filter::process (juce::AudioBuffer<float>& buffer, Key key) noexcept
{
    // Channels past the second are left untouched.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* channels[2] = { nullptr, nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);
    process (channels, numChannels, buffer.getNumSamples(), key);
}

void KDV7Filter::applyPendingSettings() noexcept
{
    if (modePending)
    {
        mode = pendingMode;
        for (auto& core : cores)
            core.mode = pendingMode;
        modePending = false;
    }
    if (filterTypePending)
    {
        filterType = pendingFilterType;
        for (auto& core : cores)
            core.filterType = pendingFilterType;
        filterTypePending = false;
    }
}

bool KDV7Filter::holdsOnlyZeros() const noexcept
{
    // Every channel's core and all three DC blockers must hold zeros, including those of a channel
    // the last block did not use.
    for (size_t i = 0; i < cores.size(); ++i)
        if (! cores[i].holdsOnlyZeros() || ! inputDcBlockers[i].holdsOnlyZeros() || ! outputDcBlockers[i].holdsOnlyZeros()
            || ! keyDcBlockers[i].holdsOnlyZeros())
            return false;
    return true;
}

// Stands in for process() on a silent block: the output is not written, but the oscillator, mode
// settings, mix and controls end as process() would leave them.
void KDV7Filter::advanceSilence (int numChannels, int numSamples) noexcept
{
    applyPendingSettings();
    // There is no output to glide, so the next block starts from the current mix.
    if (numSamples > 0)
        appliedMix = mix;

    const int used = std::min (numChannels, 2);
    // With no channels the oscillator still ticks, so its phase stays in time.
    if (used <= 0)
    {
        for (int i = 0; i < numSamples; ++i)
            lfo.tick();
        return;
    }

    // Glides at rest allow the run-based path, which maps controls many samples at a time.
    if (cores[0].controlsAtRest() && (used == 1 || cores[1].controlsAtRest()))
    {
        advanceControlsAtRest (used, numSamples);
        return;
    }

    // A +0.0 input leaves a zero DC blocker at zero and comes out of it as +0.0, so
    // the controls see exactly the input process() would condition.
    static constexpr Frame silentFrame {};
#if OSTREL_STEREO_LANES
    // Pairing needs equal cutoff limits, as mapControls takes one maximum for both lanes.
    const bool paired = used == 2 && canPairControls();
    if (paired)
    {
        stereoControls = loadStereoControls();
        for (int i = 0; i < numSamples; ++i)
        {
            lfo.tick();
            updateStereoControls (silentFrame.x, lfo.getOutput(), lfo.isRisingEdge());
        }
        storeStereoControls (stereoControls);
    }
    else
#endif
    {
        for (int i = 0; i < numSamples; ++i)
        {
            lfo.tick();
            for (int ch = 0; ch < used; ++ch)
                cores[static_cast<size_t> (ch)].updateControls (silentFrame.x[ch], lfo.getOutput(), lfo.isRisingEdge());
        }
    }

    // The Smooth drive rings keep turning through silence; Authentic cores skip this.
    for (int ch = 0; ch < used; ++ch)
        cores[static_cast<size_t> (ch)].skipSilentSamples (numSamples);
}

void KDV7Filter::process (float* const* channels, int numChannels, int numSamples, Key key) noexcept
{
    applyPendingSettings();
    // Without a key the key blockers restart from zero, so a later key is not filtered against
    // stale history.
    if (! key.present())
    {
        key = {};
        for (auto& b : keyDcBlockers)
            b.reset();
    }

    const int used = std::min (numChannels, 2);
    // Equal-power law: mix 0.5 gives theta 0.785 and wet = dry = 0.707, so wet squared plus dry
    // squared stays 1.
    const float theta = 1.5707964f * mix;
    const float wetGain = std::sin (theta);
    const float dryGain = std::cos (theta);

    // A changed mix glides from the weights heard last over this block, so
    // moving the control never steps the output.
    const bool gliding = appliedMix >= 0.0f && appliedMix != mix && numSamples > 0;
    // The start weights come from appliedMix, the mix the previous block ended on.
    const float fromWet = gliding ? std::sin (1.5707964f * appliedMix) : wetGain;
    const float fromDry = gliding ? std::cos (1.5707964f * appliedMix) : dryGain;
    if (numSamples > 0)
        appliedMix = mix;

    if (used <= 0)
    {
        for (int i = 0; i < numSamples; ++i)
            lfo.tick();
        return;
    }

    const bool keyed = key.present();
    // The job holds: the buffers, the channel count, paired controls, whether any core is Smooth
    // (only then is the state limit filled), the key, conditioning in lanes, and the channels the
    // envelope follows. A mono key feeds both sides through index min (1, numChannels - 1).
    const ControlJob job { channels, used, used == 2 && canPairControls(),
                           cores[0].otaModel != KDV7Core::authentic || cores[1].otaModel != KDV7Core::authentic, key,
                           OSTREL_STEREO_LANES && used == 2 && dcBlockEnabled,
                           keyed ? key.channels[0] : channels[0],
                           keyed ? key.channels[std::min (1, key.numChannels - 1)] : channels[std::min (1, used - 1)] };
#if OSTREL_STEREO_LANES
    if (job.pairedControls)
        stereoControls = loadStereoControls();
    if (job.conditionInLanes)
        conditionLanes = loadConditionLanes();
    // Solvers pair only when both cores share voicing, type and mode, and their Smooth rings share
    // positions.
    const bool pairedSolvers = used == 2 && canPairSolvers();
#endif

    const MixRamp ramp { gliding, fromWet, wetGain - fromWet, fromDry, dryGain - fromDry, wetGain, dryGain, numSamples };

    // A three-stage pipeline over the chunks: while the solvers run over one, the
    // controls of the next and the output stage of the one before run beside them.
    for (int i = 0; i < std::min (frameCount, numSamples); ++i)
        controlStep (chunks[0][0 + static_cast<size_t> (i)], job, i);

    // The first chunk has no chunk before it, so no output step runs beside it.
    int behindCount = 0;
    // Three chunk buffers rotate by index % 3: index solves, index + 1 takes controls, index + 2
    // (that is, index - 1) takes output. Before the loop the first chunk's controls are already
    // filled.
    for (int offset = 0, index = 0; offset < numSamples; offset += frameCount, ++index)
    {
        const int count = std::min (frameCount, numSamples - offset);
        const int nextOffset = offset + count;
        Chunk& chunk = chunks[static_cast<size_t> (index % 3)];
        // For chunk 0, behindOffset is negative but behindCount is 0, so it is never used.
        const SideWork side { this, &job, &ramp,
                              &chunks[static_cast<size_t> ((index + 1) % 3)], nextOffset, std::min (frameCount, numSamples - nextOffset),
                              &chunks[static_cast<size_t> ((index + 2) % 3)], offset - frameCount, behindCount };

#if OSTREL_STEREO_LANES
        if (pairedSolvers)
            runStereoSolvers (chunk, count, side);
        else
#endif
        {
            // Only the first channel's pass carries the side work, so each side step runs once per
            // sample.
            runSolver (0, chunk, count, side);
            for (size_t ch = 1; ch < static_cast<size_t> (used); ++ch)
                runSolver (ch, chunk, count, SideWork {});
        }

        // Only the last chunk is short; the output of the one before it finishes here.
        for (int i = count; i < behindCount; ++i)
            outputStep ((*side.behind)[static_cast<size_t> (i)], job, ramp, side.behindOffset + i);
        // This chunk's count becomes the output work of the next iteration.
        behindCount = count;
    }

    // The last solved chunk's output has nothing to run beside it. With numSamples 100 and
    // frameCount 32: four chunks, the last is index 3, so buffer 0, with 4 frames from offset 96.
    const int lastOffset = numSamples - behindCount;
    const Chunk& last = chunks[static_cast<size_t> (((numSamples + frameCount - 1) / frameCount - 1) % 3)];
    for (int i = 0; i < behindCount; ++i)
        outputStep (last[static_cast<size_t> (i)], job, ramp, lastOffset + i);

#if OSTREL_STEREO_LANES
    // Only the glide currents and the modulated cutoff move during a block, so only they go back
    // to the cores.
    if (job.pairedControls)
        storeStereoControls (stereoControls);
    if (job.conditionInLanes)
        storeConditionLanes (conditionLanes, keyed);
#endif
}

// Runs the controls of a silent block with every glide at rest, in runs of silentRunLength
// samples, with the oscillator working one run ahead.
void KDV7Filter::advanceControlsAtRest (int used, int numSamples) noexcept
{
    // In Filter mode both cores usually follow one path: the second takes the first's.
    const bool shared = used == 2 && mode == KDV7Core::filterMode && cores[0].controlsMatch (cores[1]);
    // Only the S/H steps read the edges.
    const bool edgesWanted = cores[0].mode == KDV7Core::sampleHoldMode || cores[1].mode == KDV7Core::sampleHoldMode;
    // Each buffer pair is filled by the oscillator for one run while the other pair's run is
    // mapped and tested.
    constexpr int run = KDV7Core::silentRunLength;
    alignas (16) float lfoOutput[2][run];
    bool lfoEdge[2][run];
    // On a local copy the oscillator's state stays in registers; on the member,
    // every store to the arrays may alias it (measured: 15 % of a sleeping block).
    KDV7LFO oscillator = lfo;
    // The oscillator runs a run ahead of the controls: its smoothing is one serial
    // chain, and the controls of the run before fill the time it leaves idle.
    // Only a sweeping waveform's smoothing loop takes one core's change tests in as
    // steps; a held one rarely moves the cutoff, and the tests' vector search passes
    // it fastest.
    const int waveform = oscillator.getWaveform();
    // Sine, triangle and sawtooth count as sweeping; every other waveform takes the vector path.
    const bool sweeping = waveform == KDV7LFO::triangle || waveform == KDV7LFO::sine || waveform == KDV7LFO::sawtooth;
    if ((used == 1 || shared) && sweeping)
    {
        // The tests go inside the next run's smoothing loop. The first run's smoothing
        // and the last run's tests have nothing beside them, so those two runs are short.
        static constexpr int edgeRun = 16;
        // With numSamples 200, run 64 and edgeRun 16 the runs are 16, 64, 64, 40 and 16. The last
        // run is kept at edgeRun by shortening the one before it.
        const auto runAt = [numSamples] (int offset) {
            const int left = numSamples - offset;
            return offset == 0 ? std::min (edgeRun, left) : left > run + edgeRun ? run : left > edgeRun ? left - edgeRun : left;
        };
        auto& core = cores[0];
        // Two mapped runs alternate: one is tested while the next is mapped.
        KDV7Core::SilentRun mapped[2];
        int count = runAt (0);
        oscillator.tick (lfoOutput[0], edgesWanted ? lfoEdge[0] : nullptr, count);
        core.mapSilentRun (lfoOutput[0], lfoEdge[0], count, mapped[0], true);
        for (int offset = 0, index = 0; offset < numSamples; offset += count, ++index)
        {
            // The run length comes from the mapped run, because runAt chose it when that run was
            // mapped.
            count = mapped[index & 1].count;
            const int nextCount = offset + count < numSamples ? runAt (offset + count) : 0;
            const auto now = static_cast<size_t> (index & 1), next = now ^ 1u;
            SilentChangeRun steps;
            // When the resonance test cannot fire, the cutoff tests run as steps inside the next
            // run's oscillator loop; endChangeSteps then applies what they left.
            if (nextCount > 0 && core.beginChangeSteps (mapped[now], steps))
            {
                oscillator.tick (lfoOutput[next], edgesWanted ? lfoEdge[next] : nullptr, nextCount, steps);
                core.endChangeSteps (mapped[now], steps);
            }
            else
            {
                // Otherwise the next run is ticked first and this run is tested on its own.
                if (nextCount > 0)
                    oscillator.tick (lfoOutput[next], edgesWanted ? lfoEdge[next] : nullptr, nextCount);
                core.testSilentRun (mapped[now]);
            }
            if (nextCount > 0)
                core.mapSilentRun (lfoOutput[next], lfoEdge[next], nextCount, mapped[next], true);
        }
        // Nothing in the loop reads the second core: it takes where the first ended.
        if (shared)
            cores[1].takeSilentRunFrom (core);
    }
    else
    {
        // The first run is ticked before the loop, so each iteration ticks the run after the one
        // it maps.
        oscillator.tick (lfoOutput[0], edgesWanted ? lfoEdge[0] : nullptr, std::min (run, numSamples));
        for (int offset = 0, index = 0; offset < numSamples; offset += run, ++index)
        {
            const int count = std::min (run, numSamples - offset);
            // Zero on the last run, so no tick runs past the block.
            const int nextCount = std::min (run, numSamples - offset - count);
            const auto now = static_cast<size_t> (index & 1), next = now ^ 1u;
            if (nextCount > 0)
                oscillator.tick (lfoOutput[next], edgesWanted ? lfoEdge[next] : nullptr, nextCount);
            cores[0].advanceControlsAtRest (lfoOutput[now], lfoEdge[now], count);
            if (used == 2 && ! shared)
                cores[1].advanceControlsAtRest (lfoOutput[now], lfoEdge[now], count);
        }
        if (shared)
            cores[1].takeSilentRunFrom (cores[0]);
    }
    // The local copy goes back so the oscillator state carries across blocks.
    lfo = oscillator;

    for (int ch = 0; ch < used; ++ch)
    {
        auto& core = cores[static_cast<size_t> (ch)];
        // Change tests only note which computation they want, so each core computes its
        // coefficients once here from the last change.
        core.applyPendingCoefficients();
        core.skipSilentSamples (numSamples);
    }
    // Counts samples taken on the at-rest path.
    silentSamplesAtRest += static_cast<std::uint64_t> (numSamples);
}

bool KDV7Filter::canPairControls() const noexcept
{
    const float limitA = cores[0].maxCutoffHz();
    const float limitB = cores[1].maxCutoffHz();
    // The two comparisons require equal limits and also reject NaN, as does the test against
    // minCutoffHz.
    return OSTREL_STEREO_LANES && ! (limitA < limitB) && ! (limitB < limitA) && limitA >= KDV7Core::minCutoffHz;
}

bool KDV7Filter::canPairSolvers() const noexcept
{
    const auto& a = cores[0];
    const auto& b = cores[1];
    // Both lanes take one voicing, type and mode from cores[0], so all three must match.
    if (a.otaModel != b.otaModel || a.filterType != b.filterType || a.mode != b.mode)
        return false;
    // The Smooth drive stages share their ring positions when both cores ran together.
    return a.otaModel == KDV7Core::authentic
           || (a.drive.upIndex == b.drive.upIndex && a.drive.downIndex == b.drive.downIndex);
}

OSTREL_LANE_INLINE float KDV7Filter::condition (float x, DcBlocker& blocker) const noexcept
{
    // Non-finite input becomes 0; the rest is clamped to ±10 before the optional DC blocker.
    x = std::isfinite (x) ? clampf (x, -10.0f, 10.0f) : 0.0f;
    return dcBlockEnabled ? blocker.step (x) : x;
}

// The output DC blocker and the wet/dry mix of one sample.
OSTREL_LANE_INLINE void KDV7Filter::outputStep (const Frame& frame, const ControlJob& job, const MixRamp& ramp, int index) noexcept
{
    // A changed mix glides from the weights heard last over this block.
    const float glide = ramp.gliding ? (float) (index + 1) / (float) ramp.numSamples : 1.0f;
    // With numSamples 4 the glide is 0.25, 0.5, 0.75 and 1, so the last sample reaches the new
    // weights exactly.
    const float wet = ramp.gliding ? ramp.fromWet + ramp.wetChange * glide : ramp.wetGain;
    const float dry = ramp.gliding ? ramp.fromDry + ramp.dryChange * glide : ramp.dryGain;

    for (int ch = 0; ch < job.used; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        float response = frame.response[c];
        if (dcBlockEnabled)
            response = outputDcBlockers[c].step (response);
        // The dry path is the conditioned input in frame.x, not the raw sample; the sum is clamped
        // to ±1.5.
        job.channels[ch][index] = clampf (response * wet + frame.x[c] * dry, -1.5f, 1.5f);
    }
}

// The oscillator, input conditioning, controls and coefficients of one sample.
OSTREL_LANE_INLINE void KDV7Filter::controlStep (Frame& frame, const ControlJob& job, int index) noexcept
{
    // One tick per sample, taken in the same order as the samples, whichever chunk the step is
    // filling.
    lfo.tick();
    const float lfoOutput = lfo.getOutput();
    const bool edge = lfo.isRisingEdge();

    // The modulation follows the conditioned input unless a key is present.
    const float* follow = frame.x;
    alignas (16) float conditioned[4];
#if OSTREL_STEREO_LANES
    if (job.conditionInLanes)
    {
        // Lanes 0 and 1 are the inputs and lanes 2 and 3 the key; key results are read only when a
        // key exists.
        conditionInLanes (job, index, conditioned);
        frame.x[0] = conditioned[0];
        frame.x[1] = conditioned[1];
        if (job.key.channels != nullptr)
            follow = conditioned + 2;
    }
    else
#endif
    {
        for (int ch = 0; ch < job.used; ++ch)
            frame.x[ch] = condition (job.channels[ch][index], inputDcBlockers[static_cast<size_t> (ch)]);
        if (job.key.channels != nullptr)
        {
            // keyLeft and keyRight point at the key's channels, or at the inputs when there is no
            // key.
            const float* key[2] = { job.keyLeft, job.keyRight };
            for (int ch = 0; ch < job.used; ++ch)
                conditioned[ch] = condition (key[ch][index], keyDcBlockers[static_cast<size_t> (ch)]);
            follow = conditioned;
        }
    }

#if OSTREL_STEREO_LANES
    if (job.pairedControls)
        updateStereoControls (follow, lfoOutput, edge);
    else
#endif
        for (int ch = 0; ch < job.used; ++ch)
            cores[static_cast<size_t> (ch)].updateControls (follow[ch], lfoOutput, edge);

    // Coefficients are copied into the frame because the solvers run a chunk later, after the next
    // chunk's control steps may have changed the cores.
    for (int ch = 0; ch < job.used; ++ch)
    {
        const auto c = static_cast<size_t> (ch);
        const auto& core = cores[c];
        frame.g1[c] = core.g1;
        frame.g2[c] = core.g2;
        frame.k[c] = core.k;
        frame.a1[c] = core.a1;
        if (job.smooth)
            frame.stateLimit[c] = KDV7Core::stateLimitFor (core.resonanceQ);
    }
}

// State is copied into locals for the loop and written back once, so the loop never reads or
// writes the core's fields.
void KDV7Filter::runSolver (size_t channel, Chunk& chunk, int count, const SideWork& sideWork) noexcept
{
    auto& core = cores[channel];
    KDV7Core::Integrators<float> s { core.s1, core.s2 };
    KDV7Core::Nodes<float> n { core.hp, core.bp, core.lp };
    const bool authentic = core.otaModel == KDV7Core::authentic;
    for (int i = 0; i < count; ++i)
    {
        Frame& frame = chunk[static_cast<size_t> (i)];
        const KDV7Core::Coefficients<float> c { frame.g1[channel], frame.g2[channel], frame.k[channel], frame.a1[channel] };
        const float x = frame.x[channel];
        // The tally, when set, counts the Newton steps of every Authentic sample.
        n = authentic ? KDV7Core::solveAuthentic (x, c, s, newtonTally)
                      : KDV7Core::solveSmooth (KDV7Core::driveStage (x, core.drive), c, frame.stateLimit[channel], s);
        frame.response[channel] = KDV7Core::selectResponse (n, core.filterType, core.mode);
        sideWork (i);
    }
    core.s1 = s.s1;
    core.s2 = s.s2;
    core.setNodes (n);
}

#if OSTREL_STEREO_LANES
// Lane 0 holds core 0 and lane 1 core 1.
KDV7Filter::StereoControls KDV7Filter::loadStereoControls() const noexcept
{
    const auto& a = cores[0];
    const auto& b = cores[1];
    const auto pair = lanes::stereo;
    return { pair (a.rangeSmoother.getCurrent(), b.rangeSmoother.getCurrent()),
             pair (a.resonanceSmoother.getCurrent(), b.resonanceSmoother.getCurrent()),
             pair (a.depthSmoother.getCurrent(), b.depthSmoother.getCurrent()),
             pair (a.rangeSmoother.getTarget(), b.rangeSmoother.getTarget()),
             pair (a.resonanceSmoother.getTarget(), b.resonanceSmoother.getTarget()),
             pair (a.depthSmoother.getTarget(), b.depthSmoother.getTarget()),
             pair (a.rangeSmoother.getCoefficient(), b.rangeSmoother.getCoefficient()),
             pair (a.resonanceSmoother.getCoefficient(), b.resonanceSmoother.getCoefficient()),
             pair (a.depthSmoother.getCoefficient(), b.depthSmoother.getCoefficient()),
             pair (a.modulatedCutoffHz, b.modulatedCutoffHz) };
}

// Targets and smoothing coefficients do not change within a block, so only currents are written
// back.
void KDV7Filter::storeStereoControls (const StereoControls& c) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& core = cores[static_cast<size_t> (ch)];
        core.rangeSmoother.setCurrent (lanes::lane (c.range, ch));
        core.resonanceSmoother.setCurrent (lanes::lane (c.resonance, ch));
        core.depthSmoother.setCurrent (lanes::lane (c.depth, ch));
        core.modulatedCutoffHz = lanes::lane (c.modulatedCutoff, ch);
    }
}

KDV7Filter::ConditionLanes KDV7Filter::loadConditionLanes() const noexcept
{
    const auto& in = inputDcBlockers;
    const auto& key = keyDcBlockers;
    using lanes::StereoLanes;
    // The four lanes are input 0, input 1, key 0 and key 1.
    return { StereoLanes ({ in[0].getPole(), in[1].getPole(), key[0].getPole(), key[1].getPole() }),
             StereoLanes ({ in[0].getLastInput(), in[1].getLastInput(), key[0].getLastInput(), key[1].getLastInput() }),
             StereoLanes ({ in[0].getLastOutput(), in[1].getLastOutput(), key[0].getLastOutput(), key[1].getLastOutput() }) };
}

void KDV7Filter::storeConditionLanes (const ConditionLanes& c, bool keyed) noexcept
{
    alignas (16) float lastInput[4];
    alignas (16) float lastOutput[4];
    lanes::store (c.lastInput, lastInput);
    lanes::store (c.lastOutput, lastOutput);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        inputDcBlockers[ch].setState (lastInput[ch], lastOutput[ch]);
        // Without a key, the key lanes ran on the inputs; their results are dropped so the reset
        // key blockers stay at zero.
        if (keyed)
            keyDcBlockers[ch].setState (lastInput[ch + 2], lastOutput[ch + 2]);
    }
}

// condition() and DcBlocker::step, lane by lane.
OSTREL_LANE_INLINE void KDV7Filter::conditionInLanes (const ControlJob& job, int index, float* out) noexcept
{
    using lanes::StereoLanes;
    auto& c = conditionLanes;
    const StereoLanes x ({ job.channels[0][index], job.channels[1][index], job.keyLeft[index], job.keyRight[index] });
    const StereoLanes limit (10.0f);
    // abs < infinity is false for both infinity and NaN, so both become 0.
    const auto finite = lanes::absolute (x) < StereoLanes (std::numeric_limits<float>::infinity());
    const StereoLanes guarded = lanes::select (finite, lanes::clamp (x, -limit, limit), StereoLanes (0.0f));

    // The DC blocker of condition(): y = pole * lastOutput + (x - lastInput).
    const StereoLanes y = c.pole * c.lastOutput + (guarded - c.lastInput);
    c.lastInput = guarded;
    // Tiny outputs are stored as exact zero so silence settles, but the returned y is not flushed.
    c.lastOutput = lanes::select (lanes::absolute (y) < StereoLanes (1.0e-15f), StereoLanes (0.0f), y);
    lanes::store (y, out);
}

// The control update of both cores at once: the same operations per lane, so each
// core ends exactly as it would alone. Only the change tests run per core.
OSTREL_LANE_INLINE void KDV7Filter::updateStereoControls (const float* follow, float lfoOutput, bool lfoEdge) noexcept
{
    auto& c = stereoControls;
    // The same smoother step each core's own smoother takes, applied lane by lane.
    c.range = ControlSmoother::step (c.range, c.rangeTarget, c.rangeStep);
    c.resonance = ControlSmoother::step (c.resonance, c.resonanceTarget, c.resonanceStep);
    c.depth = ControlSmoother::step (c.depth, c.depthTarget, c.depthStep);

    // Envelope followers and S/H generators stay per core, so each core's modulation value is
    // computed on its own.
    const float left = cores[0].modulationValue (follow[0], lfoOutput, lfoEdge);
    const lanes::StereoLanes m = lanes::stereo (left, cores[1].modulationValue (follow[1], lfoOutput, lfoEdge));
    // cores[0]'s limit serves both lanes; canPairControls ensured the limits are equal.
    const auto mapped = KDV7Core::mapControls (c.range, c.resonance, c.depth, m, cores[0].maxCutoffHz());
    c.modulatedCutoff = mapped.cutoffHz;

    alignas (16) float q[4];
    alignas (16) float limited[4];
    lanes::store (mapped.q, q);
    lanes::store (mapped.limitedHz, limited);
    // Each core's change tests and coefficient computation run on its own lane's values.
    cores[0].applyChangeTests (q[0], limited[0]);
    cores[1].applyChangeTests (q[1], limited[1]);
}

// Both channels' solvers side by side in lanes 0 and 1: the latency-bound chains of
// the two cost about one.
void KDV7Filter::runStereoSolvers (Chunk& chunk, int count, const SideWork& sideWork) noexcept
{
    using lanes::StereoLanes;
    auto& a = cores[0];
    auto& b = cores[1];
    const auto pair = lanes::stereo;
    KDV7Core::Integrators<StereoLanes> s { pair (a.s1, b.s1), pair (a.s2, b.s2) };
    KDV7Core::Nodes<StereoLanes> n { pair (a.hp, b.hp), pair (a.bp, b.bp), pair (a.lp, b.lp) };
    const auto coefficientsOf = [] (const Frame& f) noexcept
    {
        return KDV7Core::Coefficients<StereoLanes> { StereoLanes::load_aligned (f.g1), StereoLanes::load_aligned (f.g2),
                                                     StereoLanes::load_aligned (f.k), StereoLanes::load_aligned (f.a1) };
    };

    // canPairSolvers ensured both cores share the voicing, so one branch serves both lanes.
    if (a.otaModel == KDV7Core::authentic)
    {
        for (int i = 0; i < count; ++i)
        {
            Frame& frame = chunk[static_cast<size_t> (i)];
            n = KDV7Core::solveAuthentic (StereoLanes::load_aligned (frame.x), coefficientsOf (frame), s, newtonTally);
            lanes::store (KDV7Core::selectResponse (n, a.filterType, a.mode), frame.response);
            sideWork (i);
        }
    }
    else
    {
        KDV7Core::DriveRings<StereoLanes> rings;
        for (unsigned j = 0; j < rings.size; ++j)
        {
            rings.up[j] = pair (a.drive.up[j], b.drive.up[j]);
            rings.down[j] = pair (a.drive.down[j], b.drive.down[j]);
        }
        // Taking cores[0]'s positions for both lanes holds because canPairSolvers required them to
        // match.
        rings.upIndex = a.drive.upIndex;
        rings.downIndex = a.drive.downIndex;

        for (int i = 0; i < count; ++i)
        {
            Frame& frame = chunk[static_cast<size_t> (i)];
            const StereoLanes u = KDV7Core::driveStage (StereoLanes::load_aligned (frame.x), rings);
            n = KDV7Core::solveSmooth (u, coefficientsOf (frame), StereoLanes::load_aligned (frame.stateLimit), s);
            lanes::store (KDV7Core::selectResponse (n, a.filterType, a.mode), frame.response);
            sideWork (i);
        }

        for (unsigned j = 0; j < rings.size; ++j)
        {
            a.drive.up[j] = lanes::lane (rings.up[j], 0);
            b.drive.up[j] = lanes::lane (rings.up[j], 1);
            a.drive.down[j] = lanes::lane (rings.down[j], 0);
            b.drive.down[j] = lanes::lane (rings.down[j], 1);
        }
        // Both cores leave with the same positions, so a later block can pair them again.
        a.drive.upIndex = b.drive.upIndex = rings.upIndex;
        a.drive.downIndex = b.drive.downIndex = rings.downIndex;
    }

    // Each lane's state and last nodes go back to its own core.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& core = cores[static_cast<size_t> (ch)];
        core.s1 = lanes::lane (s.s1, ch);
        core.s2 = lanes::lane (s.s2, ch);
        core.setNodes ({ lanes::lane (n.hp, ch), lanes::lane (n.bp, ch), lanes::lane (n.lp, ch) });
    }
}
#endif
} // namespace ostrel

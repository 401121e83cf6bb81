#include "KDV7Core.h"

namespace ostrel
{
void KDV7Core::prepare (double rate, int /*blockSize*/) noexcept
{
    sampleRate = rate;
    computeCoefficientsPrecise (cutoffHz, resonanceQ);

    s1 = 0.0f;
    s2 = 0.0f;
    drive = {};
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
    envelopeFollower.envelope = 0.0f;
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
    sampleHold.smoothed = other.sampleHold.smoothed;
    sampleHold.held = other.sampleHold.held;
    sampleHold.glided = other.sampleHold.glided;
    envelopeFollower.envelope = other.envelopeFollower.envelope;
    rangeSmoother.current = other.rangeSmoother.current;
    resonanceSmoother.current = other.resonanceSmoother.current;
    depthSmoother.current = other.depthSmoother.current;
    modulatedCutoffHz = other.modulatedCutoffHz;
}
} // namespace ostrel

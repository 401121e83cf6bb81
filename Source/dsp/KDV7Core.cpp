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
    envelopeFollower.resetLevel();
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
    rangeSmoother.setCurrent (other.rangeSmoother.getCurrent());
    resonanceSmoother.setCurrent (other.resonanceSmoother.getCurrent());
    depthSmoother.setCurrent (other.depthSmoother.getCurrent());
    modulatedCutoffHz = other.modulatedCutoffHz;
}
} // namespace ostrel

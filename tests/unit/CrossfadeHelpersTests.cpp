/*
 * Tests the equal-power crossfade weights and the linear smoother. The crossfade tests check the
 * weights against the cosine and sine of a quarter turn, the clamping of out-of-range and NaN
 * input, and that first calls from many threads share one table. The smoother tests check the step
 * count derived from seconds and sample rate, exact landing on the target, full restarts on
 * reversal, ignored near-equal targets, and jumps for ramps under one sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/EqualPowerLerp.h"
#include "dsp/LinearSmoother.h"

using namespace ostrel;

namespace
{
// Pi over two in double, so the reference curves are computed in double rather than float.
constexpr double halfPi = 1.5707963267948966;
}

TEST (EqualPowerLerp, FollowsCosineAndSineOfQuarterTurn)
{
    // Table points and points between them: linear interpolation of a 1024-entry
    // table stays within a few millionths of the true curve.
    for (int i = 0; i <= 2000; ++i)
    {
        const float t = (float) i / 2000.0f;
        const auto w = equalPowerLerp (t);
        EXPECT_NEAR (w.cosWeight, std::cos ((double) t * halfPi), 2.0e-6) << "t=" << t;
        EXPECT_NEAR (w.sinWeight, std::sin ((double) t * halfPi), 2.0e-6) << "t=" << t;
        // The equal-power property: the squared weights sum to one. The sum is taken in double so
        // float rounding in the check does not eat the tolerance.
        EXPECT_NEAR ((double) w.cosWeight * w.cosWeight + (double) w.sinWeight * w.sinWeight, 1.0, 5.0e-6);
    }
}

TEST (EqualPowerLerp, EndpointsAreExactAndOutOfRangeIsClamped)
{
    struct Case { float t; float cosWeight; float sinWeight; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f },
        { 1.0f, (float) std::cos (halfPi), 1.0f },
        { -3.0f, 1.0f, 0.0f },
        { 7.5f, (float) std::cos (halfPi), 1.0f },
        { -std::numeric_limits<float>::infinity(), 1.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), (float) std::cos (halfPi), 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto w = equalPowerLerp (c.t);
        EXPECT_EQ (w.cosWeight, c.cosWeight) << "t=" << c.t;
        EXPECT_EQ (w.sinWeight, c.sinWeight) << "t=" << c.t;
    }
}

TEST (EqualPowerLerp, FirstUseFromManyThreadsSeesOneCompleteTable)
{
    std::vector<std::thread> threads;
    std::vector<float> results (8, -1.0f);
    for (size_t k = 0; k < results.size(); ++k)
        threads.emplace_back ([&results, k] { results[k] = equalPowerLerp (0.5f).sinWeight; });
    for (auto& th : threads)
        th.join();

    for (float r : results)
        EXPECT_NEAR (r, std::sin (0.5 * halfPi), 2.0e-6);
    // Each call returns a reference to the same table object.
    EXPECT_EQ (&detail::equalPowerTable(), &detail::equalPowerTable());
}

TEST (LinearSmoother, RampLandsExactlyOnTargetAfterRampSteps)
{
    struct Case { double seconds; double rate; int steps; float from; float to; };
    const Case cases[] = {
        { 0.025, 44100.0, 1102, 1.0f, 0.0f },  // bypass at 44.1 kHz
        { 0.020, 48000.0, 960,  0.0f, 1.0f },  // cabinet blend
        { 0.030, 48000.0, 1440, 1.0f, 4.0f },  // output gain
        { 0.030, 96000.0, 2880, 0.3f, 0.7f },
    };

    for (const auto& c : cases)
    {
        LinearSmoother s;
        s.setRampLength (c.seconds, c.rate);
        s.setCurrentAndTarget (c.from);
        ASSERT_EQ (s.getRampSteps(), c.steps);

        s.setTarget (c.to);
        float previous = c.from;
        for (int i = 1; i < c.steps; ++i)
        {
            ASSERT_TRUE (s.isMoving());
            const float v = s.next();
            // Monotonic, linear steps toward the target.
            if (c.to > c.from)
                ASSERT_GT (v, previous);
            else
                ASSERT_LT (v, previous);
            // After i of the steps, the value should sit i/steps of the way from the start to the
            // target.
            EXPECT_NEAR (v, c.from + (c.to - c.from) * (float) i / (float) c.steps, 1.0e-4f);
            previous = v;
        }
        // The last step gives the target exactly, not a sum of increments that could miss it.
        EXPECT_EQ (s.next(), c.to);
        EXPECT_FALSE (s.isMoving());
        EXPECT_EQ (s.next(), c.to);
        EXPECT_EQ (s.getCurrent(), c.to);
    }
}

TEST (LinearSmoother, ReversalRestartsFullRampFromValueReached)
{
    LinearSmoother s;
    s.setRampLength (0.01, 1000.0); // 10 steps
    s.setCurrentAndTarget (1.0f);
    s.setTarget (0.0f);
    for (int i = 0; i < 4; ++i)
        s.next();
    const float reached = s.getCurrent();
    // Ten steps from 1 to 0 move 0.1 each, so four steps reach 0.6.
    EXPECT_NEAR (reached, 0.6f, 1.0e-6f);

    s.setTarget (1.0f);
    int calls = 0;
    while (s.isMoving())
    {
        s.next();
        ++calls;
    }
    // The reversal takes a full 10-step ramp from 0.6, not the 4 steps already covered.
    EXPECT_EQ (calls, 10);
    EXPECT_EQ (s.getCurrent(), 1.0f);
}

TEST (LinearSmoother, NearlyEqualTargetsAndZeroLengthRamps)
{
    LinearSmoother s;
    s.setRampLength (0.01, 1000.0);
    s.setCurrentAndTarget (2.0f);

    // Within float epsilon of the target: ignored, no ramp starts.
    s.setTarget (std::nextafter (2.0f, 3.0f));
    EXPECT_FALSE (s.isMoving());
    // An ignored target leaves the old target in place.
    EXPECT_EQ (s.getTarget(), 2.0f);

    // Tiny values near the smallest normal count as equal to zero.
    s.setCurrentAndTarget (0.0f);
    s.setTarget (1.0e-39f);
    EXPECT_FALSE (s.isMoving());

    // Infinity is only equal to itself.
    s.setTarget (std::numeric_limits<float>::infinity());
    EXPECT_EQ (s.getTarget(), std::numeric_limits<float>::infinity());

    // A ramp shorter than one sample jumps.
    LinearSmoother jump;
    // 0.0001 s at 1000 Hz is 0.1 of a step, so setTarget jumps straight to the value.
    jump.setRampLength (0.0001, 1000.0);
    jump.setCurrentAndTarget (0.0f);
    jump.setTarget (5.0f);
    EXPECT_FALSE (jump.isMoving());
    EXPECT_EQ (jump.getCurrent(), 5.0f);
    EXPECT_EQ (jump.next(), 5.0f);

    // Changing the ramp length settles at the target.
    s.setCurrentAndTarget (0.0f);
    s.setTarget (1.0f);
    s.next();
    s.setRampLength (0.02, 1000.0);
    // After one of ten steps toward 1, a new ramp length drops the ramp and sets the current value
    // to the target.
    EXPECT_FALSE (s.isMoving());
    EXPECT_EQ (s.getCurrent(), 1.0f);
}

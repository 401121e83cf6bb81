#include "DemoSignal.h"

#include <cmath>

namespace
{
// Band-limited step correction, so the demo itself does not alias.
double polyBlep (double t, double dt)
{
    if (t < dt)        { t /= dt; return t + t - t * t - 1.0; }
    if (t > 1.0 - dt)  { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
    return 0.0;
}

struct Saw
{
    double phase = 0.0, inc = 0.0;
    double next()
    {
        double v = 2.0 * phase - 1.0 - polyBlep (phase, inc);
        phase += inc;
        if (phase >= 1.0) phase -= 1.0;
        return v;
    }
};

double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
}

void DemoSignal::render (juce::AudioBuffer<float>& out, double sampleRate)
{
    const int length = (int) (lengthSeconds * sampleRate);
    out.setSize (2, length);

    const double bpm = 120.0;
    const double sixteenth = 60.0 / bpm / 4.0;
    // Two bars each of A minor, F major, C major, G major.
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } };
    const int bass[4] = { 33, 29, 36, 31 };
    const int bassPattern[8] = { 0, 0, 12, 0, 0, 7, 0, 12 };

    Saw voices[6], bassOsc;
    for (int v = 0; v < 6; ++v)
        voices[v].phase = 0.13 * v;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const int bar = (int) (t / (sixteenth * 16.0));
        const int chord = (bar / 2) % 4;
        const int step = (int) (t / sixteenth);
        const double inStep = t - step * sixteenth;

        double left = 0.0, right = 0.0;
        for (int v = 0; v < 6; ++v)
        {
            // Each chord note twice, slightly detuned, spread left and right.
            const double detune = (v < 3 ? -0.06 : 0.06);
            voices[v].inc = midiToHz (chords[chord][v % 3] + detune) / sampleRate;
            const double s = voices[v].next();
            (v < 3 ? left : right) += s;
        }
        // Rhythmic gate: accented eighths with short decays.
        const double accent = (step % 4 == 0) ? 1.0 : ((step % 2 == 0) ? 0.7 : 0.45);
        const double chordEnv = accent * std::exp (-inStep * 9.0);

        bassOsc.inc = midiToHz (bass[chord] + bassPattern[step % 8]) / sampleRate;
        const double bassEnv = std::exp (-inStep * 6.0);
        const double b = bassOsc.next() * bassEnv;

        // Fade in and out so the file starts and ends in silence.
        const double fade = std::min (1.0, std::min (t / 0.01, (lengthSeconds - t) / 0.05));
        out.setSample (0, i, (float) (fade * (0.12 * left * chordEnv + 0.3 * b)));
        out.setSample (1, i, (float) (fade * (0.12 * right * chordEnv + 0.3 * b)));
    }
}

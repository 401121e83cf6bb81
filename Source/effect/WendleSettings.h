#pragma once

namespace ostrel
{

// One block's settings for the effect, in engine units: what the host's
// parameters and tempo come to once the adapter has read them.
struct WendleSettings
{
    // What the filter engines run with; a change of mode, type, waveform or
    // voicing crossfades between engines.
    struct Engine
    {
        int mode = 0, filterType = 0, waveform = 0, otaModel = 0;
        float mix = 0.5f, rateHz = 1.0f, rangeHz = 500.0f, resonance = 0.707f, depth = 2.0f;
        float sensitivity = 6.0f, attackMs = 1.5f;
    };

    struct Cabinet
    {
        int choice = 0; // 0 leaves the cabinet out
        bool twoMics = false;
        float rotorHz = 6.8f, micSpacingDegrees = 180.0f, micAngleDegrees = 0.0f;
    };

    bool bypass = false;
    int quality = 2; // 2^quality times oversampled
    Engine engine;
    Cabinet cabinet;
    float outputGain = 1.0f; // linear
    // The envelope followers hear the key that comes with the block, when one
    // comes; without one they hear the input, as they do when this is off.
    bool sidechainKey = false;
};

} // namespace ostrel

#pragma once

#include <array>
#include <vector>

namespace ostrel
{

// A cascade of 1 to 3 polyphase half-band FIR stages, each doubling the rate
// on the way up and halving it on the way down. The taps are the framework's
// maximum-quality equiripple half-band designs (119/79, 51/35 and 47/31 taps
// up/down), and every stage sums in the framework's order, so the output is
// bit-identical to its oversampler of the same configuration; what differs is
// the work: the zero taps are skipped, the symmetric pairs folded, and several
// outputs are computed per vector.
class HalfBandOversampler
{
public:
    // The loop that does the arithmetic. All give the same bits; the vector
    // ones are only usable where the processor has the instructions.
    enum class Kernel
    {
        portable,  // plain lanes, any processor
        vector128, // 4 lanes
        vector256  // 8 lanes
    };

    static constexpr int maxStages = 3;
    static constexpr int maxChannels = 8;
    static constexpr int spreadLanes = 8; // the widest kernel's lanes

    static bool isAvailable (Kernel kernel) noexcept;
    static Kernel fastestKernel() noexcept;

    // Designs the stages and sizes every buffer; message thread. An unavailable
    // kernel falls back to the fastest available one.
    void prepare (int numChannels, int numStages, int maxBlockSize, Kernel kernel = fastestKernel());

    // Clears every stage's history and buffers.
    void reset() noexcept;

    // Reads numSamples host-rate samples per channel (at most the prepared block
    // size and channel count) and fills the high-rate channels.
    void processUp (const float* const* input, int numChannels, int numSamples) noexcept;

    // The high-rate samples processUp made, numSamples × factor of them, to be
    // processed in place before processDown.
    float* getHighRateChannel (int channel) noexcept;

    // Brings the high-rate channels back down into numSamples samples per channel.
    void processDown (float* const* output, int numChannels, int numSamples) noexcept;

    // True when every stage's history is +0.0 in every channel, so that silent
    // input gives silent output until signal arrives. A -0.0 counts as signal:
    // it can reach the output as -0.0.
    bool holdsOnlyZeros() const noexcept;

    // Exactly what the framework reports for the same stages: 49, 59.5, 64.25.
    float getLatencyInSamples() const noexcept { return latency; }

    int getNumStages() const noexcept { return numStages; }
    int getNumChannels() const noexcept { return numChannels; }
    int getFactor() const noexcept { return 1 << numStages; }
    Kernel getKernel() const noexcept { return kernel; }

    // One phase of a half-band filter with an odd number of taps: the folded
    // pair coefficients (the even taps before the centre) and the centre tap.
    struct Phase
    {
        std::vector<float> pairs;
        std::vector<float> spread; // each pair coefficient repeated spreadLanes times: a plain vector load
        float centre = 0.0f;
        int span = 0; // history length: (taps - 1) / 2
    };

    using UpFunction = void (*) (const float* history, int numSamples, const Phase& phase, float* out);
    using DownFunction = void (*) (const float* even, const float* odd, int numSamples, const Phase& phase, float* out);

private:
    struct Stage
    {
        Phase up, down;
        int inputCapacity = 0; // samples per channel entering this stage on the way up
        int upStride = 0, evenStride = 0, oddStride = 0, outputStride = 0;
        std::vector<float> upHistory, evenHistory, oddHistory, output;

        int oddDelay() const noexcept { return (int) down.pairs.size(); }
    };

    std::array<Stage, maxStages> stages;
    int numStages = 0;
    int numChannels = 0;
    float latency = 0.0f;
    Kernel kernel = Kernel::portable;
    UpFunction upFunction = nullptr;
    DownFunction downFunction = nullptr;

    void upStage (Stage& stage, int channel, const float* in, int numSamples) noexcept;
    void downStage (Stage& stage, int channel, float* out, int numSamples) noexcept;
};

} // namespace ostrel

// The audio callback never touches the heap: every processBlock call below runs
// with the allocation trap armed, across the settings, qualities, stages and
// block shapes a host can throw at it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AllocationTrap.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/OversamplingPath.h"
#include "unit/ProcessorTestRig.h"

using ostrel::test::AllocationTrap;
using ostrel::test::ProcessorRig;
using ostrel::test::TestPlayHead;

namespace
{
// Keeps the compiler from eliding a heap call whose result is never used.
template <typename T>
void escape (T* p)
{
    // The empty asm takes the pointer as an input and clobbers memory, so the optimiser must
    // assume the pointed-to data is read and cannot drop the heap call that produced it; the trap
    // test's exact expected counts depend on this.
    asm volatile ("" : : "g"(p) : "memory");
}

// Produces text such as "1 allocation(s), 0 free(s); first (size 64) from:" followed by the
// recorded stack.
std::string describe (const AllocationTrap::Counts& c)
{
    std::ostringstream s;
    s << c.allocations << " allocation(s), " << c.frees << " free(s); first (size " << c.firstSize << ") from:\n"
      << c.firstStack;
    return s.str();
}

// A parameter change applied before a given block; "bpm" drives the play head
// instead (a negative tempo makes it report none), and "hostBypass" switches
// between the host's two calls (1: processBlockBypassed).
struct Change
{
    // The block index before which the change is applied; several changes may share one index and
    // are applied in list order.
    int block;
    const char* id;
    // For a parameter, the plain value passed to rig.set; for "bpm" a tempo, with any negative
    // value meaning none; for "hostBypass" anything above 0.5 means on.
    float value;
};

struct Scenario
{
    const char* name;
    std::vector<Change> changes;
    std::vector<int> lengths {};            // block lengths, cycled; empty: the prepared size
    // The block size handed to prepare; lengths larger than it exercise blocks bigger than the
    // processor was prepared for.
    int preparedBlock = 512;
    double rate = 48000.0;
    bool monoInput = false;
    std::optional<double> bpm {};           // a play head from the start
    int clearedEvery = 0;                   // every k-th block arrives flagged as silent
    juce::AudioChannelSet key = juce::AudioChannelSet::disabled(); // the sidechain, fed kicks
};

// Runs the scenario from the given quality; returns the first block that touched the heap.
void runArmed (const Scenario& sc, int quality)
{
    // Every failure raised below, including those inside the rig, carries the scenario name and
    // the starting quality.
    SCOPED_TRACE (std::string (sc.name) + ", quality " + std::to_string (quality));

    // A new rig per run, so each scenario and quality starts from a freshly built processor.
    ProcessorRig rig (sc.rate, sc.preparedBlock, sc.monoInput, sc.key);
    const int mainChannels = sc.monoInput ? 1 : 2;
    TestPlayHead head;
    head.bpm = sc.bpm;
    // The play head is a local, so it is detached again at the end of the run before it is
    // destroyed.
    rig.processor->setPlayHead (&head);
    // The starting quality is set before prepare, so the processor is prepared on that path; any
    // later quality change arrives only through the change list.
    rig.set ("quality", (float) quality);
    rig.prepare();

    // Storage is sized for the longest block before anything is armed, so each block's view
    // borrows this memory and the test allocates nothing inside the trap; with lengths {2048,
    // 1500} and 512 prepared it holds 2048 samples.
    int longest = sc.preparedBlock;
    for (int n : sc.lengths)
        longest = std::max (longest, n);
    juce::AudioBuffer<float> storage (rig.numChannels, longest);
    juce::MidiBuffer midi;

    // The run lasts twelve blocks past the latest change, e.g. a last change at block 20 gives 32
    // blocks, with blocks numbered from 0.
    int lastChange = 0;
    for (const auto& c : sc.changes)
        lastChange = std::max (lastChange, c.block);
    // Long enough after the last change for every fade and switch to finish.
    const int numBlocks = lastChange + 12;

    // The sample clock runs across blocks to keep the test signal continuous, and it does not
    // advance on cleared blocks, so the signal resumes where it stopped.
    long long t = 0;
    // Stays in force until another change flips it, like a host that keeps calling the bypassed
    // entry point block after block.
    bool hostBypass = false;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (const auto& c : sc.changes)
        {
            if (c.block != b)
                continue;
            // The std::string comparisons may allocate, but they run before arm, so they never
            // reach the counts.
            if (std::string (c.id) == "bpm")
                head.bpm = c.value < 0.0f ? std::nullopt : std::optional<double> (c.value);
            else if (std::string (c.id) == "hostBypass")
                hostBypass = c.value > 0.5f;
            else
                rig.set (c.id, c.value);
        }

        // Lengths cycle by block index: with {512, 1, 37, 0, 511, 256}, block 3 and block 9 get
        // zero samples and block 7 gets one.
        const int n = sc.lengths.empty() ? sc.preparedBlock : sc.lengths[(size_t) b % sc.lengths.size()];
        // The view wraps storage's channel pointers for n samples without copying them, and it
        // includes any sidechain channels beyond the main ones.
        juce::AudioBuffer<float> view (storage.getArrayOfWritePointers(), storage.getNumChannels(), n);
        // With clearedEvery 4, blocks 3, 7, 11 and so on are cleared, and 0 clears none; a cleared
        // JUCE buffer is flagged as clear, which is how the block reaches the processor marked
        // silent.
        const bool cleared = sc.clearedEvery > 0 && b % sc.clearedEvery == sc.clearedEvery - 1;
        if (cleared)
        {
            view.clear();
        }
        else
        {
            for (int i = 0; i < n; ++i, ++t)
            {
                // The left channel carries a 220 Hz tone at 0.4 plus a small component stepping
                // 1.7 radians per sample; the right carries 0.7 times the tone.
                const float s = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) t / sc.rate);
                view.setSample (0, i, s + 0.05f * (float) std::sin ((double) t * 1.7));
                if (mainChannels > 1)
                    view.setSample (1, i, 0.7f * s);
                // Decays with a 2000-sample time constant and restarts every 12000 samples (a
                // quarter second at 48 kHz); it goes to every channel from mainChannels up, which
                // are the sidechain channels.
                const float kick = (float) std::exp (-(double) (t % 12000) / 2000.0) * (float) std::sin ((double) t * 0.007);
                for (int ch = mainChannels; ch < view.getNumChannels(); ++ch)
                    view.setSample (ch, i, kick);
            }
        }

        // Arming only around the host call keeps the rig's and the test's own allocations out of
        // the counts.
        AllocationTrap::arm();
        if (hostBypass)
            rig.processor->processBlockBypassed (view, midi);
        else
            rig.processor->processBlock (view, midi);
        const auto counts = AllocationTrap::disarm();

        // Stopping at the first block that touched the heap reports one failure per scenario and
        // quality, with that block's index, length and stack.
        if (! counts.clean())
        {
            ADD_FAILURE() << "block " << b << " (" << n << " samples): " << describe (counts);
            break;
        }
    }
    rig.processor->setPlayHead (nullptr);
}

// Settings that every quality must handle; each runs once from each quality.
const std::vector<Scenario>& everyQualityScenarios()
{
    // A function-local static, built once on first use and outside any armed region. Later entries
    // fill the remaining fields positionally in declaration order: lengths, preparedBlock, rate,
    // monoInput, bpm, clearedEvery, key; e.g. tempo sync passes the prepared size at 48 kHz, a
    // stereo input and a 120 bpm play head.
    static const std::vector<Scenario> s {
        { "mode changes", { { 3, "mode", 1 }, { 6, "mode", 2 }, { 9, "mode", 0 }, { 10, "mode", 2 } } },
        { "filter type changes", { { 2, "filterType", 1 }, { 4, "filterType", 2 }, { 5, "filterType", 3 },
                                   { 7, "filterType", 4 }, { 9, "filterType", 0 } } },
        { "waveform changes", { { 2, "lfoWaveform", 1 }, { 3, "lfoWaveform", 2 }, { 5, "lfoWaveform", 3 },
                                { 7, "lfoWaveform", 4 }, { 8, "mode", 1 }, { 9, "lfoWaveform", 0 } } },
        { "OTA model morphs, interrupted and late", { { 2, "otaModel", 1 }, { 3, "otaModel", 0 }, { 4, "filterType", 2 },
                                                      { 9, "otaModel", 1 }, { 10, "mode", 1 } } },
        { "continuous controls", { { 1, "speed", 15 }, { 2, "range", 3000 }, { 3, "resonance", 10 }, { 4, "depth", 4 },
                                   { 5, "range", 80 }, { 6, "resonance", 0.5f }, { 7, "speed", 0.05f } } },
        { "envelope mode controls", { { 0, "mode", 2 }, { 2, "sensitivity", 12 }, { 3, "attack", 50 }, { 4, "speed", 15 },
                                      { 5, "attack", 0.5f }, { 6, "sensitivity", 1 }, { 7, "speed", 0.05f } } },
        { "cabinet voicings and microphones", { { 1, "cabinet", 1 }, { 4, "cabinet", 2 }, { 5, "cabinet2mic", 1 },
                                                { 6, "cabinetRate", 0.1f }, { 7, "cabinetMicSpacing", 30 },
                                                { 8, "cabinetMicAngle", 350 }, { 9, "cabinetMicAngle", 10 },
                                                { 10, "cabinetRate", 10 }, { 11, "cabinet2mic", 0 }, { 12, "cabinet", 1 },
                                                { 13, "cabinet", 0 }, { 14, "cabinet", 2 }, { 15, "cabinet", 0 } } },
        { "host bypass fade, settle, with the own bypass over it, release, reversal",
          { { 2, "cabinet", 2 }, { 3, "hostBypass", 1 }, { 7, "bypass", 1 }, { 9, "hostBypass", 0 }, { 11, "bypass", 0 },
            { 12, "hostBypass", 1 }, { 13, "hostBypass", 0 } } },
        { "bypass fade, settle, quality while settled, release, reversal",
          { { 2, "cabinet", 2 }, { 3, "bypass", 1 }, { 9, "quality", 0 }, { 9, "otaModel", 1 }, { 11, "bypass", 0 },
            { 12, "bypass", 1 }, { 13, "bypass", 0 } } },
        { "output and mix ramps", { { 1, "output", 100 }, { 3, "output", 0 }, { 4, "mix", 0 }, { 5, "mix", 100 },
                                    { 6, "output", 50 } } },
        { "tempo sync from the play head", { { 1, "tempoSync", 1 }, { 2, "tempoSync", 5 }, { 3, "tempoSync", 7 },
                                              { 4, "bpm", 20 }, { 5, "bpm", 300 }, { 6, "bpm", -1 }, { 7, "bpm", 90 },
                                              { 8, "mode", 1 }, { 9, "mode", 2 }, { 10, "tempoSync", 0 } },
          {}, 512, 48000.0, false, 120.0 },
        { "odd, single, empty and silent-flagged blocks", { { 3, "filterType", 2 }, { 6, "cabinet", 2 }, { 9, "bypass", 1 },
                                                            { 20, "bypass", 0 } },
          { 512, 1, 37, 0, 511, 256 }, 512, 44100.0, false, {}, 4 },
        { "oversized blocks run in slices", { { 2, "cabinet", 2 }, { 3, "otaModel", 1 }, { 5, "bypass", 1 }, { 8, "bypass", 0 } },
          { 2048, 1500 }, 512, 96000.0 },
        { "mono input layout", { { 2, "cabinet", 2 }, { 3, "cabinet2mic", 1 }, { 5, "bypass", 1 }, { 9, "bypass", 0 } },
          {}, 256, 48000.0, true },
        { "sidechain key on a mono input: chosen, dropped and taken again, through a morph, the host bypass and oversized blocks",
          { { 0, "mode", 2 }, { 1, "envelopeKey", 1 }, { 4, "envelopeKey", 0 }, { 5, "envelopeKey", 1 }, { 6, "otaModel", 1 },
            { 7, "hostBypass", 1 }, { 10, "hostBypass", 0 }, { 11, "filterType", 3 } },
          { 512, 1300, 37 }, 512, 48000.0, true, {}, 0, juce::AudioChannelSet::stereo() },
        { "mono sidechain key on a stereo input, slept through and woken",
          { { 0, "mode", 2 }, { 0, "envelopeKey", 1 }, { 3, "quality", 0 }, { 6, "quality", 3 } },
          {}, 256, 44100.0, false, {}, 3, juce::AudioChannelSet::mono() },
    };
    return s;
}

} // namespace

TEST (AllocationTrap, SeesEveryKindOfHeapCallOnTheArmedThreadOnly)
{
    // Each case is a captureless lambda, so it converts to a plain function pointer, paired with
    // the counts the trap must report.
    struct Case { const char* name; void (*call)(); long allocations; long frees; };
    // The expected counts follow the heap calls each lambda makes: each realloc call is expected
    // to count as one allocation and not as a free, giving two and one; the vector and HeapBlock
    // free their memory in their destructors, inside the armed call.
    const Case cases[] = {
        { "new/delete", [] { auto* p = new int (3); escape (p); delete p; }, 1, 1 },
        { "new[]/delete[]", [] { auto* p = new float[64]; escape (p); delete[] p; }, 1, 1 },
        { "aligned new", [] { struct alignas (64) A { float v[16]; }; auto* p = new A(); escape (p); delete p; }, 1, 1 },
        { "nothrow new", [] { auto* p = new (std::nothrow) double (1.0); escape (p); delete p; }, 1, 1 },
        { "vector growth", [] { std::vector<float> v; v.push_back (1.0f); escape (v.data()); }, 1, 1 },
        { "malloc/free", [] { void* p = std::malloc (10); escape (p); std::free (p); }, 1, 1 },
        { "calloc", [] { void* p = std::calloc (4, 8); escape (p); std::free (p); }, 1, 1 },
        { "realloc grow", [] { void* p = std::realloc (nullptr, 8); escape (p); p = std::realloc (p, 4096); escape (p); std::free (p); }, 2, 1 },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 100) == 0) escape (p); std::free (p); }, 1, 1 },
        { "aligned_alloc", [] { void* p = aligned_alloc (64, 128); escape (p); std::free (p); }, 1, 1 },
        { "juce::HeapBlock", [] { juce::HeapBlock<float> h (32); escape (h.get()); }, 1, 1 },
        { "nothing", [] { float x[16] {}; escape (x); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Each case is armed on its own, so its counts start from zero.
        AllocationTrap::arm();
        c.call();
        const auto counts = AllocationTrap::disarm();
        EXPECT_EQ (counts.allocations, c.allocations) << c.name;
        EXPECT_EQ (counts.frees, c.frees) << c.name;
        // clean must agree with the counts, including for the one case that makes no heap call.
        EXPECT_EQ (counts.clean(), c.allocations == 0) << c.name;
        // The recorded stack must reach back into this test body, proving it is symbolised from
        // the calling code.
        if (c.allocations > 0)
            EXPECT_NE (counts.firstStack.find ("SeesEveryKindOfHeapCall"), std::string::npos) << counts.firstStack;
    }

    // Another thread's heap calls are not the armed thread's.
    std::atomic<int> stage { 0 };
    // The other thread spins until the main thread has armed, allocates and frees, then signals 2;
    // the main thread busy-waits on the atomic instead of using a blocking primitive, so neither
    // side's synchronisation adds heap calls and the other thread's calls fall wholly inside the
    // armed window.
    std::thread other ([&stage] {
        while (stage.load() == 0) {}
        std::vector<int> v (100);
        escape (v.data());
        stage = 2;
    });
    AllocationTrap::arm();
    stage = 1;
    while (stage.load() != 2) {}
    const auto counts = AllocationTrap::disarm();
    // Joined only after disarm, so nothing from thread teardown is counted either.
    other.join();
    EXPECT_TRUE (counts.clean()) << describe (counts);
}

// Sixteen scenarios, each run from qualities 0 to 3, for 64 runs.
TEST (RealtimeSafety, ProcessBlockNeverTouchesTheHeapInAnyQuality)
{
    for (const auto& sc : everyQualityScenarios())
        for (int q = 0; q < 4; ++q)
            runArmed (sc, q);
}

// The twelve ordered pairs of distinct qualities, each switching at block 2 with a cabinet change
// at block 3, during the switch.
TEST (RealtimeSafety, QualitySwitchesBetweenEveryPairAndOverlapping)
{
    for (int from = 0; from < 4; ++from)
        for (int to = 0; to < 4; ++to)
            if (from != to)
                runArmed ({ "switch", { { 2, "quality", (float) to }, { 3, "cabinet", 2 } } }, from);

    // Back and forth before the first switch ends, then redirected to a third path;
    // a morph running into a switch; a switch with short blocks spanning many of them.
    runArmed ({ "back-to-back and redirected", { { 2, "quality", 0 }, { 3, "quality", 2 }, { 6, "quality", 0 },
                                                 { 7, "quality", 1 }, { 8, "quality", 3 } } }, 2);
    // Starts at quality 2, with a model morph still running when the quality switch arrives.
    runArmed ({ "morph into a switch", { { 2, "otaModel", 1 }, { 3, "quality", 1 }, { 4, "filterType", 4 } } }, 2);
    // Blocks of 16, 7 and 32 samples with 32 prepared, so one switch spans many short blocks.
    runArmed ({ "switch over short blocks", { { 2, "quality", 0 }, { 12, "quality", 3 }, { 13, "cabinet", 1 } },
               { 16, 7, 32 }, 32 }, 2);
    // Starts from quality 0, so the switch to 3 lands inside the bypass fade and the release
    // follows at once.
    runArmed ({ "switch during the bypass fade", { { 2, "bypass", 1 }, { 3, "quality", 3 }, { 4, "bypass", 0 } } }, 0);
}

TEST (RealtimeSafety, SleepingThroughSilenceAndWakingStayOffTheHeap)
{
    // Signal, silence long enough for the engine to skip its work, then signal again,
    // every block armed: in Sample/Hold so the skipped blocks still draw random steps,
    // and in Filter mode with the waveforms whose silent runs take their own ways (the
    // Sine's exact sine, the Square's resting smoothing, the Triangle's phase and
    // smoothing in one loop), the cabinet's on two microphones, sleeping too.
    struct Case
    {
        // Stored as floats because each goes straight to rig.set.
        float mode, waveform, twoMic;
    };
    const Case cases[] = { { 1.0f, 0.0f, 0.0f }, { 0.0f, 1.0f, 1.0f }, { 0.0f, 2.0f, 1.0f }, { 0.0f, 0.0f, 1.0f } };
    // run / 4 picks the case and run % 4 the quality, covering all four cases at all four
    // qualities.
    for (int run = 0; run < 16; ++run)
    {
        const Case& c = cases[run / 4];
        const int quality = run % 4;
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + ", waveform " + std::to_string (c.waveform) + ", quality " + std::to_string (quality));
        ProcessorRig rig;
        rig.set ("quality", (float) quality);
        rig.set ("mode", c.mode);
        rig.set ("lfoWaveform", c.waveform);
        rig.set ("cabinet", 2.0f);
        rig.set ("cabinet2mic", c.twoMic);
        rig.prepare();

        const auto sine = ostrel::test::stereoSines (rig.sampleRate);
        const auto silence = [] (int, long long) { return 0.0f; };
        for (int b = 0; b < 130; ++b)
        {
            // Four blocks of signal, 120 silent blocks (4 to 123), then six blocks of signal to
            // wake the engine.
            const bool silent = b >= 4 && b < 124;
            // The change lands mid-silence, so it must be taken up while sleeping or on waking,
            // still without heap calls.
            if (b == 60)
                rig.set ("range", 2000.0f);
            AllocationTrap::arm();
            if (silent)
                rig.block (silence);
            else
                rig.block (sine);
            const auto counts = AllocationTrap::disarm();
            // ASSERT ends this run at the first offending block.
            ASSERT_TRUE (counts.clean()) << "block " << b << ": " << describe (counts);
        }
        // Proves the silence really put the engine and the cabinet to sleep; without this the run
        // could pass without ever reaching the sleeping paths.
        EXPECT_GT (rig.processor->getEffect().getSleptBlockCount(), 0);
        EXPECT_GT (rig.processor->getEffect().getCabinetSleptBlockCount(), 0);
    }
}

TEST (RealtimeSafety, OtherAudioThreadEntryPointsStayOffTheHeap)
{
    // Hosts deliver automation and may ask for the tail on the audio thread.
    ProcessorRig rig;
    rig.prepare();
    // One block is processed before anything is armed.
    rig.silentBlock();

    struct Value { juce::String id; float plain; };
    // The list is built before arming because constructing juce::String and growing the vector
    // allocate; each parameter contributes its minimum, maximum and default.
    std::vector<Value> values;
    for (const auto& p : ostrel::parameterTable)
        for (float v : { p.minimum, p.maximum, p.defaultValue })
            values.push_back ({ juce::String (p.id), v });

    for (const auto& v : values)
    {
        AllocationTrap::arm();
        // Called directly, as a host delivering automation on the audio thread would, then
        // followed by the tail query, which must stay positive for every value.
        rig.processor->parameterChanged (v.id, v.plain);
        const double tail = rig.processor->getTailLengthSeconds();
        const auto counts = AllocationTrap::disarm();
        EXPECT_TRUE (counts.clean()) << v.id << " = " << v.plain << ": " << describe (counts);
        EXPECT_GT (tail, 0.0);
    }
}

TEST (RealtimeSafety, OversamplerStaysOffTheHeapInEveryKernel)
{
    // The processor runs only the fastest kernel; the others serve other processors.
    using Kernel = ostrel::HalfBandOversampler::Kernel;
    // Kernels the running CPU lacks are skipped.
    for (auto kernel : { Kernel::portable, Kernel::vector128, Kernel::vector256 })
    {
        if (! ostrel::HalfBandOversampler::isAvailable (kernel))
            continue;
        for (int stages = 1; stages <= 3; ++stages)
        {
            ostrel::HalfBandOversampler os;
            // Prepared outside the trap for two channels and up to 256 samples per block.
            os.prepare (2, stages, 256, kernel);
            juce::AudioBuffer<float> buffer (2, 256);
            // A full block, a single sample, an odd length, an empty block and one short of full.
            for (int n : { 256, 1, 37, 0, 255 })
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (0.1 * i + ch));
                AllocationTrap::arm();
                os.processUp (buffer.getArrayOfReadPointers(), 2, n);
                // Writing to the high-rate signal between the two passes stands in for a processor
                // working on it.
                os.getHighRateChannel (1)[0] *= 0.5f;
                os.processDown (buffer.getArrayOfWritePointers(), 2, n);
                // The silence check and reset run inside the armed region too; escape keeps the
                // unused result from being optimised away.
                const bool quiet = os.holdsOnlyZeros();
                os.reset();
                const auto counts = AllocationTrap::disarm();
                escape (&quiet);
                EXPECT_TRUE (counts.clean()) << "kernel " << (int) kernel << ", " << stages << " stage(s), "
                                             << n << " samples: " << describe (counts);
            }
        }
    }
}

TEST (RealtimeSafety, KeyedPathsStayOffTheHeap)
{
    // The key's up-sampling, its conditioning in both engines during a crossfade,
    // and the key stopping and coming back, at every quality.
    for (int index = 0; index < 4; ++index)
    {
        ostrel::OversamplingPath path;
        path.prepare (index, 2, 48000.0, 256);
        path.setUpLatencyCompensation (64, 48000.0, 256);
        // Both the current and the previous engine are set to mode 2, so the key is conditioned in
        // both while they crossfade.
        for (auto* engine : { &path.filter, &path.previousFilter })
            engine->setMode (2);
        // All buffers are sized before arming; scratch holds eight times the block length per
        // channel.
        juce::AudioBuffer<float> scratch (2, 8 * 256), buffer (2, 256), key (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i + ch));
                key.setSample (ch, i, 0.8f * (float) std::sin (0.01 * i));
            }
        // Both keys share the same channel pointers; the mono key just reports one channel.
        const ostrel::KDV7Filter::Key stereoKey { key.getArrayOfReadPointers(), 2 }, monoKey { key.getArrayOfReadPointers(), 1 };

        AllocationTrap::arm();
        // The key arrives as stereo, then as mono with non-default settings in the second
        // argument, then stops, then returns as stereo, all inside one armed region.
        path.process (buffer, {}, scratch, stereoKey);
        path.process (buffer, { true, 0.0f, 0.5f }, scratch, monoKey);
        path.process (buffer, {}, scratch, {});
        path.process (buffer, {}, scratch, stereoKey);
        const bool silent = path.isSilent (2);
        const auto counts = AllocationTrap::disarm();
        escape (&silent);
        EXPECT_TRUE (counts.clean()) << "quality " << index << ": " << describe (counts);
    }
}

// Runs a fuzz target without libFuzzer, so the same target is also an ordinary,
// bounded test: every file of a seed corpus first, then random mutations of
// those seeds until the time is up. When a check fails, the target crashes or
// one input takes longer than a few seconds (a hang), the input at fault is
// written to fuzz-failure-input.bin in the working folder.
//
// usage: <runner> CORPUS_FOLDER... [--seconds N] [--seed N] [--state-header]
//   --state-header  half of the mutated inputs get a state block header that
//                   matches their length, so they reach the XML reader

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The fuzz target linked with this runner supplies this function, and the runner calls it the way
// libFuzzer would, once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Mutated inputs are cut to 262144 bytes after their mutation steps. Seeds are run at whatever
// size they have on disk.
constexpr size_t maxInputSize = 256 * 1024;
// An input still running after this many seconds sets off SIGALRM, which counts as a hang.
constexpr unsigned secondsPerInput = 5;

// The signal handler reads this to find the input to save. It points at the input being run, or is
// null when nothing is running.
const Bytes* currentInput = nullptr;

// Installed for the crash signals and SIGALRM. It uses the raw open, write and close calls, which
// POSIX allows inside a signal handler, rather than stdio.
void writeCurrentInput (int signal)
{
    if (currentInput != nullptr)
    {
        // O_TRUNC replaces the file left by an earlier failure, so the file always holds the
        // latest failing input.
        const int fd = ::open ("fuzz-failure-input.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, currentInput->data(), currentInput->size());
            ::close (fd);
        }
        // The sizeof (note) - 1 below leaves out the terminating NUL.
        const char note[] = "fuzz runner: failing input (check, crash or hang) written to fuzz-failure-input.bin\n";
        [[maybe_unused]] const auto noted = ::write (2, note, sizeof (note) - 1);
    }
    // A hang ends as an abort, so it fails the run like a crash.
    const int ending = signal == SIGALRM ? SIGABRT : signal;
    // The default action is restored before raising, so the signal ends the process instead of
    // calling this handler again.
    std::signal (ending, SIG_DFL);
    std::raise (ending);
}

// Reads in 4096-byte chunks until fread returns 0. An empty file still returns true and becomes an
// empty seed. It returns false only when the file cannot be opened.
bool readFile (const std::string& path, Bytes& out)
{
    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out.clear();
    std::uint8_t buffer[4096];
    for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), f)) > 0;)
        out.insert (out.end(), buffer, buffer + n);
    std::fclose (f);
    return true;
}

// Appends to the corpus, so several folders add up. A folder that cannot be opened adds nothing
// and gives no message; main stops only when every folder gave nothing.
void readCorpus (const std::string& folder, std::vector<Bytes>& corpus)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir (folder.c_str()))
    {
        // Skips every name starting with '.', which covers "." and ".." and hidden files.
        while (const dirent* entry = ::readdir (dir))
            if (entry->d_name[0] != '.')
                names.push_back (entry->d_name);
        ::closedir (dir);
    }
    // readdir gives names in no set order. Sorting fixes the corpus order, so a given corpus and
    // --seed repeat the same mutated inputs.
    std::sort (names.begin(), names.end());

    for (const auto& name : names)
    {
        Bytes bytes;
        if (readFile (folder + "/" + name, bytes))
            corpus.push_back (std::move (bytes));
    }
}

// Fragments of the documents the targets read, so mutations reach deeper than
// random bytes would.
const char* const dictionary[] = {
    "<", ">", "/>", "</", "\"", "'", "=", "&", ";", "&#x", "&#", "&amp;", "&lt;", "<!--", "-->", "<![CDATA[", "]]>",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!DOCTYPE x [<!ENTITY e \"v\">]>", "&e;",
    "<Parameters ", "</Parameters>", "<parameters>", "<PARAM id=\"", "\" value=\"", "currentPresetName=\"",
    "currentPresetSignature=\"", "stateSchemaVersion=\"", "Funk Wah", "Mine", "Default", "3a836c7a4e4a2d58",
    "<UserPresets schemaVersion=\"", "</UserPresets>", "<Preset ", "<preset ", "name=\"", "isFactory=\"1\"",
    "speed", "range", "quality", "mix", "cabinetMicAngle", "otaModel", "mode", "tempoSync",
    "nan", "inf", "-inf", "1e999", "-1e-999", "4294967296", "-2147483649", "0x10", "3", "4", "-1", "0.5", "1.9",
    "\xe2\x80\x94", "\xf0\x9f\x8e\xb8", "\xff\xfe", "\xef\xbb\xbf", "base64:", " ",
};

// Builds each input by copying a random seed and applying random edits to it. It is seeded once,
// so the sequence of inputs follows only from the seed and the corpus order.
class Mutator
{
public:
    Mutator (unsigned seed, bool stateHeader) : random (seed), fixHeader (stateHeader) {}

    Bytes mutate (const std::vector<Bytes>& corpus)
    {
        Bytes data = corpus[pick (corpus.size())];
        // One to four edits per input.
        const int steps = 1 + (int) pick (4);
        for (int s = 0; s < steps; ++s)
            step (data, corpus);

        if (data.size() > maxInputSize)
            data.resize (maxInputSize);
        // The header goes on after the size cap, so the length it records matches the final size.
        if (fixHeader && pick (2) == 0)
            writeHeader (data);
        return data;
    }

private:
    std::mt19937 random;
    bool fixHeader;

    // Returns a uniform value from 0 to n-1. It returns 0 for n zero, where the distribution's
    // range (0, n-1) would wrap around.
    size_t pick (size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t> (0, n - 1) (random); }

    void step (Bytes& data, const std::vector<Bytes>& corpus)
    {
        // at runs from 0 to size inclusive, so inserts can land at the very end.
        const size_t at = pick (data.size() + 1);
        switch (pick (7))
        {
            case 0: // flip a bit
                if (! data.empty())
                    data[pick (data.size())] ^= (std::uint8_t) (1u << pick (8));
                break;
            case 1: // replace a byte
                if (! data.empty())
                    data[pick (data.size())] = (std::uint8_t) pick (256);
                break;
            case 2: // insert a fragment
            {
                const char* word = dictionary[pick (std::size (dictionary))];
                data.insert (data.begin() + (long) at, word, word + std::strlen (word));
                break;
            }
            case 3: // delete a run
            {
                // This gives n 0 when at equals the size. For example, with size 10, at 8 and pick
                // 5, n = min (2, 6) = 2.
                const size_t n = std::min (data.size() - std::min (at, data.size()), 1 + pick (64));
                data.erase (data.begin() + (long) at, data.begin() + (long) (at + n));
                break;
            }
            case 4: // repeat a run
            {
                if (data.empty())
                    break;
                const size_t from = pick (data.size());
                // The run length is 1 to 256, limited by the bytes left after from.
                const size_t n = std::min (data.size() - from, 1 + pick (256));
                const Bytes run (data.begin() + (long) from, data.begin() + (long) (from + n));
                // The run is inserted 1 to 8 times at the same place.
                for (size_t r = 1 + pick (8); r > 0; --r)
                    data.insert (data.begin() + (long) std::min (at, data.size()), run.begin(), run.end());
                break;
            }
            case 5: // splice in part of another seed
            {
                // The seed picked may be the one data was copied from. Bytes come from its
                // unchanged corpus copy.
                const auto& other = corpus[pick (corpus.size())];
                if (other.empty())
                    break;
                const size_t from = pick (other.size());
                const size_t n = std::min (other.size() - from, 1 + pick (512));
                data.insert (data.begin() + (long) at, other.begin() + (long) from, other.begin() + (long) (from + n));
                break;
            }
            default: // cut the end off
                // Only pick value 6 reaches here. When at equals the size, nothing changes.
                data.resize (std::min (data.size(), at));
                break;
        }
    }

    // Pads to 9 bytes when the input is shorter, writes the magic number into bytes 0 to 3 and the
    // length into bytes 4 to 7. Byte 8 and what follows it are left as they were.
    static void writeHeader (Bytes& data)
    {
        if (data.size() < 9)
            data.resize (9, 0);
        // The length excludes the 9 header bytes. A 20-byte input gets 11, written as 0B 00 00 00.
        const std::uint32_t magic = 0x21324356, length = (std::uint32_t) (data.size() - 9);
        for (int i = 0; i < 4; ++i)
        {
            // Both words are written low byte first.
            data[(size_t) i] = (std::uint8_t) (magic >> (8 * i));
            data[(size_t) (4 + i)] = (std::uint8_t) (length >> (8 * i));
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_FOLDER... [--seconds N] [--seed N] [--state-header]\n", argv[0]);
        return 2;
    }

    double seconds = 10.0;
    unsigned seed = 1;
    bool stateHeader = false;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // A value that is not a number gives 0 seconds, so only the seeds run. A trailing
        // --seconds or --seed with no value fails the check below as an unknown argument and exits
        // with 2.
        if (a == "--seconds" && i + 1 < argc)      seconds = std::atof (argv[++i]);
        else if (a == "--seed" && i + 1 < argc)    seed = (unsigned) std::strtoul (argv[++i], nullptr, 10);
        else if (a == "--state-header")            stateHeader = true;
        else if (a.rfind ("--", 0) == 0)
        {
            std::fprintf (stderr, "unknown argument '%s'\n", a.c_str());
            return 2;
        }
        else
            readCorpus (a, corpus);
    }

    if (corpus.empty())
    {
        std::fprintf (stderr, "no seed inputs\n");
        return 2;
    }

    // Installed only after the corpus is read, and before any input runs.
    for (int s : { SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM })
        std::signal (s, writeCurrentInput);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double> (Clock::now() - start).count(); };

    // Counts seeds. The seeds all run even when they take longer than --seconds.
    long long tried = 0;
    const auto runOne = [] (const Bytes& input)
    {
        // Set before the alarm, so a hang or crash inside the call always finds this input.
        currentInput = &input;
        ::alarm (secondsPerInput);
        // The target's return value is ignored. Failures show only as signals.
        LLVMFuzzerTestOneInput (input.data(), input.size());
        ::alarm (0);
    };

    for (const auto& input : corpus)
    {
        runOne (input);
        ++tried;
    }

    Mutator mutator (seed, stateHeader);
    long long mutated = 0;
    while (elapsed() < seconds)
    {
        const auto input = mutator.mutate (corpus);
        runOne (input);
        ++mutated;
    }
    // The last input was a local of the loop and no longer exists, so the pointer is cleared.
    currentInput = nullptr;

    // Reached only when every input passed, because a failure ends the process inside the handler.
    std::printf ("%s: %lld inputs (%lld seeds, %lld mutated, seed %u) in %.1f s, no failures\n",
                 argv[0], tried + mutated, tried, mutated, seed, elapsed());
    return 0;
}

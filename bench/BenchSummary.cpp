/*
 * Each finished run goes to the console as usual, and ReportRuns keeps one figure per benchmark
 * function name in the figures map, with fromAggregate noting whether it came from the median
 * aggregate. print runs after all benchmarks. It rebuilds the names with the BenchNames helpers
 * and looks each one up with find, so a benchmark that was filtered out, skipped or failed leaves
 * a "-" cell rather than breaking a table. Ratios are worked out here from figures of the same
 * run.
 */
#include "BenchSummary.h"

#include "BenchNames.h"

#include <cstdio>
#include <ostream>

using namespace ostrel::bench;

// The console lines come first, unchanged, so the summary only adds tables after the usual output.
void BenchSummary::ReportRuns (const std::vector<Run>& runs)
{
    benchmark::ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        if (run.error_occurred)
            continue;
        // Of the aggregates only the median is kept; mean, stddev and the others are skipped so
        // they never overwrite a figure.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && ! median)
            continue;
        const auto& name = run.run_name.function_name;
        // Once a median is recorded for a name, a later plain repetition is ignored. A median
        // always replaces whatever was stored before it.
        if (! median && fromAggregate[name])
            continue;
        // Counters are tried in this fixed order and the first present wins. The two per-sample
        // ones are seconds and are scaled to ns, e.g. 2.5e-9 s is stored as 2.5. Real-time factors
        // and key_cost are stored as they are.
        if (const auto it = run.counters.find (perSampleCounter); it != run.counters.end())
            record (name, it->second.value * 1.0e9, median);
        else if (const auto host = run.counters.find (perHostSampleCounter); host != run.counters.end())
            record (name, host->second.value * 1.0e9, median);
        else if (const auto rt = run.counters.find (realtimeCounter); rt != run.counters.end())
            record (name, rt->second.value, median);
        else if (const auto cost = run.counters.find (keyCostCounter); cost != run.counters.end())
            record (name, cost->second.value, median);
    }
}

void BenchSummary::record (const std::string& name, double figure, bool median)
{
    figures[name] = figure;
    fromAggregate[name] = median;
}

// Returns a pointer into the map, or nullptr when the name was never recorded. std::map nodes do
// not move, so the pointer stays valid while print reads it.
const double* BenchSummary::find (const std::string& name) const
{
    const auto it = figures.find (name);
    return it == figures.end() ? nullptr : &it->second;
}

namespace
{
// A missing figure prints as "-". snprintf truncates anything past 63 characters rather than
// overflowing.
std::string cell (const char* format, const double* value)
{
    if (value == nullptr)
        return "-";
    char text[64];
    std::snprintf (text, sizeof (text), format, *value);
    return text;
}

std::string withRatio (const double* value, const double* reference, const char* valueFormat)
{
    if (value == nullptr)
        return "-";
    // With no usable reference, zero or negative included, only the value is shown. Otherwise
    // value 3.0 against 1.5 gives "3.00 (2.00x)".
    if (reference == nullptr || *reference <= 0.0)
        return cell (valueFormat, value);
    const double ratio = *value / *reference;
    return cell (valueFormat, value) + " (" + cell ("%.2fx", &ratio) + ")";
}

// From two real-time factors: how many times longer the first takes than the reference.
std::string timeOver (const double* rtf, const double* referenceRtf)
{
    // A real-time factor is inversely proportional to time, so the ratio is reference over value.
    // For example, rtf 50 against a reference of 200 prints "4.00": four times longer.
    if (rtf == nullptr || referenceRtf == nullptr || *rtf <= 0.0)
        return "-";
    const double ratio = *referenceRtf / *rtf;
    return cell ("%.2f", &ratio);
}

void row (std::ostream& out, const std::vector<std::string>& cells, int firstWidth, int width)
{
    char text[128];
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // Cells are left-justified to a fixed width. A longer cell runs into the next with no
        // space.
        std::snprintf (text, sizeof (text), "%-*s", i == 0 ? firstWidth : width, cells[i].c_str());
        out << text;
    }
    out << "\n";
}
} // namespace

bool BenchSummary::hasAny (const std::string& prefix) const
{
    // Every key that starts with prefix sorts at or after the first key not less than prefix, so
    // checking that one key is enough.
    const auto it = figures.lower_bound (prefix);
    return it != figures.end() && it->first.compare (0, prefix.size(), prefix) == 0;
}

void BenchSummary::print (std::ostream& out) const
{
    // A table is printed only for families that have figures. A filtered run therefore prints just
    // its own tables, and the oversampler part of the block table can appear without the
    // processBlock parts.
    if (hasAny ("engine/"))
        printEngineTable (out);
    if (hasAny ("block/") || hasAny ("floor/") || hasAny ("oversampler/"))
        printBlockTable (out, hasAny ("block/"));
    if (hasAny ("key/"))
        printKeyTable (out);
    if (hasAny ("block/") || hasAny ("cabinet/"))
        printCabinetTable (out);
}

void BenchSummary::printKeyTable (std::ostream& out) const
{
    out << "\nOne path in Envelope mode, stereo noise, 512-sample blocks: real-time factor (CPU time)\n"
           "key cost: the time keying adds / the time of up-sampling one stereo signal alone (at most about 1 expected);\n"
           "paired: the same from the three timed back to back in every iteration (steadier on a loaded machine)\n";
    row (out, { "quality", "own input", "stereo key", "up-sampling", "key cost", "paired" }, 10, 15);
    for (int quality = 0; quality < 4; ++quality)
    {
        const double* own = find (keyName (quality, 0));
        const double* keyed = find (keyName (quality, 1));
        // Off has no up-sampling benchmark, so its key cost and paired cells stay "-".
        const double* upsampling = quality == 0 ? nullptr : find (keyName (quality, 2));
        std::string cost = "-";
        if (own != nullptr && keyed != nullptr && upsampling != nullptr && *own > 0.0 && *keyed > 0.0 && *upsampling > 0.0)
        {
            // 1/rtf is processing seconds per audio second. The added time is multiplied by the
            // up-sampling rtf, so it is expressed in units of the up-sampling time. For example,
            // own 100, keyed 80 and up-sampling 400 give (0.0125 - 0.01) * 400 = 1.00.
            const double ratio = (1.0 / *keyed - 1.0 / *own) * *upsampling;
            cost = cell ("%.2f", &ratio);
        }
        const double* paired = quality == 0 ? nullptr : find (keyName (quality, 3));
        row (out, { ostrel::ParamChoices::quality[quality], cell ("%.1f", own), cell ("%.1f", keyed), cell ("%.1f", upsampling), cost,
                    cell ("%.2f", paired) },
             10, 15);
    }
}

namespace
{
// What a real-time factor costs per host sample, in ns.
double hostSampleNs (double rtf)
{
    // For example, rtf 100 at 48 kHz gives 1e9 / 4.8e6, about 208.3 ns.
    return 1.0e9 / (rtf * hostRate);
}
} // namespace

void BenchSummary::printCabinetTable (std::ostream& out) const
{
    out << "\nThe rotating cabinet (Full, two microphones): ns per host sample (CPU time)\n"
           "added: processBlock with it minus without it, on noise; alone: RotaryCabinet::process by itself\n";
    row (out, { "quality", "added" }, 10, 19);
    for (int quality = 0; quality < 4; ++quality)
    {
        const double* with = find (blockName (quality, 1, 0));
        const double* without = find (blockName (quality, 0, 0));
        std::string added = "-";
        if (with != nullptr && without != nullptr && *with > 0.0 && *without > 0.0)
        {
            // Both figures are processBlock on noise, with the rotating two-microphone cabinet and
            // with the cabinet off. The difference in per-host-sample time is what the cabinet
            // adds.
            const double ns = hostSampleNs (*with) - hostSampleNs (*without);
            added = cell ("%.1f", &ns);
        }
        row (out, { ostrel::ParamChoices::quality[quality], added }, 10, 19);
    }
    // These cells are already ns per host sample from cabinetAlone, so they need no conversion.
    row (out, { "alone", "noise", "silence" }, 10, 19);
    for (int voicing = 0; voicing < 2; ++voicing)
        for (const bool twoMic : { false, true })
            row (out, { std::string (cabinetVoicings[voicing]) + (twoMic ? ", 2 mics" : ", 1 mic"),
                        cell ("%.1f", find (cabinetName (voicing, twoMic, false))), cell ("%.1f", find (cabinetName (voicing, twoMic, true))) },
                 10, 19);
}

void BenchSummary::printEngineTable (std::ostream& out) const
{
    out << "\nKDV7Filter::process, stereo, 512 x factor samples per block: ns per sample and channel (CPU time)\n"
           "in brackets: the ratio to the SVF baseline at the same rate (StateVariableTPTFilter, cutoff set every sample from the same LFO)\n";
    std::vector<std::string> header { "rate", "SVF baseline" };
    for (int model = 0; model < 2; ++model)
        for (int mode : engineModes)
            header.push_back (std::string (ostrel::ParamChoices::otaModel[model]) + "/" + ostrel::ParamChoices::mode[mode]);
    row (out, header, 8, 21);
    // There is one row per oversampling factor. Each engine cell is compared with the SVF baseline
    // of that same factor.
    for (int factor : engineFactors)
    {
        const double* baseline = find (baselineName (factor));
        std::vector<std::string> cells { rateLabel (factor), cell ("%.2f", baseline) };
        for (int model = 0; model < 2; ++model)
            for (int mode : engineModes)
                cells.push_back (withRatio (find (engineName (model, mode, factor)), baseline, "%.2f"));
        row (out, cells, 8, 21);
    }
}

void BenchSummary::printBlockTable (std::ostream& out, bool withBlocks) const
{
    out << "\nOversampler up + down alone, stereo noise, 512-sample blocks: real-time factor (CPU time)\n"
           "in brackets: how many times faster than the framework's oversampler of the same configuration\n";
    row (out, { "quality", "framework", "own, 128-bit", "own, fastest" }, 10, 19);
    // Quality 0 runs without an oversampler, so this table starts at 1.
    for (int quality = 1; quality < 4; ++quality)
    {
        const double* framework = find (floorName (quality));
        std::vector<std::string> cells { ostrel::ParamChoices::quality[quality], cell ("%.1f", framework) };
        for (int kernel = 0; kernel < 2; ++kernel)
            cells.push_back (withRatio (find (ownOversamplerName (kernel, quality)), framework, "%.1f"));
        row (out, cells, 10, 19);
    }
    if (! withBlocks)
        return;

    out << "\nprocessBlock, 48 kHz stereo, 512-sample blocks, Filter mode: real-time factor (CPU time)\n"
           "in brackets: processBlock time / the time of the oversampler it runs (own, fastest) alone\n"
           "silence/noise: processBlock time on silence divided by that on noise (above 1: silence is slower)\n";
    row (out, { "quality", "cab off, noise", "cab off, silence", "rot+2mic, noise", "rot+2mic, silence",
                "silence/noise off", "silence/noise rot" }, 10, 19);
    for (int quality = 0; quality < 4; ++quality)
    {
        // The reference is the own oversampler with the fastest kernel. Off has none, so its cells
        // carry no bracket.
        const double* floor = quality == 0 ? nullptr : find (ownOversamplerName (1, quality));
        std::vector<std::string> cells { ostrel::ParamChoices::quality[quality] };
        for (int setup = 0; setup < 2; ++setup)
            for (int input = 0; input < 2; ++input)
            {
                const double* rtf = find (blockName (quality, setup, input));
                cells.push_back (floor == nullptr || rtf == nullptr ? cell ("%.1f", rtf) : cell ("%.1f", rtf) + " (" + timeOver (rtf, floor) + ")");
            }
        for (int setup = 0; setup < 2; ++setup)
            cells.push_back (timeOver (find (blockName (quality, setup, 1)), find (blockName (quality, setup, 0))));
        row (out, cells, 10, 19);
    }

    out << "\nprocessBlock on silence after the tails have died (the engine asleep), per oscillator waveform:\n"
           "real-time factor (CPU time); in brackets how many times cheaper than the same setup on noise (Triangle)\n";
    std::vector<std::string> header { "quality" };
    for (int setup = 0; setup < 2; ++setup)
        for (int waveform = 0; waveform < 5; ++waveform)
            header.push_back (std::string (setup == 0 ? "off " : "rot ") + ostrel::ParamChoices::lfoWaveform[waveform]);
    row (out, header, 10, 17);
    for (int quality = 0; quality < 4; ++quality)
    {
        std::vector<std::string> cells { ostrel::ParamChoices::quality[quality] };
        for (int setup = 0; setup < 2; ++setup)
        {
            const double* noise = find (blockName (quality, setup, 0));
            for (int waveform = 0; waveform < 5; ++waveform)
            {
                // Waveform 0 is the Triangle, measured by the plain settled-silence benchmark. The
                // other waveforms have their own names.
                const double* settled = find (waveform == 0 ? blockName (quality, setup, 2) : silenceName (quality, setup, waveform));
                // timeOver(noise, settled) is settled rtf over noise rtf, i.e. how many times
                // cheaper. For example, noise 100 and settled 800 print "8.00".
                cells.push_back (settled == nullptr ? "-" : cell ("%.0f", settled) + " (" + timeOver (noise, settled) + ")");
            }
        }
        row (out, cells, 10, 17);
    }
}

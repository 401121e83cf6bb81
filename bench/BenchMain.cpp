// ostrel_bench: the engine against a plain state-variable filter, and the
// whole block function against the bare oversampler, in one run so that the
// ratios printed at the end compare figures taken under the same conditions.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

#include "BenchNames.h"
#include "BenchSummary.h"

int main (int argc, char** argv)
{
    // The processor's parameter tree expects the framework to be up.
    juce::ScopedJuceInitialiser_GUI framework;

    ostrel::bench::registerEngineBenchmarks();
    ostrel::bench::registerBlockBenchmarks();
    ostrel::bench::registerKeyBenchmarks();

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 2;

    // A reporter of our own does not see --benchmark_color: no colour codes into files and pipes.
    BenchSummary summary (isatty (STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks (&summary);
    summary.print (std::cout);
    benchmark::Shutdown();
    return 0;
}

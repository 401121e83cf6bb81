#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// Prints the usual console lines and keeps each benchmark's figure, so that
// the run ends with tables of ratios measured in that same run.
class BenchSummary : public benchmark::ConsoleReporter
{
public:
    explicit BenchSummary (OutputOptions options) : benchmark::ConsoleReporter (options) {}

    void ReportRuns (const std::vector<Run>& runs) override;

    // The engine and block tables, with their ratios; figures a run filtered out are left blank.
    void print (std::ostream& out) const;

private:
    // Per benchmark name: ns per sample and channel, or the real-time factor (median when repeated).
    std::map<std::string, double> figures;
    std::map<std::string, bool> fromAggregate;

    bool hasAny (const std::string& prefix) const;
    void printEngineTable (std::ostream& out) const;
    void printBlockTable (std::ostream& out, bool withBlocks) const;
    void printKeyTable (std::ostream& out) const;
    void printCabinetTable (std::ostream& out) const;
    void record (const std::string& name, double figure, bool median);
    const double* find (const std::string& name) const;
};

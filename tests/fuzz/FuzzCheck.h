#pragma once

// What the fuzz targets share: a check that stops the run the way a crash
// does, so both libFuzzer and the corpus driver report the input.

#include <cstdio>
#include <cstdlib>

#define OSTREL_FUZZ_REQUIRE(condition)                                                        \
    do                                                                                        \
    {                                                                                         \
        if (! (condition))                                                                    \
        {                                                                                     \
            std::fprintf (stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

#include "presets/KDV7Preset.h"

#include <vector>

namespace ostrel::fuzz
{
// The twenty parameter fields of a record, in order, exactly.
inline std::vector<double> parameterFields (const KDV7Preset& record)
{
    std::vector<double> values;
    KDV7Preset::forEachParameter (record, [&] (const char*, auto field) { values.push_back ((double) field); });
    return values;
}
} // namespace ostrel::fuzz

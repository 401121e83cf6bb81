#pragma once

#include "KDV7Preset.h"

#include <vector>

namespace ostrel
{

// The forty-one built-in presets, in the order the browser, stepping and the
// state chunk's name search rely on.
class FactoryPresets
{
public:
    static constexpr int numPresets = 41;

    static std::vector<KDV7Preset> createBank();
};

} // namespace ostrel

#pragma once

namespace ostrel
{

// Which part of a settings crossfade one block covers: the position at the
// block's first sample and the fraction of the whole fade the block spans.
struct CrossfadeWindow
{
    bool active = false;
    float start = 0.0f;
    float span = 0.0f;
};

} // namespace ostrel

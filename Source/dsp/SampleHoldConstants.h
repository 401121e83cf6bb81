#pragma once

namespace ostrel
{
namespace SampleHoldConstants
{
    inline constexpr float kMinOutputValue = -1.0f;
    inline constexpr float kMaxOutputValue = 1.0f;
} // namespace SampleHoldConstants
} // namespace ostrel

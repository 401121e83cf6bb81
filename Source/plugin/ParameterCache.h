#pragma once

#include <juce_core/juce_core.h>

#include "effect/WendleSettings.h"

#include <atomic>
#include <optional>

// Plain per-parameter copy in engine units. Written by the parameter listener
// from any thread, read once per block by the audio thread: each field is one
// lock-free word, so a block sees either the old or the new value.
struct ParameterCache
{
    // One parameter's plain value, as the host or the editor set it.
    void store (const juce::String& id, float plainValue) noexcept;

    // What the effect runs with now. A synced rate follows the host's tempo
    // when there is one, and otherwise the speed control.
    ostrel::WendleSettings toSettings (std::optional<double> hostBpm) const noexcept;

    template <typename T>
    struct Field
    {
        explicit Field (T initial) noexcept : value (initial) {}
        T load() const noexcept           { return value.load (std::memory_order_relaxed); }
        void store (T v) noexcept         { value.store (v, std::memory_order_relaxed); }
        operator T() const noexcept       { return load(); }
        Field& operator= (T v) noexcept   { store (v); return *this; }
        std::atomic<T> value;
        static_assert (std::atomic<T>::is_always_lock_free);
    };

    Field<bool>  bypass            { false };
    Field<int>   mode              { 0 };
    Field<float> speed             { 1.0f };
    Field<float> range             { 500.0f };
    Field<float> resonance         { 0.707f };
    Field<float> depth             { 2.0f };
    Field<float> sensitivity       { 6.0f };
    Field<float> attack            { 1.5f };
    Field<float> mix               { 0.5f };
    Field<int>   tempoSync         { 0 };
    Field<int>   filterType        { 0 };
    Field<int>   lfoWaveform       { 0 };
    Field<int>   quality           { 2 };
    Field<int>   cabinet           { 0 };
    Field<bool>  cabinet2mic       { false };
    Field<float> cabinetRate       { 6.8f };
    Field<float> cabinetMicSpacing { 180.0f };
    Field<float> cabinetMicAngle   { 0.0f };
    Field<int>   otaModel          { 0 };
    Field<float> outputGain        { 1.0f };
    Field<bool>  sidechainKey      { false };
};

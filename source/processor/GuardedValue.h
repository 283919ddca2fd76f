#pragma once

#include <atomic>
#include <cmath>

/** A parameter's raw value as the DSP reads it. A host can set any parameter to a non-number or
    an infinity through the parameter API, and a stage with memory fed one would stay poisoned;
    such a value reads as the parameter's default instead. Any thread. */
class GuardedValue
{
public:
    GuardedValue() = default;

    GuardedValue (const std::atomic<float>* rawValue, float defaultValue)
        : raw (rawValue)
        , fallback (defaultValue)
    {
    }

    float load() const
    {
        const float value = raw->load();
        return std::isfinite (value) ? value : fallback;
    }

private:
    const std::atomic<float>* raw = nullptr;
    float fallback = 0.0f;
};

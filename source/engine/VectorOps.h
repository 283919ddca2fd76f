#pragma once

#include <algorithm>

// Small vector primitives for the engine. Plain loops that the compiler vectorises; they keep
// the element-wise arithmetic exact (no reassociation), so results match a scalar reference.
namespace corvane::vec
{
inline void clear (float* data, int count)
{
    std::fill (data, data + count, 0.0f);
}

inline void scale (float* data, float gain, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] *= gain;
}
} // namespace corvane::vec

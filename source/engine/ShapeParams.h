#pragma once

#include "engine/UserResponse.h"

#include <memory>

namespace corvane
{
/** The inputs of one response build. */
struct ShapeParams
{
    int program = 0; // index into kPrograms
    // The user's own response, shaped in place of the program's; null for the factory responses.
    std::shared_ptr<const UserResponse> userResponse;
    float size = 1.0f;  // time stretch, 0.5…2
    float bloom = 0.0f; // onset fade, 0…1
    float decay = 1.0f; // tail shortening, 0.1…1 (1 leaves the tail alone)
    bool reverse = false;
    double sampleRate = 48000.0;
    int generation = 0; // the prepare generation the build belongs to

    // Field by field; a value that is not a number never compares equal, so it is rebuilt.
    bool operator== (const ShapeParams& other) const
    {
        return program == other.program && userResponse == other.userResponse && size == other.size &&
               bloom == other.bloom && decay == other.decay && reverse == other.reverse &&
               sampleRate == other.sampleRate && generation == other.generation;
    }

    bool operator!= (const ShapeParams& other) const { return !(*this == other); }
};
} // namespace corvane

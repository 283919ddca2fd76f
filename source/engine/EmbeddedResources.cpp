/*
 * Looks embedded files up by name in the BinaryData that JUCE generates.
 */
#include "engine/EmbeddedResources.h"

#include <BinaryData.h>

namespace corvane
{
const char* findEmbeddedResource (const char* name, int& sizeInBytes)
{
    sizeInBytes = 0;
    return BinaryData::getNamedResource (name, sizeInBytes);
}
} // namespace corvane

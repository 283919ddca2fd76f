#pragma once

namespace corvane
{
/** The bytes of a file embedded in the program (factory responses, fonts) by resource name,
    such as "p21_flac"; null, with sizeInBytes 0, when there is none. */
const char* findEmbeddedResource (const char* name, int& sizeInBytes);
} // namespace corvane

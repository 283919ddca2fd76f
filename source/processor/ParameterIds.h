#pragma once

namespace corvane::ParameterIds
{
// The ids are the keys of the stored state and of the editor's attachments: never rename them.
inline constexpr const char* program = "program";
inline constexpr const char* mix = "mix";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* size = "size";
inline constexpr const char* bloom = "bloom";
inline constexpr const char* decay = "decay";
inline constexpr const char* reverse = "reverse";
inline constexpr const char* locut = "locut";
inline constexpr const char* hicut = "hicut";
inline constexpr const char* width = "width";
inline constexpr const char* grit = "grit";
inline constexpr const char* drift = "drift";
inline constexpr const char* duck = "duck";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
} // namespace corvane::ParameterIds

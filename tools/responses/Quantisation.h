#pragma once

#include "ResponseSynthesis.h"

#include <FLAC/ordinals.h>

#include <vector>

namespace corvane::responses
{

/** Scales by `scale` (stored units per unit of the response) and quantises to 16 bits with TPDF
    dither, seeded by the program's number so that every build stores the same bytes. Exact zeros
    (the pre-gap and the final sample) stay zero rather than becoming dither noise, so every file
    starts and ends silent. The result is interleaved, left first.
*/
std::vector<FLAC__int32> quantise (const StereoResponse& response, double scale, int programNumber);

} // namespace corvane::responses

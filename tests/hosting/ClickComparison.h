#pragma once

#include "JackClickProbe.h"
#include "Lv2SessionFiles.h"

#include <string>

namespace corvane::hosting
{
/** What came back from a click played through `host` against the renderer's response: the dry
    click on the sample it went in on, nothing before it, nothing but finite numbers, the same
    samples throughout (1e-6). Prints the first samples and the tail's level of both, for a reader
    to see. */
void expectClickAsRendered (const JackClickProbe::Recording& recording, const FloatWav& rendered,
                            const std::string& host, int sampleRate);
} // namespace corvane::hosting

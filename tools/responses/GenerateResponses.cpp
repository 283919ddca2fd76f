// Synthesises the factory impulse responses and writes them as 16-bit FLAC files, one per program.
// Run by the build; the output must be byte-identical on every run, so everything random comes
// from fixed seeds and nothing time-dependent goes into the files.

#include "ResponseDsp.h"
#include "ResponseRecipes.h"
#include "ResponseSynthesis.h"
#include "engine/ProgramTable.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
using namespace corvane::responses;

constexpr double kPeakDb = -0.5;

/** Peak-normalises and quantises to 16 bits with TPDF dither. Exact zeros (the pre-gap and the
    final sample) stay zero rather than becoming dither noise, so every file starts and ends silent.
*/
std::vector<FLAC__int32> quantise (const StereoResponse& response, int programNumber)
{
    double peak = 0.0;
    for (const auto& channel : response.channels)
        for (double sample : channel)
            peak = std::max (peak, std::abs (sample));

    const double scale = peak > 0.0 ? decibelsToGain (kPeakDb) * 32767.0 / peak : 0.0;
    Random dither (0x8f1bbcdcbfa53e0bULL + static_cast<uint64_t> (programNumber), 0x5bd1e9955bd1e995ULL);

    const size_t length = response.channels[0].size();
    std::vector<FLAC__int32> interleaved (length * 2);
    for (size_t n = 0; n < length; ++n)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            const double sample = response.channels[c][n];
            FLAC__int32 value = 0;
            if (sample != 0.0)
            {
                const double dithered = sample * scale + (dither.uniform() - dither.uniform());
                value =
                    static_cast<FLAC__int32> (std::clamp (std::floor (dithered + 0.5), -32768.0, 32767.0));
            }
            interleaved[n * 2 + c] = value;
        }
    }
    return interleaved;
}

bool writeFlac (const std::filesystem::path& path, const std::vector<FLAC__int32>& interleaved)
{
    const auto frames = static_cast<unsigned> (interleaved.size() / 2);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;

    bool ok =
        FLAC__stream_encoder_set_channels (encoder, 2) &&
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16) &&
        FLAC__stream_encoder_set_sample_rate (encoder, static_cast<unsigned> (corvane::kStoredSampleRate)) &&
        FLAC__stream_encoder_set_compression_level (encoder, 8) &&
        FLAC__stream_encoder_set_total_samples_estimate (encoder, frames)
        // No metadata beyond what libFLAC always writes (STREAMINFO and its vendor string):
        // no seek table, no padding, nothing carrying a date.
        && FLAC__stream_encoder_set_metadata (encoder, nullptr, 0);

    // Written under a temporary name so a failed run never leaves a plausible-looking half file.
    auto partial = path;
    partial += ".partial";
    ok = ok && FLAC__stream_encoder_init_file (encoder, partial.string().c_str(), nullptr, nullptr) ==
                   FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), frames);
    ok = FLAC__stream_encoder_finish (encoder) && ok;
    FLAC__stream_encoder_delete (encoder);

    std::error_code error;
    if (ok)
        std::filesystem::rename (partial, path, error);
    else
        std::filesystem::remove (partial, error);

    return ok && !error;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const std::filesystem::path folder (argv[1]);
    std::error_code error;
    std::filesystem::create_directories (folder, error);
    if (error)
    {
        std::fprintf (stderr, "cannot create %s: %s\n", folder.string().c_str(), error.message().c_str());
        return 1;
    }

    const NoiseBank bank;

    for (const auto& program : corvane::kPrograms)
    {
        const auto* recipe = findRecipe (program.number);
        if (recipe == nullptr)
        {
            std::fprintf (stderr, "no recipe for program %d\n", program.number);
            return 1;
        }

        const auto response = synthesiseResponse (*recipe, corvane::storedLength (program), bank);
        char name[32];
        std::snprintf (name, sizeof (name), "p%02d.flac", program.number);

        if (!writeFlac (folder / name, quantise (response, program.number)))
        {
            std::fprintf (stderr, "failed to write %s\n", (folder / name).string().c_str());
            return 1;
        }
    }

    std::printf ("wrote %d factory responses to %s\n", corvane::kProgramCount, folder.string().c_str());
    return 0;
}

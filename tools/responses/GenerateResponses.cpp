// Synthesises the factory impulse responses and writes them as 16-bit FLAC files, one per program,
// each at the level that puts its program's wet loudness on the common target. Run by the build;
// the output must be byte-identical on every run, so everything random comes from fixed seeds and
// nothing time-dependent goes into the files.

#include "Quantisation.h"
#include "ResponseDsp.h"
#include "ResponseRecipes.h"
#include "ResponseSynthesis.h"
#include "engine/ProgramTable.h"
#include "engine/WetLoudness.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{
using namespace corvane::responses;
using corvane::kWetLoudnessTargetDb;
using corvane::WetLoudnessMeter;

constexpr double kPeakCeilingDb = -0.5;
constexpr double kFullScale = 32768.0; // a 16-bit sample's value at 1.0, as every decoder reads it

// Levels are kept to whole steps, so that a difference in the last digits of a transform (another
// FFTW code path) cannot move the scale, and with it the rounding of every stored sample.
constexpr double kLevelStepDb = 0.01;

double peakOf (const StereoResponse& response)
{
    double peak = 0.0;
    for (const auto& channel : response.channels)
        for (double sample : channel)
            peak = std::max (peak, std::abs (sample));
    return peak;
}

/** The wet loudness of the stored samples as the plug-in loads them. At the neutral shape and the
    stored rate the builder's own factors (rate, size and shaping compensation) are all 1, so what
    it plays is the decoded file times the table's gain; the analysis measures through the builder
    itself, so a change there shows up as a failed check rather than a silent offset.
*/
double storedLoudness (const std::vector<FLAC__int32>& interleaved, float tableGain, WetLoudnessMeter& meter)
{
    const size_t length = interleaved.size() / 2;
    const double unit = static_cast<double> (tableGain) / kFullScale;
    std::array<std::vector<double>, 2> built;
    for (size_t c = 0; c < 2; ++c)
    {
        built[c].resize (length);
        for (size_t n = 0; n < length; ++n)
            built[c][n] = interleaved[n * 2 + c] * unit;
    }
    return meter.measure (built[0], built[1]);
}

/** More energy at the same peak: every excursion past a knee bends smoothly towards `ceiling` (a
    fraction of the peak), so the headroom the loudest sparse moments held (a reflection, a crest
    of the noise) goes to the whole response once it is scaled back up. Below the knee, at 60 % of
    the ceiling, nothing changes, so the decay and the tone of everything else stay as they were.
*/
StereoResponse softenPeaks (const StereoResponse& response, double ceiling)
{
    const double top = ceiling * peakOf (response), knee = 0.6 * top, range = top - knee;
    StereoResponse softened = response;
    for (auto& channel : softened.channels)
        for (double& sample : channel)
        {
            const double magnitude = std::abs (sample);
            if (magnitude > knee)
                sample = std::copysign (knee + range * std::tanh ((magnitude - knee) / range), sample);
        }
    return softened;
}

/** Wet loudness at the peak ceiling, against the target: negative when the response is too quiet
    to reach the target at full scale. */
double headroomAtCeiling (const StereoResponse& response, float tableGain, WetLoudnessMeter& meter)
{
    const double ceiling = decibelsToGain (kPeakCeilingDb) * 32767.0 / kFullScale / peakOf (response);
    return meter.measure (response.channels[0], response.channels[1]) +
           20.0 * std::log10 (ceiling * static_cast<double> (tableGain)) - kWetLoudnessTargetDb;
}

/** The response as it will be stored: as synthesised when it reaches the target within the peak
    ceiling, otherwise with its peaks softened just enough to reach it (and a little over, so the
    dither cannot leave it short). The ceiling is found by bisection; it never goes below a third
    of the peak, past which the knee would start to colour the body instead of its crests.
*/
StereoResponse withRoomForTheTarget (const StereoResponse& response, float tableGain, WetLoudnessMeter& meter)
{
    constexpr double margin = 0.02, lowestCeiling = 1.0 / 3.0;
    if (headroomAtCeiling (response, tableGain, meter) >= 0.0)
        return response;

    double low = lowestCeiling, high = 1.0;
    if (headroomAtCeiling (softenPeaks (response, low), tableGain, meter) < margin)
        return softenPeaks (response, low);

    for (int step = 0; step < 24; ++step)
    {
        const double middle = 0.5 * (low + high);
        (headroomAtCeiling (softenPeaks (response, middle), tableGain, meter) >= margin ? low : high) =
            middle;
    }
    return softenPeaks (response, low);
}

struct Levelled
{
    std::vector<FLAC__int32> interleaved;
    double loudness = 0.0, peakDb = 0.0;
};

/** Stores the response at the level that puts its program on the loudness target, measured as
    the analysis measures it, correcting once more for what the dither and the rounding moved.
    Never above the peak ceiling: a response that would need more is a design to change (more
    energy at the same peak), and the analysis check says so.
*/
Levelled level (const StereoResponse& response, const corvane::ProgramInfo& program, WetLoudnessMeter& meter)
{
    const double peak = peakOf (response);
    const double ceilingDb = 20.0 * std::log10 (decibelsToGain (kPeakCeilingDb) * 32767.0 / peak);
    const double unitLoudness = meter.measure (response.channels[0], response.channels[1]) +
                                20.0 * std::log10 (static_cast<double> (program.gain) / kFullScale);

    double scaleDb = kWetLoudnessTargetDb - unitLoudness;
    Levelled result;
    for (int pass = 0; pass < 3; ++pass)
    {
        const double steppedDb = std::min (ceilingDb, std::round (scaleDb / kLevelStepDb) * kLevelStepDb);
        result.interleaved = quantise (response, decibelsToGain (steppedDb), program.number);
        result.loudness = storedLoudness (result.interleaved, program.gain, meter);
        result.peakDb = 20.0 * std::log10 (peak * decibelsToGain (steppedDb) / kFullScale);
        if (steppedDb >= ceilingDb || std::abs (result.loudness - kWetLoudnessTargetDb) < 0.5 * kLevelStepDb)
            break;
        scaleDb += kWetLoudnessTargetDb - result.loudness;
    }
    return result;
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
    WetLoudnessMeter meter;
    int shortOfTarget = 0;

    for (const auto& program : corvane::kPrograms)
    {
        const auto* recipe = findRecipe (program.number);
        if (recipe == nullptr)
        {
            std::fprintf (stderr, "no recipe for program %d\n", program.number);
            return 1;
        }

        const auto response = synthesiseResponse (*recipe, corvane::storedLength (program), bank);
        if (response.couplingHz > 0.0)
            std::printf ("p%02d: high-passed at %.0f Hz to keep below 20 Hz under its mid band\n",
                         program.number, response.couplingHz);

        char name[32];
        std::snprintf (name, sizeof (name), "p%02d.flac", program.number);

        const auto stored = withRoomForTheTarget (response, program.gain, meter);
        const double softenedDb = 20.0 * std::log10 (peakOf (response) / peakOf (stored));
        if (softenedDb > 0.005)
            std::printf ("p%02d: peaks softened by %.2f dB to reach the loudness target\n", program.number,
                         softenedDb);

        const auto levelled = level (stored, program, meter);
        if (levelled.loudness < kWetLoudnessTargetDb - 0.05)
        {
            std::printf ("p%02d reaches only %+.2f LU at %.2f dBFS peak\n", program.number, levelled.loudness,
                         levelled.peakDb);
            ++shortOfTarget;
        }

        if (!writeFlac (folder / name, levelled.interleaved))
        {
            std::fprintf (stderr, "failed to write %s\n", (folder / name).string().c_str());
            return 1;
        }
    }

    std::printf ("wrote %d factory responses to %s (%d short of the loudness target)\n",
                 corvane::kProgramCount, folder.string().c_str(), shortOfTarget);
    return 0;
}

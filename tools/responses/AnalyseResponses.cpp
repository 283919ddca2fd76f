// Decodes the factory responses and measures what a listener would judge them by: format, level,
// decay time, decay balance across the spectrum, stereo width and, per category, the shape of the
// envelope, the wet loudness of each program as the plug-in loads it, and how loud it plays what lies
// below 20 Hz. With --check it holds every program to its label and fails the build test otherwise.

#include "ResponseDsp.h"
#include "ResponseRecipes.h"
#include "SubsonicGain.h"
#include "engine/ImpulseBuilder.h"
#include "engine/ProgramTable.h"
#include "engine/WetLoudness.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace corvane::responses;
using corvane::kWetLoudnessTargetDb;
using corvane::kWetLoudnessWindowDb;
using corvane::WetLoudnessMeter;

constexpr double kFs = corvane::kStoredSampleRate;
constexpr size_t kMillisecond = static_cast<size_t> (kFs / 1000);

//==============================================================================
struct DecodedFile
{
    std::string error;
    unsigned channels = 0, bits = 0, rate = 0;
    uint64_t declaredLength = 0;
    std::array<std::vector<double>, 2> samples; // full scale is 1.0
};

FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* clientData)
{
    auto& file = *static_cast<DecodedFile*> (clientData);
    const double scale = 1.0 / static_cast<double> (1u << (frame->header.bits_per_sample - 1));
    for (unsigned c = 0; c < std::min (frame->header.channels, 2u); ++c)
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            file.samples[c].push_back (buffer[c][i] * scale);

    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* clientData)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& file = *static_cast<DecodedFile*> (clientData);
    file.channels = metadata->data.stream_info.channels;
    file.bits = metadata->data.stream_info.bits_per_sample;
    file.rate = metadata->data.stream_info.sample_rate;
    file.declaredLength = metadata->data.stream_info.total_samples;
}

void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* clientData)
{
    static_cast<DecodedFile*> (clientData)->error = FLAC__StreamDecoderErrorStatusString[status];
}

DecodedFile decode (const std::filesystem::path& path)
{
    DecodedFile file;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
    {
        file.error = "cannot create a decoder";
        return file;
    }

    FLAC__stream_decoder_set_md5_checking (decoder, true);
    if (FLAC__stream_decoder_init_file (decoder, path.string().c_str(), onWrite, onMetadata, onError,
                                        &file) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        file.error = "cannot open";
    }
    else
    {
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
        const bool md5Matches = FLAC__stream_decoder_finish (decoder);
        if (file.error.empty() && !decoded)
            file.error = "decoding failed";
        if (file.error.empty() && !md5Matches)
            file.error = "MD5 mismatch";
    }

    FLAC__stream_decoder_delete (decoder);
    return file;
}

/** The wet loudness of a program as the plug-in hears it: the stored file goes through the engine's
    own builder at the neutral shape (no reverse, bloom or decay, size 100 %, 48 kHz), so the
    table's gain and whatever scaling the loading applies are in what is measured. NaN when the
    builder cannot make a response of the file.
*/
double builtLoudness (int programIndex, const std::filesystem::path& path, WetLoudnessMeter& meter)
{
    std::ifstream stream (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (stream)),
                                   std::istreambuf_iterator<char>());

    corvane::ImpulseBuilder builder (
        [&bytes] (const char*, int& size)
        {
            size = static_cast<int> (bytes.size());
            return bytes.empty() ? nullptr : bytes.data();
        });

    corvane::ShapeParams params;
    params.program = programIndex;
    params.sampleRate = kFs;
    const int length = builder.shape (params, corvane::computeLayout (kFs));
    if (length <= 0)
        return std::nan ("");

    const auto& shaped = builder.getShaped();
    return meter.measure (shaped.getReadPointer (0), shaped.getReadPointer (1), length);
}

//==============================================================================
double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

double meanPower (const std::vector<double>& power, size_t begin, size_t end)
{
    end = std::min (end, power.size());
    if (begin >= end)
        return 0.0;

    double sum = 0.0;
    for (size_t n = begin; n < end; ++n)
        sum += power[n];
    return sum / static_cast<double> (end - begin);
}

double sumPower (const std::vector<double>& power, size_t begin, size_t end)
{
    return meanPower (power, begin, end) *
           static_cast<double> (std::min (end, power.size()) - std::min (begin, end));
}

/** Per-sample power summed over both channels, optionally through an octave band. The band edges
    are 8th-order Butterworth, as steep as a class 1 octave filter, so a loud neighbouring octave
    with a longer decay cannot take over the tail of a weak one. The filter runs over the
    time-reversed response, so its own ringing lands before the decay instead of lengthening it;
    that matters for the short rooms.
*/
std::vector<double> powerOf (const DecodedFile& file, double bandCentre = 0.0)
{
    const size_t length = file.samples[0].size();
    std::vector<double> power (length, 0.0);

    for (const auto& channel : file.samples)
    {
        if (bandCentre <= 0.0)
        {
            for (size_t n = 0; n < length; ++n)
                power[n] += channel[n] * channel[n];
            continue;
        }

        FilterChain band;
        band.addHighPass (bandCentre / std::sqrt (2.0), 8);
        band.addLowPass (bandCentre * std::sqrt (2.0), 8);
        for (size_t n = length; n-- > 0;)
        {
            const double value = band.process (channel[n]);
            power[n] += value * value;
        }
    }
    return power;
}

/** Power of the 16-bit TPDF-dithered noise floor summed over both channels (quantisation q^2/12
    plus dither q^2/6), scaled to the share of the spectrum an octave band sees.
*/
double floorPower (double bandCentre = 0.0)
{
    const double lsb = 1.0 / 32768.0;
    const double broadband = 2.0 * lsb * lsb / 4.0;
    return bandCentre <= 0.0 ? broadband
                             : broadband * (std::sqrt (2.0) - std::sqrt (0.5)) * bandCentre / (kFs / 2);
}

struct DecayFit
{
    bool valid = false;
    double seconds = 0.0;
    int rangeDb = 0; // 30, 20 or 10: the fit runs from -5 dB down by this much
};

/** Decay time by Schroeder backward integration from `from`, fitted between -5 dB and -35 dB,
    or -25 / -15 dB when the response stops or reaches the dither floor before there.

    The integral is cut where the decay comes within 10 dB of the noise floor (or just before the
    final fade) and the energy the decay would have carried beyond that point is added back, as in
    Lundeby's method; without it a truncated response (a 15 s hall stored for 8.76 s) would bend
    the curve down at the end and read short.
*/
DecayFit fitDecay (const std::vector<double>& power, size_t from, double noiseFloor, int largestRangeDb)
{
    const size_t block = 10 * kMillisecond;
    const size_t lastUsable = power.size() > 40 * kMillisecond ? power.size() - 30 * kMillisecond : 0;

    size_t cut = from;
    for (size_t begin = from; begin + block <= lastUsable; begin += block)
        if (meanPower (power, begin, begin + block) > 10.0 * noiseFloor)
            cut = begin + block;

    DecayFit fit;
    if (cut < from + 4 * block)
        return fit;

    std::vector<double> remaining (cut - from + 1, 0.0);
    for (size_t n = cut; n-- > from;)
        remaining[n - from] = remaining[n - from + 1] + power[n];

    const size_t window = 4 * block;
    const double endPower = meanPower (power, cut - window, cut);
    double tail = 0.0;
    int rangeDb = 10;

    for (int pass = 0; pass < 4; ++pass)
    {
        const double total = remaining[0] + tail;
        const auto levelAt = [&] (size_t i) { return toDb ((remaining[i] + tail) / total); };

        size_t first = 0;
        while (first < remaining.size() - 1 && levelAt (first) > -5.0)
            ++first;
        size_t last = first;
        while (last < remaining.size() - 1 && levelAt (last) > -5.0 - rangeDb)
            ++last;

        if (last <= first + 8)
            return fit;

        // Least-squares line through the decay curve between the two crossings.
        double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
        const double count = static_cast<double> (last - first);
        for (size_t i = first; i < last; ++i)
        {
            const double x = static_cast<double> (i - first), y = levelAt (i);
            sumX += x;
            sumY += y;
            sumXX += x * x;
            sumXY += x * y;
        }
        const double slope = (count * sumXY - sumX * sumY) / (count * sumXX - sumX * sumX);
        if (slope >= 0.0)
            return fit;

        fit.seconds = -60.0 / (slope * kFs);
        fit.rangeDb = rangeDb;
        fit.valid = true;

        // Energy beyond the cut, continuing the fitted decay from the level just before it.
        const double timeConstant = fit.seconds * kFs / (2.0 * kDecayNepers);
        tail = endPower * std::exp (-0.5 * static_cast<double> (window) / timeConstant) * timeConstant;

        // Use the widest range the compensated curve covers with 3 dB to spare.
        const double reach = toDb (tail / (remaining[0] + tail));
        rangeDb = 10;
        for (int candidate : { 30, 20 })
            if (candidate <= largestRangeDb && reach <= -5.0 - candidate - 3.0)
            {
                rangeDb = candidate;
                break;
            }
    }
    return fit;
}

/** Fade of a train of repeats: a least-squares line through the level of each `window` starting
    every `period` from `first`, as the time in which it falls 60 dB. Windows lost in the noise floor
    or the final fade are left out; zero when fewer than three remain or the level does not fall.
*/
double repeatFade (const std::vector<double>& power, size_t first, size_t period, size_t window,
                   double noiseFloor)
{
    std::vector<double> times, levels;
    for (size_t start = first; start + window + 30 * kMillisecond < power.size(); start += period)
    {
        const double mean = meanPower (power, start, start + window);
        if (mean < 10.0 * noiseFloor)
            break;
        times.push_back (static_cast<double> (start - first) / kFs);
        levels.push_back (toDb (mean));
    }

    if (times.size() < 3)
        return 0.0;

    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0;
    const double count = static_cast<double> (times.size());
    for (size_t i = 0; i < times.size(); ++i)
    {
        sumX += times[i];
        sumY += levels[i];
        sumXX += times[i] * times[i];
        sumXY += times[i] * levels[i];
    }
    const double slope = (count * sumXY - sumX * sumY) / (count * sumXX - sumX * sumX);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

double correlation (const DecodedFile& file, size_t begin)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t n = begin; n < file.samples[0].size(); ++n)
    {
        const double l = file.samples[0][n], r = file.samples[1][n];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt (ll * rr) : 0.0;
}

/** "0.1 s" and "100 ms" in seconds; zero for an empty label. */
double labelSeconds (const char* label)
{
    char* end = nullptr;
    const double value = std::strtod (label, &end);
    return std::strstr (end, "ms") != nullptr ? value / 1000.0 : value;
}

std::string format (const char* pattern, double a, double b = 0.0, double c = 0.0)
{
    char text[160];
    std::snprintf (text, sizeof (text), pattern, a, b, c);
    return text;
}

//==============================================================================
struct Report
{
    std::vector<std::string> failures;
    int number = 0;

    void require (bool condition, const std::string& metric)
    {
        if (!condition)
            failures.push_back (format ("p%02.0f ", number) + metric);
    }
};

struct Row
{
    double decay = 0.0;
    std::string fitName = "-";
    double highRatio = 0.0, lowRatio = 0.0;
    bool hasRatios = false;
    std::string notes;
};

void measureBandRatios (const DecodedFile& file, size_t from, Row& row)
{
    const auto high = fitDecay (powerOf (file, 4000.0), from, floorPower (4000.0), 20);
    const auto mid = fitDecay (powerOf (file, 1000.0), from, floorPower (1000.0), 20);
    const auto low = fitDecay (powerOf (file, 250.0), from, floorPower (250.0), 20);
    if (high.valid && mid.valid && low.valid)
    {
        row.highRatio = high.seconds / mid.seconds;
        row.lowRatio = low.seconds / mid.seconds;
        row.hasRatios = true;
    }
}

void setDecay (Row& row, const DecayFit& fit)
{
    if (!fit.valid)
        return;
    row.decay = fit.seconds;
    row.fitName = "T" + std::to_string (fit.rangeDb);
}

size_t findOnset (const DecodedFile& file, double peak)
{
    const double threshold = peak * decibelsToGain (-60.0);
    for (size_t n = 0; n < file.samples[0].size(); ++n)
        if (std::abs (file.samples[0][n]) >= threshold || std::abs (file.samples[1][n]) >= threshold)
            return n;
    return 0;
}

/** Reverse body from onset over `body` samples: where its energy sits, and how hard it stops. */
void measureReverseBody (const std::vector<double>& power, size_t onset, size_t body, Report& report,
                         Row& row)
{
    double weighted = 0.0, total = 0.0;
    for (size_t n = onset; n < std::min (onset + body, power.size()); ++n)
    {
        weighted += power[n] * static_cast<double> (n - onset);
        total += power[n];
    }
    const double centroid = total > 0.0 ? weighted / total / static_cast<double> (body) : 0.0;
    const size_t end = onset + body, window = 20 * kMillisecond;
    const double stopDb =
        toDb (meanPower (power, end - window, end)) - toDb (meanPower (power, end, end + window));

    row.notes += format ("centroid %.2f of body, stop %.0f dB", centroid, stopDb);
    report.require (centroid > 0.5,
                    format ("reverse energy centroid %.2f of the body, must be in the later half", centroid));
    report.require (stopDb >= 20.0,
                    format ("reverse stop only %.1f dB in the 20 ms after the body (need 20)", stopDb));
}

Row analyse (const corvane::ProgramInfo& program, const DecodedFile& file, double peak, Report& report)
{
    Row row;
    const auto power = powerOf (file);
    const size_t length = power.size();
    const size_t onset = findOnset (file, peak);
    const double label = labelSeconds (program.decayLabel);
    const auto* recipe = findRecipe (program.number);

    switch (program.category)
    {
        case corvane::reverbCategory:
        {
            const auto fit = fitDecay (power, 0, floorPower(), 30);
            setDecay (row, fit);
            report.require (
                fit.valid && std::abs (fit.seconds / label - 1.0) <= 0.15,
                format ("decay %.3f s against the %.2f s label (allowed 15 %%)", fit.seconds, label));

            measureBandRatios (file, 0, row);
            const std::string name = program.name;
            const double high = row.highRatio, low = row.lowRatio;
            report.require (row.hasRatios, "band decay times could not be measured");
            if (name.find ("Bright") != std::string::npos)
                report.require (high >= 0.75, format ("Bright 4k/1k decay ratio %.2f, need >= 0.75", high));
            else if (name.find ("Dark") != std::string::npos)
                report.require (high <= 0.5, format ("Dark 4k/1k decay ratio %.2f, need <= 0.5", high));
            else if (name.find ("Warm") != std::string::npos)
                report.require (
                    high > 0.5 && high < 0.75 && low >= 1.15,
                    format ("Warm decay ratios 4k/1k %.2f (need 0.5-0.75), 250/1k %.2f (need >= 1.15)", high,
                            low));

            // The tail: everything after the first 5 dB of the energy has gone.
            const double total = sumPower (power, 0, length);
            double remaining = total;
            size_t tailStart = 0;
            while (tailStart < length && remaining > total * std::pow (10.0, -0.5))
                remaining -= power[tailStart++];
            const double rho = correlation (file, tailStart);
            row.notes = format ("tail rho %+.2f", rho);
            report.require (std::abs (rho) <= 0.3, format ("tail correlation %+.2f, need |rho| <= 0.3", rho));
            break;
        }

        case corvane::gateCategory:
        {
            const auto gate = static_cast<size_t> (label * kFs);
            const bool slow = std::strstr (program.name, "Slow") != nullptr;
            const double inside = sumPower (power, 0, onset + gate) / sumPower (power, 0, length);
            const double bodyDb = toDb (meanPower (power, onset, onset + gate));
            const double afterDb =
                toDb (meanPower (power, onset + gate + 30 * kMillisecond, onset + gate + 40 * kMillisecond));
            const double openingDb = toDb (meanPower (power, onset + gate * 4 / 10, onset + gate * 6 / 10)) -
                                     toDb (meanPower (power, onset, onset + gate / 10));

            row.notes = format ("%.0f%% in gate, %.0f dB down 30 ms after, swell %.0f dB", 100.0 * inside,
                                bodyDb - afterDb, openingDb);
            report.require (inside >= 0.8,
                            format ("only %.0f%% of the energy inside the gate (need 80%%)", 100.0 * inside));
            if (slow)
                report.require (openingDb >= 6.0,
                                format ("slow gate opens only %.1f dB (need a 6 dB swell)", openingDb));
            else
            {
                report.require (
                    bodyDb - afterDb >= 20.0,
                    format ("fast gate only %.1f dB down 30 ms after closing (need 20)", bodyDb - afterDb));
                report.require (openingDb <= 3.0,
                                format ("fast gate swells %.1f dB instead of opening at once", openingDb));
            }
            break;
        }

        case corvane::reverseCategory:
        {
            const bool regen = recipe != nullptr && recipe->shape == Shape::reverseRegen;
            const auto body = static_cast<size_t> ((regen ? recipe->bodyMs / 1000.0 : label) * kFs);
            measureReverseBody (power, onset, body, report, row);

            if (regen)
            {
                const auto period = static_cast<size_t> (recipe->spacingMs / 1000.0 * kFs);
                row.decay = repeatFade (power, onset, period, body, floorPower());
                row.fitName = "rep";
                report.require (std::abs (row.decay / label - 1.0) <= 0.2,
                                format ("repeats fade over %.2f s against the %.1f s label (allowed 20 %%)",
                                        row.decay, label));
            }
            break;
        }

        case corvane::bloomCategory:
        {
            // The decay is measured from the top of the swell, in 50 ms steps.
            const size_t block = 50 * kMillisecond;
            size_t loudest = onset;
            for (size_t begin = onset; begin + block < length; begin += block)
                if (meanPower (power, begin, begin + block) > meanPower (power, loudest, loudest + block))
                    loudest = begin;

            const auto fit = fitDecay (power, loudest, floorPower(), 30);
            setDecay (row, fit);
            measureBandRatios (file, loudest, row);
            const double swell = static_cast<double> (loudest - onset) / kFs;
            row.notes = format ("loudest %.2f s in", swell);
            report.require (
                fit.valid && std::abs (fit.seconds / label - 1.0) <= 0.15,
                format ("decay %.3f s against the %.1f s label (allowed 15 %%)", fit.seconds, label));
            report.require (swell >= 0.1, format ("bloom peaks %.2f s in, too soon for a swell", swell));
            break;
        }

        default:
        {
            if (recipe != nullptr && recipe->shape == Shape::regenDelay)
            {
                // Each repeat measured over one delay period, from just before it arrives.
                const auto period = static_cast<size_t> (recipe->bodyMs / 1000.0 * kFs);
                const size_t first = onset - std::min (onset, 10 * kMillisecond);
                row.decay = repeatFade (power, first, period, period, floorPower());
                row.fitName = "rep";
                const double high =
                    repeatFade (powerOf (file, 4000.0), first, period, period, floorPower (4000.0));
                const double mid =
                    repeatFade (powerOf (file, 1000.0), first, period, period, floorPower (1000.0));
                const double low =
                    repeatFade (powerOf (file, 250.0), first, period, period, floorPower (250.0));
                row.hasRatios = high > 0.0 && mid > 0.0 && low > 0.0;
                row.highRatio = row.hasRatios ? high / mid : 0.0;
                row.lowRatio = row.hasRatios ? low / mid : 0.0;

                report.require (std::abs (row.decay / label - 1.0) <= 0.2,
                                format ("repeats fade over %.2f s against the %.1f s label (allowed 20 %%)",
                                        row.decay, label));
                report.require (
                    row.hasRatios && row.highRatio < 0.8,
                    format ("repeats keep their highs: 4k/1k fade ratio %.2f (need < 0.8)", row.highRatio));
            }
            row.notes += format ("rho %+.2f", correlation (file, onset));
            break;
        }
    }
    return row;
}
} // namespace

int main (int argc, char** argv)
{
    bool check = false;
    std::filesystem::path folder;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--check") == 0)
            check = true;
        else
            folder = argv[i];
    }

    if (folder.empty())
    {
        std::fprintf (stderr, "usage: %s [--check] <folder of pNN.flac>\n", argv[0]);
        return 2;
    }

    std::vector<std::string> failures;
    WetLoudnessMeter meter;
    std::printf ("%3s %-17s %7s %2s %4s %5s %7s %7s %7s %6s %7s %3s %5s %6s  %s\n", "No", "Name", "Samples",
                 "Ch", "Bits", "Rate", "PeakdB", "EnergydB", "WetLU", "Sub20", "Decay", "Fit", "4k/1k",
                 "250/1k", "Notes");

    for (const auto& program : corvane::kPrograms)
    {
        const auto programIndex = static_cast<int> (&program - corvane::kPrograms.data());
        Report report;
        report.number = program.number;

        char name[32];
        std::snprintf (name, sizeof (name), "p%02d.flac", program.number);
        const auto file = decode (folder / name);

        const auto expected = static_cast<size_t> (corvane::storedLength (program));
        const size_t length = file.samples[0].size();
        report.require (file.error.empty(), std::string ("cannot be decoded: ") + file.error);
        report.require (length == expected && file.declaredLength == expected,
                        format ("length %.0f samples, expected %.0f", static_cast<double> (length),
                                static_cast<double> (expected)));
        report.require (file.channels == 2, format ("%.0f channels, expected 2", file.channels));
        report.require (file.bits == 16, format ("%.0f bits, expected 16", file.bits));
        report.require (file.rate == corvane::kStoredSampleRate,
                        format ("%.0f Hz, expected 48000", file.rate));

        if (!file.error.empty() || length < 100 * kMillisecond || file.samples[1].size() != length)
        {
            std::printf ("%3d %-17s unreadable\n", program.number, program.name);
            failures.insert (failures.end(), report.failures.begin(), report.failures.end());
            continue;
        }

        double peak = 0.0, energy = 0.0;
        for (const auto& channel : file.samples)
            for (double sample : channel)
            {
                peak = std::max (peak, std::abs (sample));
                energy += sample * sample;
            }

        const auto row = analyse (program, file, peak, report);
        const auto gain = static_cast<double> (program.gain);

        // Pink noise through the program at mix 100 %, against the input: within the window
        // around the common target, so no program jumps out when the user steps through them.
        const double loudness = builtLoudness (programIndex, folder / name, meter);
        report.require (std::abs (loudness - kWetLoudnessTargetDb) <= kWetLoudnessWindowDb,
                        format ("wet loudness %+.2f LU against the input, need %+.1f +- %.1f", loudness,
                                kWetLoudnessTargetDb, kWetLoudnessWindowDb));

        // What lies below 20 Hz plays no louder than the mid band, on either side: a response that
        // boosts it multiplies any offset or rumble in a track.
        const double subsonic = std::max (subsonicGainDb (file.samples[0]), subsonicGainDb (file.samples[1]));
        report.require (subsonic <= 0.0,
                        format ("gain below 20 Hz %+.1f dB against 100 Hz-5 kHz (need <= 0)", subsonic));

        std::printf ("%3d %-17s %7zu %2u %4u %5u %7.2f %8.2f %+7.2f %+6.1f %7s %3s %5s %6s  %s\n",
                     program.number, program.name, length, file.channels, file.bits, file.rate,
                     20.0 * std::log10 (peak), toDb (energy * gain * gain), loudness, subsonic,
                     row.decay > 0.0 ? format ("%.3f", row.decay).c_str() : "-", row.fitName.c_str(),
                     row.hasRatios ? format ("%.2f", row.highRatio).c_str() : "-",
                     row.hasRatios ? format ("%.2f", row.lowRatio).c_str() : "-", row.notes.c_str());

        failures.insert (failures.end(), report.failures.begin(), report.failures.end());
    }

    if (!check)
        return 0;

    for (const auto& failure : failures)
        std::printf ("FAIL %s\n", failure.c_str());
    std::printf (failures.empty() ? "all %d responses meet their targets\n"
                                  : "%d programs checked, failures above\n",
                 corvane::kProgramCount);
    return failures.empty() ? 0 : 1;
}

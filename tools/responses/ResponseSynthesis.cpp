#include "ResponseSynthesis.h"

#include "ResponseDsp.h"
#include "SubsonicGain.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace corvane::responses
{

namespace
{
double bandEdgeBelow (int band)
{
    return bandCentre (band) * std::pow (2.0, -1.0 / 6.0);
}

struct FieldLayer
{
    BandArray gain {};   // amplitude of each band at the layer's first sample
    BandArray growth {}; // per-sample factor: below one decays, above one rises
};

/** Raised-sine ramp from 0 to 1 over x in [0, 1]; no corner at either end, so no click. */
double riseCurve (double x)
{
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    const double s = std::sin (0.5 * kPi * x);
    return s * s;
}

/** Straight lines between (frequency, value) points on log-log axes, flat beyond the ends. */
template <size_t count>
double logLogCurve (const std::array<std::pair<double, double>, count>& points, double frequency)
{
    if (frequency <= points.front().first)
        return points.front().second;

    for (size_t i = 1; i < count; ++i)
    {
        if (frequency <= points[i].first)
        {
            const double x =
                std::log (frequency / points[i - 1].first) / std::log (points[i].first / points[i - 1].first);
            return std::exp ((1.0 - x) * std::log (points[i - 1].second) + x * std::log (points[i].second));
        }
    }
    return points.back().second;
}

/** Decay time per band. The lows take lowRatio up to 250 Hz, 500 Hz to 1.4 kHz is the mid, the
    whole 4 kHz octave (2.8 to 5.7 kHz) takes highRatio, and air absorption shortens the top
    further, as it does in a real hall.
*/
BandArray decayTimes (double rt60, double lowRatio, double highRatio)
{
    const double low = lowRatio > 0.0 ? lowRatio : 1.0;
    const double high = highRatio > 0.0 ? highRatio : 1.0;
    const std::array<std::pair<double, double>, 6> curve { { { 250.0, low },
                                                             { 500.0, 1.0 },
                                                             { 1414.0, 1.0 },
                                                             { 2828.0, high },
                                                             { 5657.0, high },
                                                             { 16000.0, 0.75 * high } } };
    BandArray times {};
    for (int b = 0; b < kBandCount; ++b)
        times[b] = std::max (0.02, rt60 * logLogCurve (curve, bandCentre (b)));
    return times;
}

BandArray decayPerSample (const BandArray& times)
{
    BandArray factors {};
    for (int b = 0; b < kBandCount; ++b)
        factors[b] = std::exp (-kDecayNepers / (times[b] * kSampleRate));
    return factors;
}

/** Starting amplitude of each band, normalised to unit total power. Equal energy per band (pink)
    through the mids, 3 dB less below 200 Hz and falling from there so the long lows of a warm
    room bloom without booming, a gentle roll-off above 4 kHz, then the program's own low-pass:
    that is what makes a Dark program start dull before its highs die away.
*/
BandArray startingLevels (double brightnessHz)
{
    BandArray levels {};
    double power = 0.0;
    for (int b = 0; b < kBandCount; ++b)
    {
        const double f = bandCentre (b);
        double tiltDb = 0.0;
        if (f < 200.0)
            tiltDb = -3.0 - 3.0 * std::log2 (200.0 / f);
        else if (f > 4000.0)
            tiltDb = -2.5 * std::log2 (f / 4000.0);

        const double ratio = f / brightnessHz;
        levels[b] = decibelsToGain (tiltDb) / std::sqrt (1.0 + ratio * ratio * ratio * ratio);
        power += levels[b] * levels[b];
    }

    for (auto& level : levels)
        level /= std::sqrt (power);
    return levels;
}

FieldLayer decayingLayer (const BandArray& levels, const BandArray& times, double gain)
{
    FieldLayer layer { levels, decayPerSample (times) };
    for (auto& g : layer.gain)
        g *= gain;
    return layer;
}

using ChannelGains = std::array<double, 2>;
constexpr ChannelGains bothSides { 1.0, 1.0 };

/** Adds the diffuse field from start to end (exclusive) to both channels, shaped per sample by
    envelopeAt (n). Each band reads the bank at a fresh random offset.
*/
template <typename Envelope>
void addField (StereoResponse& response, const NoiseBank& bank, Random& random, int start, int end,
               const FieldLayer& layer, ChannelGains channelGains, Envelope&& envelopeAt)
{
    end = std::min (end, static_cast<int> (response.channels[0].size()));
    if (start >= end)
        return;

    std::vector<double> envelope (static_cast<size_t> (end - start));
    for (int n = start; n < end; ++n)
        envelope[static_cast<size_t> (n - start)] = envelopeAt (n);

    for (int b = 0; b < kBandCount; ++b)
    {
        // Drawn even for a silent band, so the other bands keep their noise.
        const uint32_t offset = random.next();
        if (layer.gain[b] < 1.0e-9)
            continue;

        for (size_t c = 0; c < 2; ++c)
        {
            if (channelGains[c] == 0.0)
                continue;

            const float* noise = bank.stream (b, c);
            auto* out = response.channels[c].data() + start;
            const uint32_t first = offset + static_cast<uint32_t> (start);
            const double growth = layer.growth[b];
            double gain = layer.gain[b] * channelGains[c];

            for (size_t i = 0; i < envelope.size(); ++i)
            {
                out[i] += envelope[i] * gain * noise[(first + static_cast<uint32_t> (i)) & NoiseBank::mask];
                gain *= growth;
            }
        }
    }
}

void addImpulse (std::vector<double>& out, double position, double amplitude)
{
    const auto index = static_cast<size_t> (position);
    if (position < 0.0 || index + 1 >= out.size())
        return;

    const double fraction = position - static_cast<double> (index);
    out[index] += amplitude * (1.0 - fraction);
    out[index + 1] += amplitude * fraction;
}

/** A reflection as a diffuser leaves it: the arrival and two quieter copies within about 1.4 ms,
    which softens the tick of a bare impulse without blurring where it lands.
*/
void addCluster (std::vector<double>& out, double position, double amplitude, Random& random)
{
    const double millisecond = kSampleRate / 1000.0;
    addImpulse (out, position, amplitude);
    addImpulse (out, position + random.between (0.15, 0.6) * millisecond,
                amplitude * random.between (-0.45, 0.45));
    addImpulse (out, position + random.between (0.6, 1.4) * millisecond,
                amplitude * random.between (-0.3, 0.3));
}

/** One low-passed tap (an echo), rendered locally so its filter costs nothing elsewhere. */
void addTap (std::vector<double>& out, double position, double amplitude, double brightnessHz, Random& random)
{
    constexpr int tapLength = 1024;
    const auto start = static_cast<int> (position);
    std::vector<double> tap (tapLength, 0.0);
    addCluster (tap, 2.0 + position - start, amplitude, random);

    FilterChain tone;
    tone.addLowPass (brightnessHz, 2);
    for (int i = 0; i < tapLength; ++i)
    {
        const int n = start - 2 + i;
        const double value = tone.process (tap[static_cast<size_t> (i)]);
        if (n >= 0 && n < static_cast<int> (out.size()))
            out[static_cast<size_t> (n)] += value;
    }
}

/** Sparse early reflections from `first` over `span` samples, fading 10 dB across the span,
    with random polarity and spacing jittered around the mean so no flutter builds up.
*/
void addReflections (std::vector<double>& out, Random& random, int first, double spacing, double span,
                     double level, double brightnessHz)
{
    std::vector<double> pattern (out.size(), 0.0);
    const double end = first + span;

    for (double position = first + random.between (0.0, 0.35) * spacing; position < end;
         position += spacing * random.between (0.55, 1.45))
    {
        const double progress = (position - first) / span;
        const double amplitude = level * decibelsToGain (-10.0 * progress) * random.between (0.55, 1.0);
        addCluster (pattern, position, amplitude * random.sign(), random);
    }

    FilterChain tone;
    tone.addLowPass (brightnessHz, 2);
    const auto last = std::min (out.size(), static_cast<size_t> (end) + 4800);
    for (size_t n = static_cast<size_t> (first); n < last; ++n)
        out[n] += tone.process (pattern[n]);
}

/** A room run backwards over `length` samples: every band rises at the rate it would have decayed,
    so the highs arrive late, and the swell ends in a `release`-sample fade to nothing.
*/
void addReverseSwell (StereoResponse& response, const NoiseBank& bank, Random& random, int start, int length,
                      const BandArray& levels, const BandArray& times, int release, ChannelGains gains)
{
    FieldLayer layer;
    for (int b = 0; b < kBandCount; ++b)
    {
        layer.gain[b] = levels[b] * std::exp (-kDecayNepers * (length / kSampleRate) / times[b]);
        layer.growth[b] = std::exp (kDecayNepers / (times[b] * kSampleRate));
    }

    const double onset = 48.0;
    addField (response, bank, random, start, start + length, layer, gains,
              [=] (int n)
              {
                  const int position = n - start;
                  return riseCurve (position / onset) * riseCurve ((length - position) / double (release));
              });
}

/** Schroeder all-passes in series: the magnitude response stays exactly flat, while an impulse
    is spread over some milliseconds of dense, decaying echoes. It puts the energy of a click into
    many smaller samples, so a response built on one can be loud without a tall peak. Each side
    takes its own delays, `spread` times the left's.
*/
void diffuse (std::vector<double>& samples, double spread)
{
    constexpr double gain = 0.6;
    for (const double delayMs : { 0.53, 0.91, 1.47, 2.33 })
    {
        const auto delay = static_cast<size_t> (millisecondsToSamples (delayMs * spread));
        std::vector<double> line (delay, 0.0);
        size_t index = 0;
        for (double& sample : samples)
        {
            const double stored = line[index];
            const double w = sample + gain * stored;
            sample = stored - gain * w;
            line[index] = w;
            index = (index + 1) % delay;
        }
    }
}

void addReflections (StereoResponse& response, Random& random, const ResponseRecipe& recipe, int first,
                     double brightnessHz)
{
    const double millisecond = kSampleRate / 1000.0;
    for (auto& channel : response.channels)
        addReflections (channel, random, first, recipe.spacingMs * millisecond, recipe.spanMs * millisecond,
                        decibelsToGain (recipe.reflectionDb), brightnessHz);
}

//==============================================================================
struct Setup
{
    int length, start;
    BandArray levels, times;

    Setup (const StereoResponse& response, const ResponseRecipe& recipe)
        : length (static_cast<int> (response.channels[0].size()))
        , start (millisecondsToSamples (recipe.preGapMs))
        , levels (startingLevels (recipe.brightnessHz))
        , times (decayTimes (recipe.rt60, recipe.lowRatio, recipe.highRatio))
    {
    }
};

void renderRoom (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                 Random& random)
{
    const Setup setup (response, recipe);
    const int fieldStart = setup.start + millisecondsToSamples (0.15 * recipe.spanMs);
    const double buildUp = std::max (8, millisecondsToSamples (recipe.buildUpMs));

    // The decay is referenced to the first reflection; the field fades in over the build-up
    // while the reflections are still arriving, the way density grows in a real room.
    addField (response, bank, random, setup.start, setup.length,
              decayingLayer (setup.levels, setup.times, 1.0), bothSides,
              [=] (int n) { return riseCurve ((n - fieldStart) / buildUp); });
    addReflections (response, random, recipe, setup.start,
                    std::min (1.3 * recipe.brightnessHz, recipe.bandwidthHz));
}

void renderGate (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                 Random& random)
{
    const Setup setup (response, recipe);
    const int start = setup.start;
    const double attack = std::max (48, millisecondsToSamples (recipe.attackMs));
    const double release = std::max (48, millisecondsToSamples (recipe.releaseMs));
    // The close is centred on the gate time, so a slow release spills a little past it.
    const double closeStart = millisecondsToSamples (recipe.bodyMs) - 0.5 * release;
    const double residueDb = recipe.residueDb;

    // Closing along a raised cosine in decibels rather than in amplitude sounds like a gate
    // with a proper release instead of a fade; what is left is the room at the residue level.
    addField (response, bank, random, start, setup.length, decayingLayer (setup.levels, setup.times, 1.0),
              bothSides,
              [=] (int n)
              {
                  const double position = n - start;
                  double gain = riseCurve (position / attack);
                  if (position > closeStart)
                  {
                      const double x = std::min (1.0, (position - closeStart) / release);
                      gain *= decibelsToGain (residueDb * (0.5 - 0.5 * std::cos (kPi * x)));
                  }
                  return gain;
              });

    if (recipe.reflectionDb > -100.0)
        addReflections (response, random, recipe, start,
                        std::min (1.2 * recipe.brightnessHz, recipe.bandwidthHz));
}

void renderReverse (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                    Random& random)
{
    const Setup setup (response, recipe);
    const int end = setup.start + millisecondsToSamples (recipe.bodyMs);
    const int release = std::max (8, millisecondsToSamples (recipe.releaseMs));

    addReverseSwell (response, bank, random, setup.start, end - setup.start, setup.levels, setup.times,
                     release, bothSides);

    // A faint remainder after the stop keeps the silence from sounding switched off.
    addField (response, bank, random, end, setup.length,
              decayingLayer (setup.levels, setup.times, decibelsToGain (recipe.residueDb)), bothSides,
              [=] (int n) { return riseCurve ((n - end) / 48.0); });
}

void renderReverseRegen (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                         Random& random)
{
    const Setup setup (response, recipe);
    const int period = millisecondsToSamples (recipe.spacingMs);
    const int swell = millisecondsToSamples (recipe.bodyMs);
    const int release = std::max (8, millisecondsToSamples (recipe.releaseMs));
    // Inside each swell the room runs backwards like the plain reverses; the repeats then lose
    // 60 dB over rt60 and a little more top end on every trip round the loop.
    const auto times = decayTimes (1.7 * recipe.bodyMs / 1000.0, recipe.lowRatio, recipe.highRatio);
    const double lossPerRepeatDb = 60.0 * (recipe.spacingMs / 1000.0) / recipe.rt60;

    for (int repeat = 0; setup.start + repeat * period < setup.length; ++repeat)
    {
        const auto levels = startingLevels (std::max (1500.0, recipe.brightnessHz * std::pow (0.8, repeat)));
        const double gain = decibelsToGain (-lossPerRepeatDb * repeat);
        addReverseSwell (response, bank, random, setup.start + repeat * period, swell, levels, times, release,
                         { gain, gain });
    }
}

void renderBloom (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                  Random& random)
{
    const Setup setup (response, recipe);
    const int start = setup.start;
    const double attack = millisecondsToSamples (recipe.attackMs);
    const auto layer = decayingLayer (setup.levels, setup.times, 1.0);

    // The body swells in before the top does, so the sound opens up as it blooms.
    FieldLayer body = layer, top = layer;
    for (int b = 0; b < kBandCount; ++b)
        (bandCentre (b) < 1500.0 ? top : body).gain[b] = 0.0;

    addField (response, bank, random, start, setup.length, body, bothSides,
              [=] (int n) { return riseCurve ((n - start) / (0.75 * attack)); });
    addField (response, bank, random, start, setup.length, top, bothSides,
              [=] (int n) { return riseCurve ((n - start) / (1.3 * attack)); });
}

//==============================================================================
/** Equal-power pan, -1 left to +1 right. */
ChannelGains panGains (double pan)
{
    const double angle = (pan + 1.0) * 0.25 * kPi;
    return { std::cos (angle), std::sin (angle) };
}

void addTap (StereoResponse& response, double position, double amplitude, ChannelGains gains,
             double brightnessHz, Random& random)
{
    for (size_t c = 0; c < 2; ++c)
        addTap (response.channels[c], position, amplitude * gains[c], brightnessHz, random);
}

void renderTwoTapAmbient (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                          Random& random)
{
    const Setup setup (response, recipe);
    const int start = setup.start;
    const double buildUp = std::max (8, millisecondsToSamples (recipe.buildUpMs));
    const double tapTime = recipe.spacingMs * kSampleRate / 1000.0;

    addField (response, bank, random, start, setup.length, decayingLayer (setup.levels, setup.times, 1.0),
              bothSides, [=] (int n) { return riseCurve ((n - start) / buildUp); });

    // The first echo leans left, the second right, each carrying its own ambience the same way.
    for (int i = 0; i < 2; ++i)
    {
        const double position = start + (i + 1) * tapTime;
        const auto pan = panGains (i == 0 ? -0.55 : 0.55);
        addTap (response, position, decibelsToGain (recipe.reflectionDb - 2.0 * i), pan,
                recipe.brightnessHz * (i == 0 ? 1.2 : 1.0), random);

        const int echoStart = static_cast<int> (position);
        addField (response, bank, random, echoStart, setup.length,
                  decayingLayer (setup.levels, setup.times, decibelsToGain (recipe.residueDb)),
                  { 0.4 + pan[0], 0.4 + pan[1] },
                  [=] (int n) { return riseCurve ((n - echoStart) / (0.5 * buildUp)); });
    }
}

void renderPanningTaps (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                        Random& random)
{
    const Setup setup (response, recipe);
    const double buildUp = std::max (8, millisecondsToSamples (recipe.buildUpMs));
    const double period = recipe.spacingMs * kSampleRate / 1000.0;

    for (int i = 0; i < 3; ++i)
    {
        const double position = setup.start + (i + 1) * period;
        const auto pan = panGains (-0.9 + 0.9 * i);
        const int tapStart = static_cast<int> (position);
        addTap (response, position, decibelsToGain (recipe.reflectionDb - 2.5 * i), pan,
                recipe.brightnessHz * std::pow (0.85, i), random);
        addField (response, bank, random, tapStart, setup.length,
                  decayingLayer (setup.levels, setup.times, decibelsToGain (-2.5 * i)),
                  { 0.3 + pan[0], 0.3 + pan[1] },
                  [=] (int n) { return riseCurve ((n - tapStart) / buildUp); });
    }
}

void renderMultitap (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                     Random& random, bool growing)
{
    const Setup setup (response, recipe);
    const int start = setup.start;
    const double buildUp = std::max (8, millisecondsToSamples (recipe.buildUpMs));
    const double spacing = recipe.spacingMs * kSampleRate / 1000.0;
    const int span = millisecondsToSamples (recipe.spanMs);
    const int count = static_cast<int> (std::lround (recipe.spanMs / recipe.spacingMs));

    for (int i = 0; i < count; ++i)
    {
        const double progress = i / double (count - 1);
        const double position = start + (i + 0.5 + random.between (-0.3, 0.3)) * spacing;
        // Forwards the cluster dies away and dulls; reversed it climbs 28 dB and brightens.
        const double levelDb = growing ? -28.0 * (1.0 - progress) : -15.0 * progress;
        const double brightness = recipe.brightnessHz * std::pow (0.94, growing ? count - 1 - i : i);
        const auto pan = panGains ((i % 2 == 0 ? -1.0 : 1.0) * random.between (0.3, 0.9));
        addTap (response, position,
                decibelsToGain (recipe.reflectionDb + levelDb) * random.between (0.85, 1.0), pan, brightness,
                random);
    }

    if (growing)
    {
        // The ambience under the taps rises with them, stops with them, and leaves a trace.
        const int end = start + span;
        addReverseSwell (response, bank, random, start, span, setup.levels,
                         decayTimes (1.7 * recipe.spanMs / 1000.0, 1.0, recipe.highRatio),
                         millisecondsToSamples (1.5), bothSides);
        addField (response, bank, random, end, setup.length,
                  decayingLayer (setup.levels, setup.times, decibelsToGain (recipe.residueDb)), bothSides,
                  [=] (int n) { return riseCurve ((n - end) / 48.0); });
    }
    else
    {
        addField (response, bank, random, start, setup.length, decayingLayer (setup.levels, setup.times, 1.0),
                  bothSides, [=] (int n) { return riseCurve ((n - start) / buildUp); });
    }
}

void renderFrozenFlange (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                         Random& random)
{
    const Setup setup (response, recipe);
    const int start = setup.start;

    // A click with a few milliseconds of noise behind it: every trip round the comb repeats the
    // whole burst, which is what makes the comb dense rather than a ticking pulse train.
    StereoResponse excitation;
    for (auto& channel : excitation.channels)
        channel.assign (response.channels[0].size(), 0.0);
    addTap (excitation, start, 1.0, bothSides, recipe.brightnessHz, random);
    addField (excitation, bank, random, start, start + millisecondsToSamples (10.0),
              decayingLayer (setup.levels, decayTimes (0.02, 1.0, 1.0), decibelsToGain (recipe.reflectionDb)),
              bothSides, [=] (int n) { return riseCurve ((n - start) / 24.0); });

    for (size_t c = 0; c < 2; ++c)
    {
        auto& channel = response.channels[c];
        // The sides are tuned apart so the comb's peaks interleave instead of stacking up.
        const double periodMs = recipe.spacingMs * (c == 0 ? 1.0 : 1.12);
        const auto period = static_cast<size_t> (millisecondsToSamples (periodMs));
        const double feedback = std::exp (-kDecayNepers * (periodMs / 1000.0) / recipe.rt60);

        Biquad loopTone = makeLowPass (recipe.brightnessHz, 0.7071067811865476);
        for (size_t n = 0; n < channel.size(); ++n)
            channel[n] += excitation.channels[c][n] +
                          feedback * loopTone.process (n >= period ? channel[n - period] : 0.0);
    }
}

void renderStereoWide (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                       Random& random)
{
    const Setup setup (response, recipe);
    const int start = setup.start;

    // Mid is a tap and side a short burst of noise, so the sides decorrelate while the mono sum
    // stays the tap alone: wide without any comb filtering in mono. The tap is diffused, flat in
    // magnitude, so its energy is not all in one sample.
    std::vector<double> mid (static_cast<size_t> (setup.length), 0.0);
    addImpulse (mid, start, 1.0);
    diffuse (mid, 1.0);
    diffuse (mid, 2.7);
    FilterChain tone;
    tone.addLowPass (recipe.bandwidthHz, 2);
    tone.processInPlace (mid);

    StereoResponse side;
    for (auto& channel : side.channels)
        channel.assign (mid.size(), 0.0);
    addField (side, bank, random, start, setup.length, decayingLayer (setup.levels, setup.times, 1.0),
              { 1.0, 0.0 }, [=] (int n) { return riseCurve ((n - start) / 24.0); });

    double midEnergy = 0.0, sideEnergy = 0.0;
    for (size_t n = 0; n < mid.size(); ++n)
    {
        midEnergy += mid[n] * mid[n];
        sideEnergy += side.channels[0][n] * side.channels[0][n];
    }

    // reflectionDb is the tap's energy over the side's.
    const double sideGain = std::sqrt (midEnergy / sideEnergy * decibelsToGain (-2.0 * recipe.reflectionDb));
    for (size_t n = 0; n < mid.size(); ++n)
    {
        response.channels[0][n] = mid[n] + sideGain * side.channels[0][n];
        response.channels[1][n] = mid[n] - sideGain * side.channels[0][n];
    }
}

void renderRegenDelay (StereoResponse& response, const ResponseRecipe& recipe, const NoiseBank& bank,
                       Random& random)
{
    const Setup setup (response, recipe);
    const int length = setup.length;
    const int delay = millisecondsToSamples (recipe.bodyMs);

    struct Loop
    {
        FilterChain tone;
        std::vector<double> diffuser;
        size_t diffuserIndex = 0;
    };

    std::array<Loop, 2> loops;
    for (size_t c = 0; c < 2; ++c)
    {
        loops[c].tone.addLowPass (recipe.brightnessHz, 2);
        loops[c].tone.addHighPass (120.0, 2);
        loops[c].diffuser.assign (
            static_cast<size_t> (millisecondsToSamples (recipe.spacingMs * (c == 0 ? 1.0 : 1.13))), 0.0);
    }

    // The loop loses 60 dB over rt60 in the mids; the tone filter's own loss at 1 kHz is made up
    // so only the highs (and the deep lows) fall faster.
    const double loopGain = std::exp (-kDecayNepers * (recipe.bodyMs / 1000.0) / recipe.rt60) /
                            loops[0].tone.magnitudeAt (1000.0);
    constexpr double diffusion = 0.5;
    // Orthogonal cross-feed, mostly crossing, so the repeats bounce from side to side.
    const double straight = 0.5, across = 0.8660254037844386;

    // The first echo, mostly on the left: a tap with a few milliseconds of its own diffusion,
    // so the repeats sound like a room's echo rather than a click.
    StereoResponse input;
    for (auto& channel : input.channels)
        channel.assign (static_cast<size_t> (length), 0.0);
    const int first = setup.start + delay;
    const ChannelGains echoPan { 1.0, 0.25 };
    addTap (input, first, 1.0, echoPan, recipe.bandwidthHz, random);
    addField (input, bank, random, first, first + millisecondsToSamples (40.0),
              decayingLayer (startingLevels (recipe.bandwidthHz), decayTimes (0.03, 1.0, 1.0),
                             decibelsToGain (recipe.reflectionDb)),
              echoPan, [=] (int n) { return riseCurve ((n - first) / 24.0); });
    // The echo leaves the diffuser already smeared over a few milliseconds, the way the repeats
    // after it come out of the loop, instead of as a click towering over everything after it.
    diffuse (input.channels[0], 1.0);
    diffuse (input.channels[1], 1.13);

    for (size_t n = 0; n < static_cast<size_t> (length); ++n)
    {
        const auto d = static_cast<size_t> (delay);
        const double fedLeft = n >= d ? response.channels[0][n - d] : 0.0;
        const double fedRight = n >= d ? response.channels[1][n - d] : 0.0;
        const std::array<double, 2> mixed { straight * fedLeft + across * fedRight,
                                            across * fedLeft - straight * fedRight };

        for (size_t c = 0; c < 2; ++c)
        {
            auto& loop = loops[c];
            // Schroeder all-pass: smears each repeat a little more than the one before.
            auto& stored = loop.diffuser[loop.diffuserIndex];
            const double w = loop.tone.process (mixed[c]) + diffusion * stored;
            const double diffused = stored - diffusion * w;
            stored = w;
            loop.diffuserIndex = (loop.diffuserIndex + 1) % loop.diffuser.size();

            response.channels[c][n] = input.channels[c][n] + loopGain * diffused;
        }
    }
}

double largerSubsonicGainDb (const StereoResponse& response)
{
    return std::max (subsonicGainDb (response.channels[0]), subsonicGainDb (response.channels[1]));
}

/** The output coupling. The units these programs recall were AC-coupled, and a response that
    plays what lies below 20 Hz louder than its mid band (a comb or a loop that passes DC, a burst
    of low noise cut off long before its bands could settle) would multiply any offset or rumble
    in a track and thump on program changes. Such a response goes through a 4th-order Butterworth
    high-pass at the lowest whole-hertz cutoff that puts it 3 dB under its mid band, at most 25 Hz,
    which keeps everything from 40 Hz up within 0.1 dB. The others pass untouched: a high-pass
    would ring on after a reverse or a gate has shut.
*/
void couple (StereoResponse& response)
{
    constexpr double targetDb = -3.0, highestCutoffHz = 25.0;
    if (largerSubsonicGainDb (response) <= 0.0)
        return;

    StereoResponse coupled;
    for (double cutoff = 1.0; cutoff <= highestCutoffHz; cutoff += 1.0)
    {
        coupled = response;
        coupled.couplingHz = cutoff;
        for (auto& channel : coupled.channels)
        {
            FilterChain highPass;
            highPass.addHighPass (cutoff, 4);
            highPass.processInPlace (channel);
        }
        if (largerSubsonicGainDb (coupled) <= targetDb)
            break;
    }
    response = std::move (coupled);
}

void finish (StereoResponse& response, const ResponseRecipe& recipe)
{
    // The converter bandwidth of the unit.
    for (auto& channel : response.channels)
    {
        FilterChain output;
        output.addLowPass (recipe.bandwidthHz, 2);
        output.processInPlace (channel);
    }

    couple (response);

    // Every response ends on a short raised-cosine fade that reaches zero on the last sample.
    for (auto& channel : response.channels)
    {
        const size_t length = channel.size();
        const size_t fade = std::min (static_cast<size_t> (millisecondsToSamples (20.0)), length / 8);
        for (size_t i = 0; i < fade; ++i)
            channel[length - fade + i] *= 1.0 - riseCurve ((i + 1) / double (fade));
        channel[length - 1] = 0.0;
    }
}
} // namespace

//==============================================================================
double bandCentre (int band)
{
    return 1000.0 * std::pow (2.0, (band - 13) / 3.0);
}

NoiseBank::NoiseBank()
{
    // Each band is shaped in the frequency domain: flat inside its third of an octave, crossing to its
    // neighbours along sine/cosine ramps 1/12 octave either side of each edge, which keeps the summed
    // power flat and lets nothing leak further. An IIR band-pass would leak a slow band's decay into
    // its faster neighbours and blur the decay curve. Random spectra on the positive and negative
    // frequencies give, through one complex transform, two independent real streams: left and right.
    constexpr double halfTransition = 1.0 / 12.0;
    const double binHz = kSampleRate / length;

    auto* spectrum = fftw_alloc_complex (length);
    const auto plan =
        fftw_plan_dft_1d (static_cast<int> (length), spectrum, spectrum, FFTW_BACKWARD, FFTW_ESTIMATE);
    Random random (0x9e3779b97f4a7c15ULL, 0x632be59bd9b4e019ULL);

    for (int b = 0; b < kBandCount; ++b)
    {
        const double lowEdge = bandEdgeBelow (b);
        const double highEdge = bandEdgeBelow (b + 1);

        const auto weightAt = [=] (double frequency)
        {
            const auto ramp = [] (double octavesPastEdge)
            {
                const double x = std::clamp (octavesPastEdge / halfTransition, -1.0, 1.0);
                return std::sin (0.25 * kPi * (1.0 + x));
            };
            return ramp (std::log2 (frequency / lowEdge)) * ramp (std::log2 (highEdge / frequency));
        };

        std::memset (spectrum, 0, sizeof (fftw_complex) * length);
        const auto firstBin = static_cast<uint32_t> (lowEdge * std::exp2 (-halfTransition) / binHz);
        const auto lastBin =
            std::min (length / 2, static_cast<uint32_t> (highEdge * std::exp2 (halfTransition) / binHz) + 1);

        for (uint32_t k = std::max (1u, firstBin); k <= lastBin; ++k)
        {
            const double weight = weightAt (k * binHz);
            for (uint32_t bin : { k, length - k })
            {
                // Box-Muller: a complex Gaussian value for this bin.
                const double radius = weight * std::sqrt (-2.0 * std::log (1.0 - random.uniform()));
                const double angle = 2.0 * kPi * random.uniform();
                spectrum[bin][0] = radius * std::cos (angle);
                spectrum[bin][1] = radius * std::sin (angle);
                if (k == length / 2)
                    break;
            }
        }

        fftw_execute (plan);

        for (size_t c = 0; c < 2; ++c)
        {
            double power = 0.0;
            for (uint32_t i = 0; i < length; ++i)
                power += spectrum[i][c] * spectrum[i][c];

            const double scale = 1.0 / std::sqrt (power / length);
            auto& stream = streams[static_cast<size_t> (b)][c];
            stream.resize (length);
            for (uint32_t i = 0; i < length; ++i)
                stream[i] = static_cast<float> (spectrum[i][c] * scale);
        }
    }

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
}

StereoResponse synthesiseResponse (const ResponseRecipe& recipe, int lengthInSamples, const NoiseBank& bank)
{
    StereoResponse response;
    for (auto& channel : response.channels)
        channel.assign (static_cast<size_t> (lengthInSamples), 0.0);

    Random random (0x2545f4914f6cdd1dULL * static_cast<uint64_t> (recipe.number), 0x14057b7ef767814fULL);

    switch (recipe.shape)
    {
        case Shape::room:
            renderRoom (response, recipe, bank, random);
            break;
        case Shape::gate:
            renderGate (response, recipe, bank, random);
            break;
        case Shape::reverse:
            renderReverse (response, recipe, bank, random);
            break;
        case Shape::reverseRegen:
            renderReverseRegen (response, recipe, bank, random);
            break;
        case Shape::bloom:
            renderBloom (response, recipe, bank, random);
            break;
        case Shape::twoTapAmbient:
            renderTwoTapAmbient (response, recipe, bank, random);
            break;
        case Shape::panningTaps:
            renderPanningTaps (response, recipe, bank, random);
            break;
        case Shape::multitap:
            renderMultitap (response, recipe, bank, random, false);
            break;
        case Shape::multitapReverse:
            renderMultitap (response, recipe, bank, random, true);
            break;
        case Shape::frozenFlange:
            renderFrozenFlange (response, recipe, bank, random);
            break;
        case Shape::stereoWide:
            renderStereoWide (response, recipe, bank, random);
            break;
        case Shape::regenDelay:
            renderRegenDelay (response, recipe, bank, random);
            break;
    }

    finish (response, recipe);
    return response;
}

} // namespace corvane::responses

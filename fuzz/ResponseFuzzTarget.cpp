// The user-response readers against any bytes: a file dropped on the editor (WAV, AIFF or FLAC,
// damaged or lying about itself) and a stored form out of a song. Whatever the bytes, a response
// that comes out has one, two or four channels, 1 sample to 20 s at 8 to 384 kHz, finite samples on
// the 24-bit grid and a finite positive gain, and its stored form restores to the very same samples;
// what does not come out says why.
//
// Each reading may ask whether to stop a limited number of times, and is told to stop after that:
// a response of many seconds takes seconds to measure under the sanitizers, and what it exercises
// beyond a short one's work is its length and the long measuring (which the engine's tests check).
// The stops themselves are under test too: a stopped reading gives neither a response nor an error.
//
// Built as a libFuzzer target by scripts/fuzz-responses; the engine's tests replay the committed
// corpus through the same function.

#include "engine/UserResponse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Says to stop from the given question on. */
corvane::StopRequest afterQuestions (int count)
{
    return [asked = 0, count]() mutable { return ++asked > count; };
}

// Enough for a response of half a second or so at 48 kHz to be read, encoded and measured whole
// (the measuring takes most of the time, and is no reader of outside input).
constexpr int questionsAllowed = 14;

void failUnless (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "response fuzzer: %s\n", what);
    std::abort();
}

void checkResponse (const corvane::UserResponse& response)
{
    const auto& samples = response.samples;
    const int channels = samples.getNumChannels();
    failUnless (channels == 1 || channels == 2 || channels == 4, "not one, two or four channels");
    failUnless (response.sampleRate >= corvane::kLowestUserRate &&
                    response.sampleRate <= corvane::kHighestUserRate,
                "a rate outside 8 to 384 kHz");
    failUnless (samples.getNumSamples() >= 1 &&
                    samples.getNumSamples() <=
                        std::floor (corvane::kLongestUserSeconds * response.sampleRate),
                "a length outside 1 sample to 20 s");
    failUnless (std::isfinite (response.gain) && response.gain > 0.0f,
                "a gain that is not finite and positive");
    for (int channel = 0; channel < samples.getNumChannels(); ++channel)
    {
        const float* data = samples.getReadPointer (channel);
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const double onGrid = static_cast<double> (data[i]) * 8388608.0;
            failUnless (std::isfinite (data[i]) && onGrid == std::round (onGrid) && onGrid >= -8388608.0 &&
                            onGrid <= 8388607.0,
                        "a sample off the 24-bit grid");
        }
    }
}

bool sameSamples (const corvane::UserResponse& a, const corvane::UserResponse& b)
{
    if (a.samples.getNumChannels() != b.samples.getNumChannels() ||
        a.samples.getNumSamples() != b.samples.getNumSamples() || a.sampleRate != b.sampleRate)
        return false;
    for (int channel = 0; channel < a.samples.getNumChannels(); ++channel)
        if (!std::equal (a.samples.getReadPointer (channel),
                         a.samples.getReadPointer (channel) + a.samples.getNumSamples(),
                         b.samples.getReadPointer (channel)))
            return false;
    return true;
}

// A response's stored form restores to the same samples, gain and stored bytes.
void checkStoredForm (const corvane::UserResponse& response)
{
    const auto restored =
        corvane::restoreUserResponse (response.name, response.flac.getData(), response.flac.getSize(),
                                      response.wasCut, afterQuestions (questionsAllowed));
    if (restored.response == nullptr && restored.error.isEmpty())
        return; // stopped: it was long
    failUnless (restored.response != nullptr, "a response's stored form does not restore");
    failUnless (sameSamples (*restored.response, response), "a stored form restores to other samples");
    failUnless (restored.response->gain == response.gain, "a stored form restores to another gain");
    failUnless (restored.response->flac == response.flac, "a stored form restores to other stored bytes");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // As a file a user brought.
    {
        juce::MemoryInputStream stream (data, size, false);
        const auto loaded =
            corvane::readUserResponse ("fuzzed.wav", stream, afterQuestions (questionsAllowed));
        failUnless (loaded.response == nullptr || loaded.error.isEmpty(), "both a response and an error");
        if (loaded.response != nullptr)
        {
            checkResponse (*loaded.response);
            checkStoredForm (*loaded.response);
        }
        else if (loaded.error.isNotEmpty())
        {
            failUnless (loaded.error.startsWith ("CANNOT LOAD: "),
                        "an error that does not say it cannot load");
        }
    }

    // As the stored form out of a song.
    const auto restored =
        corvane::restoreUserResponse ("fuzzed.wav", data, size, false, afterQuestions (questionsAllowed));
    if (restored.response != nullptr)
    {
        checkResponse (*restored.response);
        failUnless (restored.response->flac.getSize() <= size &&
                        std::equal (static_cast<const std::uint8_t*> (restored.response->flac.getData()),
                                    static_cast<const std::uint8_t*> (restored.response->flac.getData()) +
                                        restored.response->flac.getSize(),
                                    data),
                    "a restored response keeps bytes that were not the start of its input");
        checkStoredForm (*restored.response);
    }
    else if (restored.error.isNotEmpty())
    {
        failUnless (restored.error == "CANNOT LOAD: the stored response is damaged",
                    "a refused stored form says something else");
    }
    return 0;
}

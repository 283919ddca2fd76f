#pragma once

#include "engine/StopRequest.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace corvane
{
/** An impulse response the user brought, ready for the builder to shape in place of a factory
    program's.

    Its samples are kept at the file's own rate, on the 24-bit grid the state stores them on, so
    that a response read back from a saved state is the same to the bit as the one first loaded
    from its file. `gain` brings its wet loudness to the factory programs' common target, as the
    builder loads it at 48 kHz and size 1.

    Made once on a loading thread and never changed after: shared between the processor, the
    builder and the editor through a pointer to const.
*/
struct UserResponse
{
    juce::String name;                // the file's name, without its folders
    double sampleRate = 0.0;          // the file's own rate
    juce::AudioBuffer<float> samples; // one, two or four (LL, LR, RL, RR) channels at sampleRate
    float gain = 1.0f;                // loudness normalisation, multiplied in by the builder
    bool wasCut = false;              // the file ran past the longest response the convolver holds
    juce::MemoryBlock flac;           // samples as 24-bit FLAC at their own rate: the stored form

    double lengthSeconds() const { return samples.getNumSamples() / sampleRate; }

    /** Four channels: the left input's responses at the left and right outputs, then the right
        input's (LL, LR, RL, RR), each input side heard through its own pair. */
    bool isTrueStereo() const { return samples.getNumChannels() == 4; }
};

/** What a load gives: the response, or why there is none (a line for the editor to show). */
struct UserResponseLoad
{
    std::shared_ptr<const UserResponse> response;
    juce::String error;
};

/** Rates a user response may have, and its longest stretch: the convolver's limit. */
constexpr double kLowestUserRate = 8000.0;
constexpr double kHighestUserRate = 384000.0;
constexpr double kLongestUserSeconds = 20.0;

/** Whether a file's name says it is a kind of audio file a response is read from (WAV, AIFF,
    FLAC), by its extension in any case. */
bool isUserResponseFileName (const juce::String& path);

/** Reads a response from an audio file: decodes at most kLongestUserSeconds of it (a longer one
    is cut there with a short fade), puts it on the 24-bit grid at full scale, measures its
    loudness and encodes its stored form. Only a regular file is opened (a pipe or a device could
    keep the loader waiting forever). Allocates and takes tens of milliseconds: never on the audio
    or message thread. A `stop` that asks is heard within milliseconds; the load then gives
    neither a response nor an error. */
UserResponseLoad loadUserResponse (const juce::File& file, const StopRequest& stop = {});

/** The same from a stream holding a WAV, AIFF or FLAC file's bytes, under the file's name. Only the
    samples the stream really holds are taken, whatever its header claims. */
UserResponseLoad readUserResponse (const juce::String& name, juce::InputStream& stream,
                                   const StopRequest& stop = {});

/** Reads a response back from its stored form (as `flac` holds it) under the name it was
    stored with, and whether its file was cut. Anything that is not a response this program could
    have stored, whole and verified (CRCs, length, MD5 signature), gives an error; bytes after the
    stream's end are not kept. */
UserResponseLoad restoreUserResponse (const juce::String& name, const void* flacData, size_t size,
                                      bool wasCut = false, const StopRequest& stop = {});
} // namespace corvane

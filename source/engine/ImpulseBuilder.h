#pragma once

#include "engine/ImpulseSet.h"
#include "engine/ImpulseSetAssembly.h"
#include "engine/Layout.h"
#include "engine/ResponsePicture.h"
#include "engine/ShapeParams.h"
#include "engine/StopRequest.h"
#include "engine/WindowedSincResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace corvane
{
/** Turns a factory program's stored response, or the user's own, into the impulse set the
    convolver runs.

    Keeps the decoded response of one program or user response (the source, at its own rate) and
    decodes again only when another is asked for. Every build starts from the unaltered source: reverse,
   bloom, decay, loudness compensation, size and rate conversion, length limit and final gain, then the set
    and its picture.

    Not thread-safe: the owner calls it from one thread at a time (under its builder lock). It
    allocates and may take tens of milliseconds, so it never runs on the audio thread.
*/
class ImpulseBuilder
{
public:
    /** Finds an embedded resource by name: its bytes and size, or null. */
    using ResourceLookup = std::function<const char*(const char* name, int& sizeInBytes)>;

    struct Result
    {
        std::unique_ptr<ImpulseSet> set; // null when no response could be built
        ResponsePicture picture;
        bool abandoned = false; // given up on a stop request: nothing was decided
    };

    /** Reads the responses embedded in the program. */
    ImpulseBuilder();

    /** Reads responses through another lookup (tests serve their own data this way). */
    explicit ImpulseBuilder (ResourceLookup lookup);

    /** `stop` is asked between the steps and within the long ones (decoding, resampling,
        assembly); when it says so the build returns at once, abandoned. */
    Result build (const ShapeParams& params, const Layout& layout, const StopRequest& stop = {});

    /** The shaping steps of build, without the set and the picture: leaves the final response at
        the host rate in getShaped() and returns its length (0 when there is no source, or when
        `stop` asked it to give up). */
    int shape (const ShapeParams& params, const Layout& layout, const StopRequest& stop = {});

    /** The last shaped response (at least as long as shape returned): two channels, or four for a
        true-stereo one (LL, LR, RL, RR). */
    const juce::AudioBuffer<float>& getShaped() const { return shaped; }

    /** The decoded, gain-scaled response of the program or user response last looked up (empty
        when it failed), at sourceRate. */
    const juce::AudioBuffer<float>& getSource() const { return source; }

    /** Gives back a set that nothing refers to any more (one a convolver never took, or one it
        retired): the next build fills its memory instead of fresh pages. */
    void recycle (std::unique_ptr<ImpulseSet> set) { assembler.recycle (std::move (set)); }

    /** Lets go of the memory kept to make the next build quicker (a recycled set, the shaping
        and resampling buffers); the decoded source stays. For a builder that has gone quiet: a
        session of many instances would otherwise hold all of it for nothing. */
    void releaseWorkingMemory();

    double getSourceRate() const { return sourceRate; }

private:
    void loadSource (const ShapeParams& params, const StopRequest& stop);
    void loadUserSource (const UserResponse& response);

    ResourceLookup lookupResource;
    juce::AudioBuffer<float> source;
    double sourceEnergy = -1.0; // of the whole source, summed once per decode (-1: not yet)
    double sourceRate = 48000.0;
    int loadedProgram = -1;
    const UserResponse* loadedUserResponse = nullptr;
    std::shared_ptr<const UserResponse> keptUserResponse;

    // Working memory kept from build to build: fresh pages for megabytes of audio cost more
    // than the arithmetic on them.
    juce::AudioBuffer<float> work, shaped;
    std::vector<float> resamplerInput;
    ImpulseSetAssembler assembler;

    // A dial other than size leaves the rate ratio alone, and its table of coefficients with it.
    std::unique_ptr<WindowedSincResampler> resampler;
    double resamplerRatio = 0.0;
};
} // namespace corvane

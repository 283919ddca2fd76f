#pragma once

#include "engine/StopRequest.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
/** A FLAC stream decoded by libFLAC with every check the format offers: each frame's CRC, its
    header against STREAMINFO's, its place right after the frame before, and the MD5 signature of
    the whole. Decoding stops at the first frame that fails, so what `samples` holds is only what
    the stream really carried, never a frame of silence put in a damaged one's place.

    Reads from a juce::InputStream that outlives it; used on one thread at a time, off the audio
    thread (it allocates as it decodes).
*/
class FlacReading
{
public:
    explicit FlacReading (juce::InputStream& stream);
    ~FlacReading();
    FlacReading (const FlacReading&) = delete;
    FlacReading& operator= (const FlacReading&) = delete;

    /** Reads the metadata up to the first frame; false when this is not a FLAC stream at all. */
    bool readHeader();

    /** What STREAMINFO says, once readHeader has succeeded. */
    unsigned channels = 0, bitsPerSample = 0, sampleRate = 0;
    uint64_t declaredLength = 0; // total samples per channel; 0 when the encoder did not know
    bool hasSignature = false;   // the MD5 signature is not all zeros

    /** Decodes frames until `limit` samples per channel are in, the stream ends, a frame fails or
        `stop` asks. Samples past `limit` in the last frame are not kept, but they set ranPastLimit. */
    void decode (int limit, const StopRequest& stop);

    std::vector<std::vector<int32_t>> samples; // per channel, right-aligned at bitsPerSample
    bool damaged = false;                      // a frame, or the metadata, did not verify
    bool stopped = false;                      // `stop` asked before the end
    bool ranPastLimit = false;                 // a decoded frame held samples beyond `limit`
    bool reachedEnd = false;                   // the stream's own end came, without damage
    uint64_t streamEnd = 0;                    // byte position just after the last frame kept

    int length() const { return samples.empty() ? 0 : static_cast<int> (samples.front().size()); }

    /** Whether the MD5 signature matches what was decoded; meaningful only once every declared
        sample has been decoded, and false without a signature. Ends the decoding. */
    bool signatureMatches();

private:
    struct Callbacks;
    juce::InputStream& input;
    void* decoder = nullptr;
    int keepLimit = 0;
    bool finished = false;
};
} // namespace corvane

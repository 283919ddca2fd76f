/*
 * Decodes FLAC by driving libFLAC over a juce::InputStream. readHeader sets the decoder up and
 * runs it through the metadata, decode then asks for one frame at a time, and signatureMatches
 * closes the decoder to get its verdict on the MD5. During those calls libFLAC calls back into the
 * same object, so bytes come from its input, and stream facts, samples and damage land in its
 * fields, which decode checks between frames. The order matters: decode relies on the decoder and
 * the sample vectors that readHeader creates.
 */
#include "engine/FlacReading.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>

namespace corvane
{
// Nested in the class so that these static functions can reach its private input and keepLimit;
// `client` is the FlacReading that readHeader registered.
struct FlacReading::Callbacks
{
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* client)
    {
        auto& input = static_cast<FlacReading*> (client)->input;
        // A request for no bytes can make no progress, so it aborts rather than letting the
        // decoder ask again.
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        // The cap of 1048576 bytes keeps the size_t within int; libFLAC accepts fewer bytes than
        // it asked for.
        const int wanted = static_cast<int> (std::min<size_t> (*bytes, 1 << 20));
        const int got = input.read (buffer, wanted);
        if (got <= 0)
        {
            *bytes = 0;
            // A negative result, a failed read, ends the stream just as 0 does.
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }
        *bytes = static_cast<size_t> (got);
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 position,
                                               void* client)
    {
        auto& input = static_cast<FlacReading*> (client)->input;
        return input.setPosition (static_cast<juce::int64> (position))
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* position,
                                               void* client)
    {
        *position = static_cast<FLAC__uint64> (static_cast<FlacReading*> (client)->input.getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* total,
                                                   void* client)
    {
        const auto bytes = static_cast<FlacReading*> (client)->input.getTotalLength();
        // A negative length means the stream does not know its size.
        if (bytes < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *total = static_cast<FLAC__uint64> (bytes);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool endOfStream (const FLAC__StreamDecoder*, void* client)
    {
        return static_cast<FlacReading*> (client)->input.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* client)
    {
        auto& reading = *static_cast<FlacReading*> (client);
        const auto& header = frame->header;
        // libFLAC reports a frame that failed its CRC, then hands it over as silence: that frame
        // and everything after it are refused. So is a frame that does not continue the stream
        // STREAMINFO describes, or that leaves a gap (frames lost in between).
        const auto decoded = static_cast<uint64_t> (reading.length());
        // length() counts kept samples, so it equals the next frame's first sample only while no
        // frame has been trimmed; decode stops after one that was. After one frame of 4096, the
        // next must start at 4096.
        if (reading.damaged || header.channels != reading.channels ||
            header.bits_per_sample != reading.bitsPerSample || header.sample_rate != reading.sampleRate ||
            header.number.sample_number != decoded)
        {
            reading.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // With a limit of 5000 and 4096 samples in, room is 904: a frame of 4096 adds its first
        // 904 samples and sets ranPastLimit.
        const auto limit = static_cast<uint64_t> (reading.keepLimit);
        const auto room = decoded < limit ? limit - decoded : 0;
        const auto kept = static_cast<std::ptrdiff_t> (std::min<uint64_t> (header.blocksize, room));
        reading.ranPastLimit = reading.ranPastLimit || header.blocksize > room;
        for (unsigned channel = 0; channel < header.channels; ++channel)
            reading.samples[channel].insert (reading.samples[channel].end(), buffer[channel],
                                             buffer[channel] + kept);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        // The block's data is a union, so stream_info may be read for this type alone.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& reading = *static_cast<FlacReading*> (client);
        const auto& info = block->data.stream_info;
        reading.channels = info.channels;
        reading.bitsPerSample = info.bits_per_sample;
        reading.sampleRate = info.sample_rate;
        reading.declaredLength = info.total_samples;
        reading.hasSignature = std::any_of (std::begin (info.md5sum), std::end (info.md5sum),
                                            [] (FLAC__byte b) { return b != 0; });
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        // Lost sync, a bad frame header, a CRC mismatch, metadata that does not parse: all damage.
        static_cast<FlacReading*> (client)->damaged = true;
    }
};

namespace
{
FLAC__StreamDecoder* asDecoder (void* decoder)
{
    return static_cast<FLAC__StreamDecoder*> (decoder);
}
} // namespace

FlacReading::FlacReading (juce::InputStream& stream)
    : input (stream)
{
}

FlacReading::~FlacReading()
{
    // Null when readHeader never got a decoder. After signatureMatches the decoder is already
    // finished but must still be deleted.
    if (decoder != nullptr)
    {
        if (!finished)
            FLAC__stream_decoder_finish (asDecoder (decoder));
        FLAC__stream_decoder_delete (asDecoder (decoder));
    }
}

bool FlacReading::readHeader()
{
    auto* flac = FLAC__stream_decoder_new();
    if (flac == nullptr)
        return false;
    // Stored before anything else can fail, so the destructor frees it on every later return.
    decoder = flac;
    // Off by default, and accepted only before the stream is initialised.
    FLAC__stream_decoder_set_md5_checking (flac, true);
    if (FLAC__stream_decoder_init_stream (flac, Callbacks::read, Callbacks::seek, Callbacks::tell,
                                          Callbacks::length, Callbacks::endOfStream, Callbacks::write,
                                          Callbacks::metadata, Callbacks::error,
                                          this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;

    // Stops once STREAMINFO (always the first block) and whatever follows it up to the first frame
    // have been read.
    if (!FLAC__stream_decoder_process_until_end_of_metadata (flac) || channels == 0 || damaged)
        return false;
    // One empty vector per channel, which write appends to and length() measures.
    samples.assign (channels, {});
    return true;
}

void FlacReading::decode (int limit, const StopRequest& stop)
{
    auto* flac = asDecoder (decoder);
    // Kept non-negative because write casts it to uint64_t, where -1 would become a huge limit.
    keepLimit = std::max (limit, 0);
    FLAC__uint64 position = 0;
    // Until a frame is decoded, streamEnd marks where the first one starts.
    if (FLAC__stream_decoder_get_decode_position (flac, &position))
        streamEnd = position;

    // One frame at a time (4096 samples as a rule, 65535 at most): a request to stop is heard
    // within a fraction of a millisecond.
    // Where STREAMINFO says the stream ends, it ends: bytes after the last frame are not read.
    const auto declaredEnd = [this]
    { return declaredLength > 0 && static_cast<uint64_t> (length()) >= declaredLength; };
    // With 10000 samples declared and frames of 4096, length() goes 4096, 8192, 10000 and the loop
    // ends there, leaving reachedEnd false: that flag is set only when libFLAC itself meets the
    // end.
    while (!damaged && !ranPastLimit && length() < keepLimit && !declaredEnd())
    {
        if (stopRequested (stop))
        {
            stopped = true;
            return;
        }
        const bool ok = FLAC__stream_decoder_process_single (flac);
        const auto state = FLAC__stream_decoder_get_state (flac);
        // A refusal in write arrives here as the aborted state.
        if (!ok || state == FLAC__STREAM_DECODER_ABORTED)
        {
            damaged = true;
            return;
        }
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
        {
            // The error callback may have fired during this same call, so the end counts only if
            // no damage was reported.
            reachedEnd = !damaged;
            return;
        }
        // Skipped after damage, so streamEnd stays behind the last good frame. A trimmed frame
        // still counts in full.
        if (!damaged && FLAC__stream_decoder_get_decode_position (flac, &position))
            streamEnd = position;
    }
}

bool FlacReading::signatureMatches()
{
    // Finishing resets the decoder, so the verdict can be had once; a second call returns false.
    if (decoder == nullptr || finished)
        return false;
    finished = true;
    // libFLAC compares the signature with the one it computed over every frame it decoded.
    return FLAC__stream_decoder_finish (asDecoder (decoder)) && hasSignature;
}
} // namespace corvane

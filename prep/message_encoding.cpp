/*
 * Turns 16-bit samples into the bytes of a message file, either all at once through encode_message
 * or piece by piece. start_message resets the encoder and appends the WAV header or creates the
 * GSM state. encode_samples appends each sample's bytes and holds GSM input until a frame is full.
 * finish_message completes the last frame or adds the RIFF pad, then releases the encoder.
 */
#include "prep/message_encoding.h"

#include <algorithm>

#include <gsm.h>

#include "upload/alaw.h"
#include "upload/mulaw.h"

bool start_message(MessageEncoder& encoder, MessageFormat format, std::size_t count, std::vector<std::uint8_t>& bytes)
{
    // The reset drops any GSM state without releasing it, so an earlier message in this encoder
    // must be finished or stopped first.
    encoder = MessageEncoder{};
    encoder.format = format;
    encoder.count = count;
    switch (format) {
    case MessageFormat::ALAW:
        put_wav_header(bytes, WAV_TAG_ALAW, count);
        break;
    case MessageFormat::ULAW:
        put_wav_header(bytes, WAV_TAG_MULAW, count);
        break;
    case MessageFormat::PCM:
        put_wav_header(bytes, WAV_TAG_PCM, count);
        break;
    case MessageFormat::GSM:
        // GSM has no header; false only when gsm_create gives no state.
        encoder.gsm = gsm_create();
        return encoder.gsm != nullptr;
    }
    return true;
}

void encode_samples(MessageEncoder& encoder, const std::int16_t* samples, std::size_t count,
                    std::vector<std::uint8_t>& bytes)
{
    switch (encoder.format) {
    case MessageFormat::ALAW:
        for (std::size_t i = 0; i < count; ++i)
            bytes.push_back(linear_to_alaw(samples[i]));
        break;
    case MessageFormat::ULAW:
        for (std::size_t i = 0; i < count; ++i)
            bytes.push_back(linear_to_mulaw(samples[i]));
        break;
    case MessageFormat::PCM:
        for (std::size_t i = 0; i < count; ++i)
            put16(bytes, static_cast<std::uint16_t>(samples[i]));
        break;
    case MessageFormat::GSM:
        for (std::size_t i = 0; i < count; ++i) {
            // pending carries samples across calls, so a call need not hold a whole frame: 100
            // samples and then 100 more make one frame and leave 40.
            encoder.pending[encoder.pending_count++] = samples[i];
            if (encoder.pending_count == GSM_FRAME_SAMPLES) {
                bytes.resize(bytes.size() + GSM_FRAME_BYTES);
                gsm_encode(encoder.gsm, encoder.pending, bytes.data() + bytes.size() - GSM_FRAME_BYTES);
                encoder.pending_count = 0;
            }
        }
        break;
    }
}

void finish_message(MessageEncoder& encoder, std::vector<std::uint8_t>& bytes)
{
    if (encoder.format == MessageFormat::GSM) {
        // The last frame completed with silence.
        if (encoder.pending_count > 0) {
            std::fill(encoder.pending + encoder.pending_count, encoder.pending + GSM_FRAME_SAMPLES, std::int16_t{0});
            bytes.resize(bytes.size() + GSM_FRAME_BYTES);
            gsm_encode(encoder.gsm, encoder.pending, bytes.data() + bytes.size() - GSM_FRAME_BYTES);
            encoder.pending_count = 0;
        }
    } else {
        // RIFF pads a chunk of odd size to an even length.
        const std::size_t data = encoder.format == MessageFormat::PCM ? 2 * encoder.count : encoder.count;
        if (data % 2 != 0)
            bytes.push_back(0);
    }
    stop_message(encoder);
}

void stop_message(MessageEncoder& encoder)
{
    if (encoder.gsm != nullptr)
        gsm_destroy(encoder.gsm);
    encoder.gsm = nullptr;
}

bool encode_message(const std::int16_t* samples, std::size_t count, MessageFormat format,
                    std::vector<std::uint8_t>& file)
{
    file.clear();
    MessageEncoder encoder;
    if (!start_message(encoder, format, count, file))
        return false;
    encode_samples(encoder, samples, count, file);
    finish_message(encoder, file);
    return true;
}

std::uint64_t payload_bytes(std::size_t count, MessageFormat format)
{
    if (format == MessageFormat::GSM)
        return std::uint64_t{(count + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES} * GSM_RECORD_BYTES;
    return count;
}

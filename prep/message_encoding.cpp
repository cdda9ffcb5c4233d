#include "prep/message_encoding.h"

#include <gsm.h>

#include "upload/alaw.h"
#include "upload/mulaw.h"

namespace {

bool put_gsm(std::vector<std::uint8_t>& file, const std::int16_t* samples, std::size_t count)
{
    gsm encoder = gsm_create();
    if (encoder == nullptr)
        return false;
    const std::size_t frames = (count + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES;
    file.resize(frames * GSM_FRAME_BYTES);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        gsm_signal block[GSM_FRAME_SAMPLES] = {};
        const std::size_t first = frame * GSM_FRAME_SAMPLES;
        for (std::size_t i = 0; i < GSM_FRAME_SAMPLES && first + i < count; ++i)
            block[i] = samples[first + i];
        gsm_encode(encoder, block, file.data() + frame * GSM_FRAME_BYTES);
    }
    gsm_destroy(encoder);
    return true;
}

}  // namespace

bool encode_message(const std::int16_t* samples, std::size_t count, MessageFormat format,
                    std::vector<std::uint8_t>& file)
{
    file.clear();
    switch (format) {
    case MessageFormat::ALAW:
        put_wav_header(file, WAV_TAG_ALAW, count);
        for (std::size_t i = 0; i < count; ++i)
            file.push_back(linear_to_alaw(samples[i]));
        break;
    case MessageFormat::ULAW:
        put_wav_header(file, WAV_TAG_MULAW, count);
        for (std::size_t i = 0; i < count; ++i)
            file.push_back(linear_to_mulaw(samples[i]));
        break;
    case MessageFormat::PCM:
        put_wav_header(file, WAV_TAG_PCM, count);
        for (std::size_t i = 0; i < count; ++i)
            put16(file, static_cast<std::uint16_t>(samples[i]));
        break;
    case MessageFormat::GSM:
        return put_gsm(file, samples, count);
    }
    // RIFF pads a chunk of odd size to an even length.
    if (file.size() % 2 != 0)
        file.push_back(0);
    return true;
}

std::uint64_t payload_bytes(std::size_t count, MessageFormat format)
{
    if (format == MessageFormat::GSM)
        return std::uint64_t{(count + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES} * GSM_RECORD_BYTES;
    return count;
}

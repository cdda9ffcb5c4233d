#include "prep/message_encoding.h"

#include <gsm.h>

#include "prep/mulaw.h"
#include "upload/alaw.h"

namespace {

constexpr std::uint16_t TAG_PCM = 1;
constexpr std::uint16_t TAG_ALAW = 6;
constexpr std::uint16_t TAG_MULAW = 7;

void put16(std::vector<std::uint8_t>& file, std::uint32_t value)
{
    file.push_back(static_cast<std::uint8_t>(value & 0xFF));
    file.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& file, std::uint32_t value)
{
    put16(file, value & 0xFFFF);
    put16(file, value >> 16);
}

void put_id(std::vector<std::uint8_t>& file, const char* id)
{
    file.insert(file.end(), id, id + 4);
}

// RIFF header and format chunk; companded formats carry the 2-byte extension
// size and a "fact" chunk with the sample count, as RIFF asks of every format
// that is not PCM.
void put_wav(std::vector<std::uint8_t>& file, std::uint16_t tag, std::size_t count)
{
    const bool pcm = tag == TAG_PCM;
    const std::uint32_t bytes_per_sample = pcm ? 2 : 1;
    const auto data_size = static_cast<std::uint32_t>(count * bytes_per_sample);
    const std::uint32_t fmt_size = pcm ? 16 : 18;
    const std::uint32_t fact_chunk = pcm ? 0 : 12;
    const std::uint32_t pad = data_size & 1;
    file.reserve(12 + 8 + fmt_size + fact_chunk + 8 + data_size + pad);
    put_id(file, "RIFF");
    put32(file, 4 + 8 + fmt_size + fact_chunk + 8 + data_size + pad);
    put_id(file, "WAVE");
    put_id(file, "fmt ");
    put32(file, fmt_size);
    put16(file, tag);
    put16(file, 1);
    put32(file, MESSAGE_RATE);
    put32(file, MESSAGE_RATE * bytes_per_sample);
    put16(file, bytes_per_sample);
    put16(file, 8 * bytes_per_sample);
    if (!pcm) {
        put16(file, 0);
        put_id(file, "fact");
        put32(file, 4);
        put32(file, static_cast<std::uint32_t>(count));
    }
    put_id(file, "data");
    put32(file, data_size);
}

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
        put_wav(file, TAG_ALAW, count);
        for (std::size_t i = 0; i < count; ++i)
            file.push_back(linear_to_alaw(samples[i]));
        break;
    case MessageFormat::ULAW:
        put_wav(file, TAG_MULAW, count);
        for (std::size_t i = 0; i < count; ++i)
            file.push_back(linear_to_mulaw(samples[i]));
        break;
    case MessageFormat::PCM:
        put_wav(file, TAG_PCM, count);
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
        return std::uint64_t{(count + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES} * (GSM_FRAME_BYTES + 1);
    return count;
}

double seconds_on_line(std::uint64_t payload)
{
    const std::uint64_t blocks = (payload + 15) / 16;
    return static_cast<double>(blocks) * 0.002;
}

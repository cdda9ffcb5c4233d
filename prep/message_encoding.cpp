#include "prep/message_encoding.h"

#include <algorithm>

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

}  // namespace

bool start_message(MessageEncoder& encoder, MessageFormat format, std::size_t count, std::vector<std::uint8_t>& bytes)
{
    encoder = MessageEncoder{};
    encoder.format = format;
    encoder.count = count;
    switch (format) {
    case MessageFormat::ALAW:
        put_wav(bytes, TAG_ALAW, count);
        break;
    case MessageFormat::ULAW:
        put_wav(bytes, TAG_MULAW, count);
        break;
    case MessageFormat::PCM:
        put_wav(bytes, TAG_PCM, count);
        break;
    case MessageFormat::GSM:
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
        return std::uint64_t{(count + GSM_FRAME_SAMPLES - 1) / GSM_FRAME_SAMPLES} * (GSM_FRAME_BYTES + 1);
    return count;
}

double seconds_on_line(std::uint64_t payload)
{
    const std::uint64_t blocks = (payload + 15) / 16;
    return static_cast<double>(blocks) * 0.002;
}

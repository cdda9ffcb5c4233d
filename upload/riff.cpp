/*
 * Reads and writes the little-endian fields of RIFF, builds the header of a mono WAV at the
 * board's rate, and finds the format tag in a WAV image. put_wav_header is built from put_id,
 * put16 and put32, which all append to the caller's vector. wav_format_tag reads with le16 and
 * le32 and steps over chunks with riff_padded.
 */
#include "upload/riff.h"

#include <cstring>

std::uint16_t le16(const std::uint8_t* bytes)
{
    // Low byte first: {0x34, 0x12} gives 0x1234.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t le32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

void put16(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

void put_id(std::vector<std::uint8_t>& bytes, const char* id)
{
    // Byte by byte: GCC 12 at -O3 reports a false -Wstringop-overflow for an
    // insert of four bytes into a vector that has just grown.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(id[i]));
}

void put_wav_header(std::vector<std::uint8_t>& bytes, std::uint16_t tag, std::size_t count)
{
    const bool pcm = tag == WAV_TAG_PCM;
    const std::uint32_t bytes_per_sample = pcm ? 2 : 1;
    const auto data_size = static_cast<std::uint32_t>(count * bytes_per_sample);
    const std::uint32_t fmt_size = pcm ? 16 : 18;
    const std::uint32_t fact_chunk = pcm ? 0 : 12;
    put_id(bytes, "RIFF");
    // The RIFF size counts everything after its own size field. For PCM with 3 samples it is 4 + 8
    // + 16 + 0 + 8 + 6 = 42. For A-law with 3 samples it is 4 + 8 + 18 + 12 + 8 + 4 = 54, with the
    // odd data size padded.
    put32(bytes, static_cast<std::uint32_t>(4 + 8 + fmt_size + fact_chunk + 8 + riff_padded(data_size)));
    put_id(bytes, "WAVE");
    put_id(bytes, "fmt ");
    put32(bytes, fmt_size);
    put16(bytes, tag);
    put16(bytes, 1);
    put32(bytes, BOARD_SAMPLE_RATE);
    // The byte rate is 16000 for PCM and 8000 for A-law and mu-law.
    put32(bytes, BOARD_SAMPLE_RATE * bytes_per_sample);
    put16(bytes, bytes_per_sample);
    put16(bytes, 8 * bytes_per_sample);
    if (!pcm) {
        put16(bytes, 0);
        put_id(bytes, "fact");
        put32(bytes, 4);
        put32(bytes, static_cast<std::uint32_t>(count));
    }
    put_id(bytes, "data");
    put32(bytes, data_size);
}

std::uint16_t wav_format_tag(const std::uint8_t* bytes, std::size_t size)
{
    // Only the "WAVE" id at offset 8 is checked, not the "RIFF" id in front of it.
    if (size < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return 0;
    std::size_t at = 12;
    while (at + 8 <= size) {
        if (std::memcmp(bytes + at, "fmt ", 4) == 0)
            return at + 10 <= size ? le16(bytes + at + 8) : 0;
        // This is summed in 64 bits, so a chunk size near 4 GiB cannot wrap the position back into
        // the buffer.
        const std::uint64_t next = at + 8 + riff_padded(le32(bytes + at + 4));
        if (next > size)
            return 0;
        at = static_cast<std::size_t>(next);
    }
    return 0;
}

#pragma once
// The RIFF/WAVE layout of the board's messages, read by the console and
// written by mensagens-prep and the simulated board: little-endian fields,
// chunk ids, the format tags, the board's format codes and its rate.

#include <cstddef>
#include <cstdint>
#include <vector>

// The format byte of the upload header.
enum BoardFormat : std::uint8_t {
    FORMAT_ALAW = 1,
    FORMAT_MULAW = 2,
    FORMAT_GSM = 3,
};

// The sample rate the board plays every message at.
inline constexpr std::uint32_t BOARD_SAMPLE_RATE = 8000;

// A WAV "fmt " chunk's format tags.
inline constexpr std::uint16_t WAV_TAG_PCM = 1;
inline constexpr std::uint16_t WAV_TAG_FLOAT = 3;
inline constexpr std::uint16_t WAV_TAG_ALAW = 6;
inline constexpr std::uint16_t WAV_TAG_MULAW = 7;
inline constexpr std::uint16_t WAV_TAG_EXTENSIBLE = 0xFFFE;

// A GSM 06.10 frame: 160 samples (20 ms) in 33 bytes; the board takes each
// as a record of 34, the last byte zero.
inline constexpr std::size_t GSM_FRAME_SAMPLES = 160;
inline constexpr std::size_t GSM_FRAME_BYTES = 33;
inline constexpr std::size_t GSM_RECORD_BYTES = GSM_FRAME_BYTES + 1;

std::uint16_t le16(const std::uint8_t* bytes);
std::uint32_t le32(const std::uint8_t* bytes);
void put16(std::vector<std::uint8_t>& bytes, std::uint32_t value);
void put32(std::vector<std::uint8_t>& bytes, std::uint32_t value);
void put_id(std::vector<std::uint8_t>& bytes, const char* id);

// A chunk's size with the pad byte RIFF puts after an odd one.
inline std::uint64_t riff_padded(std::uint64_t size)
{
    return size + (size & 1);
}

// The header of a mono message WAV at the board's rate holding count samples,
// up to the data chunk's size: RIFF, "fmt " and "data"; A-law and mu-law (8
// bits) carry the 2-byte extension size and a "fact" chunk with the sample
// count, as RIFF asks of every format that is not PCM (16 bits). The caller
// appends the samples and, after an odd count of bytes, the pad byte.
void put_wav_header(std::vector<std::uint8_t>& bytes, std::uint16_t tag, std::size_t count);

// The format tag of the "fmt " chunk among the chunks of a WAV file's first
// size bytes, or 0.
std::uint16_t wav_format_tag(const std::uint8_t* bytes, std::size_t size);

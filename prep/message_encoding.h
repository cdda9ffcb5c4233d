#pragma once
// The message files the console accepts, built from 8 kHz mono samples.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "upload/riff.h"
#include "upload/upload.h"

enum class MessageFormat { ALAW, ULAW, PCM, GSM };

// The rate recordings are resampled to: the board's.
constexpr int MESSAGE_RATE = BOARD_SAMPLE_RATE;

// The whole file for samples[0..count): a WAV of RIFF, "fmt ", "fact" for
// A-law and mu-law, and "data"; or for GSM the raw 33-byte frames, the last
// one completed with silence. A-law bytes are those of linear_to_alaw. False
// only when the GSM encoder cannot be had.
bool encode_message(const std::int16_t* samples, std::size_t count, MessageFormat format,
                    std::vector<std::uint8_t>& file);

// The bytes the console sends the board for a file of this format holding
// count samples: one a sample for the WAV formats (16-bit PCM goes as A-law),
// 34 a frame for GSM.
std::uint64_t payload_bytes(std::size_t count, MessageFormat format);

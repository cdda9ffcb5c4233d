#pragma once
// The message files the console accepts, built from 8 kHz mono samples.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "upload/riff.h"
#include "upload/upload.h"

enum class MessageFormat { ALAW, ULAW, PCM, GSM };

// The whole file for samples[0..count): a WAV of RIFF, "fmt ", "fact" for
// A-law and mu-law, and "data"; or for GSM the raw 33-byte frames, the last
// one completed with silence. A-law bytes are those of linear_to_alaw. False
// only when the GSM encoder cannot be had.
bool encode_message(const std::int16_t* samples, std::size_t count, MessageFormat format,
                    std::vector<std::uint8_t>& file);

struct gsm_state;

// The same file made piece by piece, so that no more than a block of it is
// held: start_message appends the header for count samples, encode_samples
// the bytes of the next samples, finish_message the end (the last GSM frame,
// the RIFF pad) and releases the encoder. stop_message releases it on a path
// that gives up; it does nothing after finish_message.
struct MessageEncoder {
    MessageFormat format = MessageFormat::ALAW;
    std::size_t count = 0;
    gsm_state* gsm = nullptr;
    std::int16_t pending[GSM_FRAME_SAMPLES] = {};
    std::size_t pending_count = 0;
};
bool start_message(MessageEncoder& encoder, MessageFormat format, std::size_t count, std::vector<std::uint8_t>& bytes);
void encode_samples(MessageEncoder& encoder, const std::int16_t* samples, std::size_t count,
                    std::vector<std::uint8_t>& bytes);
void finish_message(MessageEncoder& encoder, std::vector<std::uint8_t>& bytes);
void stop_message(MessageEncoder& encoder);

// The bytes the console sends the board for a file of this format holding
// count samples: one a sample for the WAV formats (16-bit PCM goes as A-law),
// 34 a frame for GSM.
std::uint64_t payload_bytes(std::size_t count, MessageFormat format);

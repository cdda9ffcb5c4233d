#pragma once
// One recording to one message file: read and brought to 8 kHz in blocks,
// trimmed, levelled, encoded and written block by block through a temporary
// name.

#include <cmath>
#include <cstddef>
#include <string>

#include "prep/message_audio.h"
#include "prep/message_encoding.h"
#include "check/recording_limits.h"

struct MessageSettings {
    MessageFormat format = MessageFormat::ALAW;
    double loudness = -18.0;  // LUFS
    bool normalise = true;
    bool trim = true;
    bool replace = false;     // an existing output is replaced
    int max_minutes = DEFAULT_MAX_MINUTES;
};

// What became of a recording.
struct MessageMade {
    std::size_t samples = 0;      // in the file
    std::size_t file_bytes = 0;
    std::size_t clipped = 0;      // samples clipped to 16 bits
    double loudness = -HUGE_VAL;  // the recording's, trimmed; -HUGE_VAL when too short or quiet to measure
    double reached = -HUGE_VAL;   // the message's
    double gain_db = 0;
    double cut_db = 0;            // the limiter's deepest cut
    std::size_t source_clipped_runs = 0;  // runs of full-scale samples in the recording
    double first_clip_seconds = 0;
};

enum class MessageFault { NONE, INPUT, OUTPUT };

// Converts input into output. Returns which of them failed, with the reason in
// error; nothing is left at output unless it succeeded.
MessageFault make_message(const char* input, const std::string& output, const MessageSettings& settings,
                          SourceInfo& source, MessageMade& made, std::string& error,
                          const ReadProgress& progress);

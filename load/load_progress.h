#pragma once
// The progress line of one board, as the operator watches a load.

#include <cstdint>
#include <string>

#include "load/load_outcome.h"

struct ProgressView {
    BoardIdentity board;
    int message = 0;   // 1 to messages: the one under way
    int messages = 0;
    std::int64_t sent = 0;   // of every payload the board gets
    std::int64_t total = 0;
    double elapsed = 0;      // seconds since the board's load began
    const char* state = "";  // "", or how the board ended ("loaded"), translated
};

// "SIM0  message 2 of 5  12000/48000 bytes  25%  0:36 left" in the operator's
// language; the time left from the pace so far, "--:--" before there is one.
std::string progress_line(const ProgressView& view);

#pragma once
// One board's load, on a thread of its own: the console's start-up bytes, an
// erase when asked, every message of the plan in order with its retries, and
// the closing byte.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "link/board_link.h"
#include "load/load_outcome.h"
#include "load/load_plan.h"

struct BoardLoad {
    BoardIdentity board;
    BoardLink link;  // open; load_board closes it
    // What the progress line shows, written by the board's thread.
    std::atomic<int> message{0};  // 1 to n: the message under way
    std::atomic<std::int64_t> sent{0};
    std::atomic<bool> finished{false};
    std::chrono::steady_clock::time_point started{};  // set before the thread starts
    // When the last JSON progress event of the board went out; its thread's own.
    std::chrono::steady_clock::time_point last_progress_event{};
    BoardOutcome outcome;
};

struct BoardLoadSettings {
    int retries = 1;
    bool erase_first = false;
    // Called from the board's thread as each message ends, and as payload
    // bytes go out; each must be safe to call from several threads at once.
    std::function<void(const MessageOutcome&)> on_message;
    std::function<void(BoardLoad&, int number, std::int64_t sent, std::int64_t bytes)> on_progress;
};

// Loads the board; its outcome is in board.outcome, and the link is closed.
// Stops early, the upload under way abandoned, once interrupt_requested.
void load_board(BoardLoad& board, const LoadPlan& plan, const BoardLoadSettings& settings);

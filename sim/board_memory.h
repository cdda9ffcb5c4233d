#pragma once
// The simulated board's message memory, kept in a folder so that it outlives
// the run as a real board's memory does. For each message number NNN (000 to
// 255) the folder holds:
// - NNN.bin: exactly the payload bytes the board received on the wire;
// - beside it, a copy a player opens: NNN.wav for formats 1 and 2 (8 kHz mono
//   A-law or mu-law, each byte pair exchanged back into sample order) or
//   NNN.gsm for format 3 (the 33-byte GSM frames without each record's zero
//   byte; a last record cut short by the board's capacity is left out).
// Every file is written whole under a temporary name and then renamed, so a
// reader never sees half a message, and a message's two files change as a
// pair (see store in board_memory.cpp).

#include <functional>
#include <string>

#include "sim/sim_board.h"

// Takes what the folder holds into board.messages (the format from the copy
// beside each NNN.bin) and hooks on_store and on_erase to keep the folder in
// step. The folder is created when the first message is stored, and held
// (locked) from then or from the start, for as long as the board's hooks
// live: a second board on it finds it held. Problems are handed to report, one
// line each with the system's reason; a change the folder did not take sets
// board.memory_failed. Returns BOARD_MEMORY_HELD when another board holds the
// folder, another non-zero value when it cannot be used at all (it names
// something that is not a folder, or cannot be read).
inline constexpr int BOARD_MEMORY_HELD = 2;

int board_memory_open(SimBoard& board, const std::string& folder,
                      const std::function<void(const std::string&)>& report);

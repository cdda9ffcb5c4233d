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
//
// The folder is the board's only when it says so: a marker file
// (BOARD_MEMORY_MARKER) is written in it when the board makes it or takes it
// over. A folder without the marker is taken over only when it is empty or
// holds nothing but whole message pairs and the board's own temporaries (what
// earlier versions left); any other folder is refused, so that an operator's
// recordings named like messages are never removed. The board removes only
// its own temporaries and message files, and reads only regular files.

#include <functional>
#include <string>

#include "sim/sim_board.h"

inline constexpr char BOARD_MEMORY_MARKER[] = ".mensagens-board";

// Takes what the folder holds into board.messages (the format from the copy
// beside each NNN.bin; a file larger than the board's capacity is left out)
// and hooks on_store and on_erase to keep the folder in step. A folder that
// does not exist is made at once, so that one that cannot be made or written
// is known at the start; it goes again when the board lets it go holding no
// message. The folder is held (locked) for as long as the board's hooks live:
// a second board on it finds it held. Problems are handed to report, one line
// each with the reason; a hook returns false for a change the folder did not
// take. Returns BOARD_MEMORY_HELD when another board holds the
// folder, another non-zero value when it cannot be used at all (it names
// something that is not a folder, a folder that is not the board's, or one
// that cannot be made, read or written).
inline constexpr int BOARD_MEMORY_HELD = 2;

int board_memory_open(SimBoard& board, const std::string& folder,
                      const std::function<void(const std::string&)>& report);

// Lets the folder go: the hooks are removed, the lock released, and a folder
// the board made that holds no message is removed with the folders made for it.
void board_memory_close(SimBoard& board);

#pragma once
// What a load did, per message and per board: plain records that the JSON
// events, the human report and a record of each board's memory are made from.

#include <cstdint>
#include <string>

struct BoardIdentity {
    std::string serial;  // the FTDI chip's serial number, "" for none
    std::string device;  // as the backend names the device
};

// Unchanged: with --changed-only, the record shows the board holding it.
enum class MessageStatus { Loaded, Failed, Skipped, WouldLoad, Unchanged };

struct MessageOutcome {
    BoardIdentity board;
    int number = 0;  // the board's number, 0 to 255
    std::string file;
    std::int64_t bytes = 0;  // the payload as the board receives it, without a pad byte
    std::string sha256;      // of those bytes
    MessageStatus result = MessageStatus::Skipped;
    int attempts = 0;
    double seconds = 0;
    std::string error;   // why it failed, "" otherwise; English, as scripts read it
    std::string reason;  // the same in the operator's language
};

// Unchanged: with --changed-only, nothing was (or would be) sent.
enum class BoardStatus { Loaded, Failed, WouldLoad, Unchanged };

struct BoardOutcome {
    BoardIdentity board;
    BoardStatus result = BoardStatus::Loaded;
    int loaded = 0;
    int failed = 0;
    int skipped = 0;
    int unchanged = 0;
    double seconds = 0;
    std::string error;   // why the board failed, "" otherwise; English, as scripts read it
    std::string reason;  // the same in the operator's language
    bool record_failed = false;  // a line of the board's record could not be written
};

struct LoadSummary {
    int boards = 0;
    int failed_boards = 0;
    bool changed = false;  // a message was (with --check: would be) sent
    int exit = 0;
};

// The exit statuses of a load, as scripts gate on them.
enum LoadExit : int {
    LOAD_EXIT_OK = 0,
    LOAD_EXIT_FAILED = 1,       // a message failed on a board; the others were loaded
    LOAD_EXIT_REFUSED = 2,      // usage, or the list or a file would be refused: nothing sent
    LOAD_EXIT_NO_BOARD = 3,     // a board is missing, held or not chosen: nothing sent
    LOAD_EXIT_INTERRUPTED = 130,
};

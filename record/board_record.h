#pragma once
// The record each board's memory leaves on the host: one JSON line per event
// in DIR/SERIAL.jsonl, by the chip's serial number, since a board cannot be
// read back. The console and the headless load both write it through here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class RecordKind { Loaded, Failed, Erased };

// One line of a record. Loaded carries every field; Failed a number and a
// file; Erased neither.
struct RecordEvent {
    std::string time;  // UTC, as 2026-12-12T23:00:00Z
    std::string host;
    std::string tool;   // "mensagens 1.20"
    std::string board;  // the serial number
    RecordKind event = RecordKind::Loaded;
    int number = 0;  // the board's number, 0 to 255
    std::string file;
    std::int64_t bytes = 0;  // the payload as the board receives it, without a pad byte
    std::string sha256;
};

// Where one program's run writes: every line it writes carries its tool and
// host. An empty folder writes nothing.
struct RecordWriter {
    std::string folder;
    std::string tool;
    std::string host;
};

// The folder: the option's value, else the environment's MENSAGENS_RECORD
// (nullptr or "" when unset), else the platform's own state folder, which the
// simulator keeps apart. "" when there is none (no home folder).
std::string choose_record_folder(const char* option, const char* environment, bool simulator);
// A writer for the program ("mensagens" or "mensagens-sim") into folder.
RecordWriter record_writer(const std::string& folder, const std::string& program);

// SERIAL.jsonl with every byte but letters, digits, '-', '_' and '.'
// percent-encoded, so that no serial number names another file or folder.
std::string record_file_name(const std::string& serial);
std::string record_path(const std::string& folder, const std::string& serial);

// The event as its line, newline included. Names that are not UTF-8 are
// written with U+FFFD in place of the bad bytes.
std::string record_line(const RecordEvent& event);
// The current time as the record writes it.
std::string record_time_now();

// Appends the event for the board (its serial number) with the writer's
// time, host and tool: the folder is made when missing, and the line goes in
// with one append that a crash cannot half-write. 0, or non-zero with a
// one-line reason in error.
int record_event(const RecordWriter& writer, const std::string& serial, RecordEvent event, std::string& error);

enum RecordReadResult : int {
    RECORD_READ = 0,
    RECORD_MISSING = 1,     // there is no record of that board
    RECORD_UNREADABLE = 2,  // it is there but cannot be read
};

// Reads every line of the record at path in order. A damaged line is skipped
// and said to warn, one line each; blank lines are passed over.
int read_record(const std::string& path, std::vector<RecordEvent>& events,
                const std::function<void(const std::string&)>& warn);

// What the record says a board holds.
struct BoardHoldings {
    // Per number, ascending: its last Loaded since the last Erased and not
    // followed by a Failed of that number.
    std::vector<RecordEvent> messages;
    bool erased = false;
    RecordEvent last_erase;  // when erased
};

BoardHoldings board_holdings(const std::vector<RecordEvent>& events);
// The event of number in holdings, or nullptr.
const RecordEvent* held_message(const BoardHoldings& holdings, int number);

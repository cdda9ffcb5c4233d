/*
 * Builds the --json event lines. Each function fills an insertion-ordered JSON object, so keys
 * come out in the order they are set, and dumps it as one newline-ended line. Message and board
 * events share the board and device fields, while progress events carry only the serial.
 */
#include "load/load_events.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "terminal/terminal.h"

namespace {

using Json = nlohmann::ordered_json;

// A value outside the listed cases is reported as failed rather than left without a name.
const char* result_name(MessageStatus result)
{
    switch (result) {
    case MessageStatus::Loaded: return "loaded";
    case MessageStatus::Failed: return "failed";
    case MessageStatus::Skipped: return "skipped";
    case MessageStatus::WouldLoad: return "would-load";
    case MessageStatus::Unchanged: return "unchanged";
    }
    return "failed";
}

const char* result_name(BoardStatus result)
{
    switch (result) {
    case BoardStatus::Loaded: return "loaded";
    case BoardStatus::Failed: return "failed";
    case BoardStatus::WouldLoad: return "would-load";
    case BoardStatus::Unchanged: return "unchanged";
    }
    return "failed";
}

// Milliseconds are all a script needs, and they print the same everywhere.
double rounded(double seconds)
{
    // Rounds to the nearest millisecond: 1.23456 seconds becomes 1.235.
    return std::round(seconds * 1000) / 1000;
}

Json board_fields(const BoardIdentity& board)
{
    Json event;
    // A board without a serial number gives null rather than an empty string.
    event["board"] = board.serial.empty() ? Json(nullptr) : Json(board.serial);
    event["device"] = board.device;
    return event;
}

// One line; bytes that are not UTF-8 (file names are the file system's) come
// out as U+FFFD.
std::string line_of(const Json& event)
{
    // Indent -1 keeps the whole object on one line, and the replace handler keeps dump from
    // throwing on such bytes.
    return event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string message_event(const MessageOutcome& outcome)
{
    Json event{{"event", "message"}};
    event.update(board_fields(outcome.board));
    event["number"] = outcome.number;
    event["file"] = outcome.file;
    event["bytes"] = outcome.bytes;
    event["sha256"] = outcome.sha256;
    event["result"] = result_name(outcome.result);
    event["attempts"] = outcome.attempts;
    event["seconds"] = rounded(outcome.seconds);
    // error is present only on failed messages, so a script can test for the key.
    if (outcome.result == MessageStatus::Failed)
        event["error"] = outcome.error;
    return line_of(event);
}

std::string board_event(const BoardOutcome& outcome)
{
    Json event{{"event", "board"}};
    event.update(board_fields(outcome.board));
    event["result"] = result_name(outcome.result);
    event["loaded"] = outcome.loaded;
    event["failed"] = outcome.failed;
    event["skipped"] = outcome.skipped;
    event["unchanged"] = outcome.unchanged;
    event["seconds"] = rounded(outcome.seconds);
    if (outcome.result == BoardStatus::Failed)
        event["error"] = outcome.error;
    // record appears only when writing the record failed, and then only as false.
    if (outcome.record_failed)
        event["record"] = false;
    return line_of(event);
}

std::string progress_event(const BoardIdentity& board, int number, std::int64_t sent, std::int64_t bytes)
{
    Json event{{"event", "progress"}};
    event["board"] = board.serial.empty() ? Json(nullptr) : Json(board.serial);
    event["number"] = number;
    event["sent"] = sent;
    event["bytes"] = bytes;
    return line_of(event);
}

std::string summary_event(const LoadSummary& summary)
{
    Json event{{"event", "summary"}};
    event["boards"] = summary.boards;
    event["failed_boards"] = summary.failed_boards;
    event["changed"] = summary.changed;
    event["exit"] = summary.exit;
    return line_of(event);
}

#include "load/load_events.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "terminal/terminal.h"

namespace {

using Json = nlohmann::ordered_json;

const char* result_name(MessageStatus result)
{
    switch (result) {
    case MessageStatus::Loaded: return "loaded";
    case MessageStatus::Failed: return "failed";
    case MessageStatus::Skipped: return "skipped";
    case MessageStatus::WouldLoad: return "would-load";
    }
    return "failed";
}

const char* result_name(BoardStatus result)
{
    switch (result) {
    case BoardStatus::Loaded: return "loaded";
    case BoardStatus::Failed: return "failed";
    case BoardStatus::WouldLoad: return "would-load";
    }
    return "failed";
}

// Milliseconds are all a script needs, and they print the same everywhere.
double rounded(double seconds)
{
    return std::round(seconds * 1000) / 1000;
}

Json board_fields(const BoardIdentity& board)
{
    Json event;
    event["board"] = board.serial.empty() ? Json(nullptr) : Json(board.serial);
    event["device"] = board.device;
    return event;
}

// One line; bytes that are not UTF-8 (file names are the file system's) come
// out as U+FFFD.
std::string line_of(const Json& event)
{
    return event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string board_label(const BoardIdentity& board)
{
    return board.serial.empty() ? "(no serial) " + board.device : board.serial;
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
    event["seconds"] = rounded(outcome.seconds);
    if (outcome.result == BoardStatus::Failed)
        event["error"] = outcome.error;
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

std::string message_line(const MessageOutcome& outcome)
{
    std::string line = term_format("%s  %3d  %s  %s", board_label(outcome.board).c_str(), outcome.number,
                                   outcome.file.c_str(), result_name(outcome.result));
    if (outcome.result == MessageStatus::Skipped)
        return line + "\n";
    line += term_format(", %lld bytes", static_cast<long long>(outcome.bytes));
    if (outcome.result != MessageStatus::WouldLoad)
        line += term_format(", %d attempt%s, %.2f s", outcome.attempts, outcome.attempts == 1 ? "" : "s",
                            outcome.seconds);
    if (outcome.result == MessageStatus::Failed)
        line += ": " + outcome.error;
    return line + "\n";
}

std::string board_line(const BoardOutcome& outcome)
{
    std::string line = board_label(outcome.board);
    if (!outcome.board.serial.empty())
        line += " (" + outcome.board.device + ")";
    line += term_format(": %s; %d loaded, %d failed, %d skipped", result_name(outcome.result), outcome.loaded,
                        outcome.failed, outcome.skipped);
    if (outcome.result != BoardStatus::WouldLoad)
        line += term_format(", %.2f s", outcome.seconds);
    if (outcome.result == BoardStatus::Failed)
        line += ": " + outcome.error;
    return line + "\n";
}

std::string summary_line(const LoadSummary& summary)
{
    return term_format("%d board%s, %d failed; %s; exit %d\n", summary.boards, summary.boards == 1 ? "" : "s",
                       summary.failed_boards, summary.changed ? "boards changed" : "no board changed",
                       summary.exit);
}

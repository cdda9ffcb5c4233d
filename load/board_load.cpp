#include "load/board_load.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "terminal/unattended.h"
#include "upload/upload.h"

namespace {

constexpr std::uint8_t START_BYTE = 0x43;
constexpr std::uint8_t ERASE_BYTE = 0x7B;
constexpr std::uint8_t CLOSING_BYTE = 0x3C;

// After an erase the board speaks, then falls quiet: quiet this long is done,
// and it gets this long at most.
constexpr std::uint32_t ERASE_QUIET_MS = 500;
constexpr std::uint32_t ERASE_MOST_MS = 10000;
// The board gives up an upload after a silence; a retry waits for this much
// silence first, longer than any patience a board has been seen to have.
constexpr std::uint32_t ABANDON_QUIET_MS = 3000;
// Reads while waiting for quiet wait at most this long each.
constexpr std::uint32_t LISTEN_MS = 100;
// The upload's own time-outs, which a listen changes.
constexpr std::uint32_t UPLOAD_TIMEOUT_MS = 1000;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void send_bytes(BoardLink& link, std::uint8_t byte, std::uint32_t count)
{
    std::uint8_t bytes[8];
    std::memset(bytes, byte, count);
    board_write(link, bytes, count);
}

// Reads what the board says until it has been quiet for quiet_ms, or most_ms
// have gone by. A read that returns fewer bytes than asked waited its whole
// time-out, so the time is counted in time-outs, on whatever clock the
// driver's waits run. Returns whether the board fell quiet; heard tells
// whether it said anything.
bool wait_for_quiet(BoardLink& link, std::uint32_t quiet_ms, std::uint32_t most_ms, bool& heard)
{
    heard = false;
    board_set_timeouts(link, LISTEN_MS, UPLOAD_TIMEOUT_MS);
    std::uint8_t buffer[64];
    std::uint32_t quiet = 0;
    std::uint32_t waited = 0;
    bool done = false;
    while (!done && waited < most_ms && !interrupt_requested()) {
        std::uint32_t got = 0;
        if (board_read(link, buffer, sizeof buffer, &got) != DRV_OK)
            break;
        if (got > 0) {
            heard = true;
            quiet = 0;
        }
        if (got < sizeof buffer) {
            waited += LISTEN_MS;
            quiet += got == 0 ? LISTEN_MS : 0;
        }
        done = quiet >= quiet_ms;
    }
    board_set_timeouts(link, UPLOAD_TIMEOUT_MS, UPLOAD_TIMEOUT_MS);
    return done;
}

// Why something failed: in English for the events, which scripts read, and
// in the operator's language for the report.
struct Why {
    std::string error;
    std::string reason;
};

// format is marked with tr_noop; both texts get the same values.
Why why(const char* format, ...) __attribute__((format(printf, 1, 2)));
Why why(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    Why said{term_vformat(format, arguments), term_vformat(tr(format), again)};
    va_end(again);
    va_end(arguments);
    return said;
}

struct Attempt {
    int result = UPLOAD_OK;
    Why why;
};

Why upload_error(int result)
{
    switch (result) {
    case UPLOAD_LINK_FAILED: return why(tr_noop("the link failed: a block did not go out or its echo was short"));
    case UPLOAD_ECHO_DIFFERED: return why(tr_noop("the echo differed from the bytes sent"));
    case UPLOAD_HEADER_FAILED:
        return why(tr_noop("the board did not echo the message number or format, or refused the length"));
    case UPLOAD_STOPPED: return why(tr_noop("interrupted"));
    default: return why(tr_noop("upload failed (%d)"), result);
    }
}

// What one try at a message reports, heard through the upload's report.
struct AttemptReport {
    BoardLoad* board = nullptr;
    const BoardLoadSettings* settings = nullptr;
    int number = 0;
    std::int64_t sent_before = 0;  // of the board's whole load
    std::string last_line;         // the console's last line, for the error
    MessageResult result;
};

void keep_line(void* context, const char* text)
{
    auto& report = *static_cast<AttemptReport*>(context);
    // The console's lines start with a line break; the turning bar's
    // characters and the progress line do not count.
    if (text[0] == '\n' && std::strncmp(text, "\n Enviando ", 11) != 0) {
        report.last_line = text + 1;
        while (!report.last_line.empty() && report.last_line.back() == ' ')
            report.last_line.pop_back();
    }
}

void follow_progress(void* context, std::int64_t sent, std::int64_t total)
{
    auto& report = *static_cast<AttemptReport*>(context);
    report.board->sent = report.sent_before + sent;
    if (report.settings->on_progress)
        report.settings->on_progress(*report.board, report.number, sent, total);
}

void keep_result(void* context, const MessageResult& result)
{
    auto& report = *static_cast<AttemptReport*>(context);
    report.result = result;
    report.result.file_name = nullptr;
    report.result.payload = nullptr;
}

bool stop_asked(void*)
{
    return interrupt_requested();
}

Attempt send_once(BoardLoad& board, const BoardLoadSettings& settings, const PlannedMessage& message,
                  std::int64_t sent_before)
{
    AttemptReport heard;
    heard.board = &board;
    heard.settings = &settings;
    heard.number = message.number;
    heard.sent_before = sent_before;
    MessageReport report;
    report.context = &heard;
    report.write = keep_line;
    report.progress = follow_progress;
    report.message = keep_result;
    report.stop = stop_asked;
    Attempt attempt;
    attempt.result = send_payload(board.link, message.payload, message.number, message.file.c_str(), report);
    const std::int64_t announced = std::int64_t{message.payload.n} + (message.payload.n & 1);
    if (attempt.result != UPLOAD_OK) {
        attempt.why = upload_error(attempt.result);
        // The board's own line, as it said it.
        if (!heard.last_line.empty() && attempt.result != UPLOAD_STOPPED) {
            attempt.why.error += ": " + heard.last_line;
            attempt.why.reason += ": " + heard.last_line;
        }
    } else if (!heard.result.answered || heard.result.length_answer != announced) {
        // The console takes a shorter answer for success and sends what it
        // asked for; the board then holds less than the message.
        attempt.result = UPLOAD_HEADER_FAILED;
        attempt.why = why(tr_noop("the board answered the length %lld to %lld bytes"),
                          static_cast<long long>(heard.result.length_answer), static_cast<long long>(announced));
    }
    return attempt;
}

void finish(BoardLoad& board, BoardStatus result, const Why& why)
{
    board.outcome.result = result;
    board.outcome.error = why.error;
    board.outcome.reason = why.reason;
    board.outcome.seconds = seconds_since(board.started);
    board.finished = true;
}

// One line of the board's record; one that cannot be written is said once.
void record(BoardLoad& board, const BoardLoadSettings& settings, RecordKind kind, const PlannedMessage* message = nullptr)
{
    if (settings.record == nullptr || board.board.serial.empty())
        return;
    RecordEvent event;
    event.event = kind;
    if (message != nullptr) {
        event.number = message->number;
        event.file = message->file;
        event.bytes = message->payload.n;
        event.sha256 = message->sha256;
    }
    std::string error;
    if (record_event(*settings.record, board.board.serial, event, error) != 0 && !board.outcome.record_failed) {
        board.outcome.record_failed = true;
        if (settings.on_record_failed)
            settings.on_record_failed(error);
    }
}

MessageOutcome outcome_of(const BoardLoad& board, const PlannedMessage& message)
{
    MessageOutcome outcome;
    outcome.board = board.board;
    outcome.number = message.number;
    outcome.file = message.file;
    outcome.bytes = message.payload.n;
    outcome.sha256 = message.sha256;
    return outcome;
}

bool is_unchanged(const BoardLoad& board, std::size_t index)
{
    return index < board.unchanged.size() && board.unchanged[index];
}

}  // namespace

void load_board(BoardLoad& board, const LoadPlan& plan, const BoardLoadSettings& settings)
{
    board.outcome.board = board.board;
    // A board that holds every message already is sent nothing at all.
    const bool nothing_to_send = !settings.erase_first && !board.unchanged.empty() &&
                                 std::all_of(board.unchanged.begin(), board.unchanged.end(), [](bool b) { return b; });
    if (nothing_to_send) {
        for (const PlannedMessage& message : plan.messages) {
            MessageOutcome outcome = outcome_of(board, message);
            outcome.result = MessageStatus::Unchanged;
            ++board.outcome.unchanged;
            settings.on_message(outcome);
        }
        close_board(board.link);
        finish(board, BoardStatus::Unchanged, Why{});
        return;
    }
    send_bytes(board.link, START_BYTE, 3);

    Why board_error;
    if (settings.erase_first) {
        send_bytes(board.link, ERASE_BYTE, 5);
        // Whatever the board answers, what it held may be gone.
        record(board, settings, RecordKind::Erased);
        bool heard = false;
        const bool quiet = wait_for_quiet(board.link, ERASE_QUIET_MS, ERASE_MOST_MS, heard);
        if (!heard)
            board_error = why(tr_noop("the board said nothing after the erase"));
        else if (!quiet)
            board_error = why(tr_noop("the board did not fall quiet after the erase"));
    }

    std::int64_t sent_before = 0;
    for (std::size_t index = 0; index < plan.messages.size(); ++index) {
        const PlannedMessage& message = plan.messages[index];
        const std::int64_t bytes = message.payload.n;
        MessageOutcome outcome = outcome_of(board, message);
        if (is_unchanged(board, index)) {
            outcome.result = MessageStatus::Unchanged;
            ++board.outcome.unchanged;
            settings.on_message(outcome);
            continue;
        }
        if (interrupt_requested() && board_error.error.empty())
            board_error = why(tr_noop("interrupted"));
        if (!board_error.error.empty()) {
            outcome.result = MessageStatus::Skipped;
            ++board.outcome.skipped;
            settings.on_message(outcome);
            continue;
        }
        board.message = static_cast<int>(index) + 1;
        const auto started = std::chrono::steady_clock::now();
        Attempt attempt;
        for (;;) {
            ++outcome.attempts;
            attempt = send_once(board, settings, message, sent_before);
            if (attempt.result == UPLOAD_OK || interrupt_requested() || outcome.attempts > settings.retries)
                break;
            bool heard = false;
            wait_for_quiet(board.link, ABANDON_QUIET_MS, ABANDON_QUIET_MS * 4, heard);
            board_purge_rx(board.link);
        }
        outcome.seconds = seconds_since(started);
        sent_before += bytes + (bytes & 1);
        board.sent = sent_before;
        record(board, settings, attempt.result == UPLOAD_OK ? RecordKind::Loaded : RecordKind::Failed, &message);
        if (attempt.result == UPLOAD_OK) {
            outcome.result = MessageStatus::Loaded;
            ++board.outcome.loaded;
        } else {
            outcome.result = MessageStatus::Failed;
            const Why failed = interrupt_requested() ? why(tr_noop("interrupted")) : attempt.why;
            outcome.error = failed.error;
            outcome.reason = failed.reason;
            board_error = why(tr_noop("message %d (%s) failed"), message.number, message.file.c_str());
            ++board.outcome.failed;
        }
        settings.on_message(outcome);
    }

    if (board_error.error.empty())
        send_bytes(board.link, CLOSING_BYTE, 1);
    close_board(board.link);
    finish(board, board_error.error.empty() ? BoardStatus::Loaded : BoardStatus::Failed, board_error);
}

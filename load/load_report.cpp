/*
 * Formats the plain-text report of a load: one line per message, one per board and a closing
 * summary, each ending in a newline and translated into the operator's language. message_line and
 * board_line both name the board through board_label, and board_line gives the end state through
 * board_result, which the progress line uses too. Counts are passed to tr_plural as unsigned long
 * so the translation picks its plural form.
 */
#include "load/load_report.h"

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

std::string board_label(const BoardIdentity& board)
{
    // With no serial number the label carries the device name, marked as having no serial.
    return board.serial.empty() ? term_format(tr("(no serial) %s"), board.device.c_str()) : board.serial;
}

}  // namespace

const char* board_result(BoardStatus result)
{
    // Every BoardStatus has a case; the return after the switch only covers a value outside the
    // enum.
    switch (result) {
    // TRANSLATORS: how a board's load ended, in its report line and its
    // progress line; so are the three below.
    case BoardStatus::Loaded: return tr("loaded");
    case BoardStatus::Failed: return tr("failed");
    case BoardStatus::WouldLoad: return tr("would-load");
    case BoardStatus::Unchanged: return tr("unchanged");
    }
    // An unknown status reads as a failure.
    return tr("failed");
}

std::string message_line(const MessageOutcome& outcome)
{
    // The board, the message number padded to three columns and the file start every message line.
    const std::string line =
        term_format("%s  %3d  %s  ", board_label(outcome.board).c_str(), outcome.number, outcome.file.c_str());
    const auto bytes = static_cast<long long>(outcome.bytes);
    // The count in unsigned form selects the plural; the signed value is still what gets printed.
    const auto attempts = static_cast<unsigned long>(outcome.attempts);
    switch (outcome.result) {
    case MessageStatus::Skipped: return line + tr("skipped\n");
    case MessageStatus::WouldLoad: return line + term_format(tr("would-load, %lld bytes\n"), bytes);
    case MessageStatus::Unchanged: return line + term_format(tr("unchanged, %lld bytes\n"), bytes);
    case MessageStatus::Loaded:
        return line + term_format(tr_plural("loaded, %lld bytes, %d attempt, %.2f s\n",
                                            "loaded, %lld bytes, %d attempts, %.2f s\n", attempts),
                                  bytes, outcome.attempts, outcome.seconds);
    // A failure leaves the switch so its line, which adds the reason, is built below.
    case MessageStatus::Failed: break;
    }
    // TRANSLATORS: the last %s is why the message failed.
    return line + term_format(tr_plural("failed, %lld bytes, %d attempt, %.2f s: %s\n",
                                        "failed, %lld bytes, %d attempts, %.2f s: %s\n", attempts),
                              bytes, outcome.attempts, outcome.seconds, outcome.reason.c_str());
}

std::string board_line(const BoardOutcome& outcome)
{
    std::string line = board_label(outcome.board);
    // The device is added in parentheses only beside a serial, because a board without one already
    // shows its device in the label.
    if (!outcome.board.serial.empty())
        line += " (" + outcome.board.device + ")";
    // TRANSLATORS: the first %s is how the board's load ended ("loaded"),
    // the numbers count its messages.
    line += term_format(tr(": %s; %d loaded, %d failed, %d skipped"), board_result(outcome.result), outcome.loaded,
                        outcome.failed, outcome.skipped);
    // The unchanged count appears only when some message was left as the board held it.
    if (outcome.unchanged > 0)
        line += term_format(tr(", %d unchanged"), outcome.unchanged);
    if (outcome.record_failed)
        line += tr(", record not written");
    // A check run and an unchanged board sent nothing, so their time is left out.
    if (outcome.result != BoardStatus::WouldLoad && outcome.result != BoardStatus::Unchanged)
        line += term_format(", %.2f s", outcome.seconds);
    // Only a failed board gets the reason, in the operator's language.
    if (outcome.result == BoardStatus::Failed)
        line += ": " + outcome.reason;
    return line + "\n";
}

std::string summary_line(const LoadSummary& summary)
{
    // The board count picks the plural; changed picks between the two wordings.
    const auto boards = static_cast<unsigned long>(summary.boards);
    if (summary.changed)
        return term_format(tr_plural("%d board, %d failed; boards changed; exit %d\n",
                                     "%d boards, %d failed; boards changed; exit %d\n", boards),
                           summary.boards, summary.failed_boards, summary.exit);
    return term_format(tr_plural("%d board, %d failed; no board changed; exit %d\n",
                                 "%d boards, %d failed; no board changed; exit %d\n", boards),
                       summary.boards, summary.failed_boards, summary.exit);
}

/*
 * Works out, per planned message, whether a board already holds it according to the record kept on
 * this host. unchanged_on_board finds and reads the board's record, falling back to a whole load
 * and saying why, and hands the parsed events, reduced by board_holdings, to unchanged_messages.
 */
#include "load/load_record.h"

#include <map>

#include "terminal/terminal.h"
#include "terminal/translation.h"

std::vector<bool> unchanged_messages(const LoadPlan& plan, const BoardHoldings& holdings)
{
    // A number listed twice keeps the index of its later entry, since each pass overwrites the
    // earlier one.
    std::map<int, std::size_t> last;
    for (std::size_t index = 0; index < plan.messages.size(); ++index)
        last[plan.messages[index].number] = index;
    std::vector<bool> unchanged(plan.messages.size(), false);
    for (std::size_t index = 0; index < plan.messages.size(); ++index) {
        // Every entry is judged by the last entry for its number, so with entries 3:a, 5:b, 3:c
        // both entries for 3 are compared with c and share one verdict.
        const PlannedMessage& latest = plan.messages[last[plan.messages[index].number]];
        const RecordEvent* held = held_message(holdings, latest.number);
        // An empty hash never matches, and the byte count must agree as well as the hash.
        unchanged[index] = held != nullptr && !latest.sha256.empty() && held->sha256 == latest.sha256 &&
                           held->bytes == latest.payload.n;
    }
    return unchanged;
}

std::vector<bool> unchanged_on_board(const LoadPlan& plan, const BoardIdentity& board, const std::string& folder,
                                     const std::function<void(const std::string&)>& say)
{
    std::vector<bool> whole(plan.messages.size(), false);
    // The record is found by serial number, so a board without one has no record to read.
    if (board.serial.empty()) {
        say(term_format(tr("the board at %s has no serial number, so no record: it is loaded whole"),
                        board.device.c_str()));
        return whole;
    }
    if (folder.empty()) {
        say(term_format(
            tr("no record folder (give --record DIR or set MENSAGENS_RECORD): the board %s is loaded whole"),
            board.serial.c_str()));
        return whole;
    }
    std::vector<RecordEvent> events;
    // Damaged lines are reported through say by read_record itself.
    const int read = read_record(record_path(folder, board.serial), events, say);
    if (read == RECORD_MISSING)
        // TRANSLATORS: a board's serial number, then the record folder.
        say(term_format(tr("no record of the board %s in %s: it is loaded whole"), board.serial.c_str(),
                        folder.c_str()));
    else if (read != RECORD_READ)
        say(term_format(tr("the board %s is loaded whole"), board.serial.c_str()));
    // Any result but RECORD_READ, missing or otherwise, loads every message.
    if (read != RECORD_READ)
        return whole;
    return unchanged_messages(plan, board_holdings(events));
}

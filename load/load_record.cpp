#include "load/load_record.h"

#include <map>

std::vector<bool> unchanged_messages(const LoadPlan& plan, const BoardHoldings& holdings)
{
    std::map<int, std::size_t> last;
    for (std::size_t index = 0; index < plan.messages.size(); ++index)
        last[plan.messages[index].number] = index;
    std::vector<bool> unchanged(plan.messages.size(), false);
    for (std::size_t index = 0; index < plan.messages.size(); ++index) {
        const PlannedMessage& latest = plan.messages[last[plan.messages[index].number]];
        const RecordEvent* held = held_message(holdings, latest.number);
        unchanged[index] = held != nullptr && !latest.sha256.empty() && held->sha256 == latest.sha256 &&
                           held->bytes == latest.payload.n;
    }
    return unchanged;
}

std::vector<bool> unchanged_on_board(const LoadPlan& plan, const BoardIdentity& board, const std::string& folder,
                                     const std::function<void(const std::string&)>& say)
{
    std::vector<bool> whole(plan.messages.size(), false);
    if (board.serial.empty()) {
        say("the board at " + board.device + " has no serial number, so no record: it is loaded whole");
        return whole;
    }
    if (folder.empty()) {
        say("no record folder (give --record DIR or set MENSAGENS_RECORD): the board " + board.serial +
            " is loaded whole");
        return whole;
    }
    std::vector<RecordEvent> events;
    const int read = read_record(record_path(folder, board.serial), events, say);
    if (read == RECORD_MISSING)
        say("no record of the board " + board.serial + " in " + folder + ": it is loaded whole");
    else if (read != RECORD_READ)
        say("the board " + board.serial + " is loaded whole");
    if (read != RECORD_READ)
        return whole;
    return unchanged_messages(plan, board_holdings(events));
}

/*
 * Tests which planned messages a load may skip. board_holdings turns a board's event record into
 * what the board holds, and unchanged_messages gives one flag per plan entry. unchanged_on_board
 * reads the record file named after the board's serial number from a directory, and says through a
 * callback why it cannot use one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/load_record.h"
#include "test_support.h"

namespace {

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');
const std::string SHA_C(64, 'c');

// Every message gets a payload of 100 bytes, the same count event() records, so in most cases the
// hash alone decides a match.
LoadPlan plan_of(const std::vector<std::tuple<int, std::string, std::string>>& entries)
{
    LoadPlan plan;
    for (const auto& [number, file, sha256] : entries) {
        PlannedMessage message;
        message.number = number;
        message.file = file;
        message.sha256 = sha256;
        message.payload.n = 100;
        plan.messages.push_back(std::move(message));
    }
    return plan;
}

// The zero number and empty hash suit Erased events, which name no message.
RecordEvent event(RecordKind kind, int number = 0, const std::string& sha256 = "")
{
    RecordEvent event;
    event.event = kind;
    event.number = number;
    event.bytes = 100;
    event.sha256 = sha256;
    return event;
}

TEST(ChangedOnly, ANumberIsUnchangedWhenTheBoardHoldsTheListsLastEntryForIt)
{
    // 1 twice: its last entry counts, and both are skipped or both sent.
    const LoadPlan plan = plan_of({{1, "old.wav", SHA_A}, {2, "b.wav", SHA_B}, {1, "new.wav", SHA_C}, {3, "c.wav", SHA_C}});
    // Flags follow plan order, so number 1's two entries always share a flag. In "1 holds the
    // first entry's payload" the board has SHA_A for 1, while the list's last entry for 1 has
    // SHA_C, so both entries are false. In "an erase since the load" the erase forgets 2, and only
    // the later load of 3 counts.
    const struct {
        const char* name;
        std::vector<RecordEvent> record;
        std::vector<bool> unchanged;
    } cases[] = {
        {"nothing recorded", {}, {false, false, false, false}},
        {"all held",
         {event(RecordKind::Loaded, 1, SHA_C), event(RecordKind::Loaded, 2, SHA_B), event(RecordKind::Loaded, 3, SHA_C)},
         {true, true, true, true}},
        {"1 holds the first entry's payload, not the last's",
         {event(RecordKind::Loaded, 1, SHA_A), event(RecordKind::Loaded, 2, SHA_B)},
         {false, true, false, false}},
        {"a failure since the load",
         {event(RecordKind::Loaded, 2, SHA_B), event(RecordKind::Failed, 2)},
         {false, false, false, false}},
        {"an erase since the load",
         {event(RecordKind::Loaded, 2, SHA_B), event(RecordKind::Erased), event(RecordKind::Loaded, 3, SHA_C)},
         {false, false, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unchanged_messages(plan, board_holdings(c.record)), c.unchanged) << c.name;

    // The same hash with another length is another payload.
    RecordEvent shorter = event(RecordKind::Loaded, 2, SHA_B);
    // 99 bytes against the plan's 100: no entry matches, though the hash does.
    shorter.bytes = 99;
    EXPECT_EQ(unchanged_messages(plan, board_holdings({shorter})), std::vector<bool>(4, false));
}

TEST(ChangedOnly, ABoardWithoutASerialNumberOrARecordIsLoadedWholeWithANote)
{
    ScratchDir dir;
    const LoadPlan plan = plan_of({{1, "a.wav", SHA_A}});
    std::vector<std::string> said;
    const auto say = [&said](const std::string& line) { said.push_back(line); };
    // The empty serial and the serial without an FT1.jsonl file both load everything, and each
    // says one line.
    EXPECT_EQ(unchanged_on_board(plan, BoardIdentity{"", "/dev/ttyUSB0"}, dir.path, say), std::vector<bool>{false});
    EXPECT_EQ(unchanged_on_board(plan, BoardIdentity{"FT1", "/dev/ttyUSB0"}, dir.path, say), std::vector<bool>{false});
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("no serial number"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("no record of the board FT1"), std::string::npos) << said[1];

    // A good line followed by a damaged one still lets message 1 count as held, with one note
    // naming the damage.
    dir.write("FT1.jsonl", record_line(event(RecordKind::Loaded, 1, SHA_A)) + "damaged\n");
    said.clear();
    EXPECT_EQ(unchanged_on_board(plan, BoardIdentity{"FT1", "/dev/ttyUSB0"}, dir.path, say), std::vector<bool>{true});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("damaged"), std::string::npos) << said[0];
}

}  // namespace

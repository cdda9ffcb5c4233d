/*
 * Drives send_message through the board link against the simulated board in sim_world, then checks
 * what the board stored and the upload state it was left in. Each test starts from sim_reset and a
 * freshly opened link. Fault fields make the board withhold or change echoes or refuse the length,
 * and the on_store and on_erase hooks decide whether its memory takes a write. Resetting faults to
 * a default SimUploadFaults between sends shows whether a failed upload leaves the board ready for
 * the next one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class SimBoardUpload : public testing::Test {
protected:
    // sim_reset must come first, so no messages, faults or hooks from an earlier test reach this
    // open. The open runs under run_with_terminal, so anything it prints goes to a scratch screen.
    void SetUp() override
    {
        sim_reset();
        run_with_terminal("", [&] { return open_board(link); });
    }
    void TearDown() override { close_board(link); }

    // Uploads payload as a GSM message named m.gsm under number and returns only the upload's
    // result code. Number 4 is the default.
    int send(const Bytes& payload, int number = 4)
    {
        return run_with_terminal("", [&] {
                   return send_message(link, FileKind::GSM, number, FORMAT_GSM, payload.data(),
                                       static_cast<std::int32_t>(payload.size()), "m.gsm", nullptr);
               }).result;
    }

    BoardLink link;
};

TEST_F(SimBoardUpload, StoresTheMessageUnderItsNumberAndFormat)
{
    int stored_number = -1;
    sim_world().board.on_store = [&](int number, const SimMessage&) {
        stored_number = number;
        return true;
    };
    const Bytes payload(40, 0x11);
    // The board stores 260 as 4, that is 260 modulo 256, so the number reaches the board as a
    // single byte.
    EXPECT_EQ(send(payload, 260), UPLOAD_OK);
    EXPECT_EQ(stored_number, 4);
    EXPECT_EQ(sim_world().board.messages.at(4).format, FORMAT_GSM);
    EXPECT_EQ(sim_world().board.messages.at(4).payload, payload);
    // A completed upload returns the board to Idle, ready for the next header.
    EXPECT_EQ(sim_world().board.state, SimUploadState::Idle);
}

// A board whose memory could not keep the message withholds the last echo:
// the tool sees the upload fail, and the board keeps what it had.
TEST_F(SimBoardUpload, AMemoryThatFailsWithholdsTheLastEcho)
{
    EXPECT_EQ(send(Bytes(40, 0x11)), UPLOAD_OK);
    sim_world().board.on_store = [](int, const SimMessage&) { return false; };
    EXPECT_EQ(send(Bytes(40, 0x22)), UPLOAD_LINK_FAILED);
    // A second number with a shorter payload fails the same way, so the refusal does not depend on
    // the slot already in use.
    EXPECT_EQ(send(Bytes(34, 0x33), 9), UPLOAD_LINK_FAILED);
    EXPECT_EQ(sim_world().board.messages.size(), 1u);
    EXPECT_EQ(sim_world().board.messages.at(4).payload, Bytes(40, 0x11));
    EXPECT_EQ(sim_world().board.state, SimUploadState::Idle);

    // With erase refusing as well, five '{' bytes fed straight to the board, bypassing the link,
    // are answered with the memory-failure line.
    sim_world().board.on_erase = [] { return false; };
    std::vector<std::uint8_t> answer;
    for (int i = 0; i < 5; ++i)
        sim_board_receive(sim_world().board, '{', answer);
    EXPECT_EQ(std::string(answer.begin(), answer.end()), SIM_LINE_MEMORY_FAILED);
}

TEST_F(SimBoardUpload, PayloadBytesThatLookLikeCommandsStayPayload)
{
    // Every one of these bytes also appears in the link's commands. The board must store them as
    // data, stay programming-locked and leave nothing unread in rx.
    const Bytes payload{'>', '>', '>', 'C', 'C', 'C', '{', '{', '{', '{', '{', '*', '<', 'Q'};
    EXPECT_EQ(send(payload), UPLOAD_OK);
    EXPECT_EQ(sim_world().board.messages.at(4).payload, payload);
    EXPECT_TRUE(sim_world().board.programming_locked);
    EXPECT_TRUE(sim_world().rx.empty());
}

TEST_F(SimBoardUpload, UploadAbandonedAfterALinkFailureDoesNotHoldTheBoard)
{
    // Echoes stop partway through the 64-byte payload, so the host gives up while the board still
    // expects payload bytes.
    sim_world().board.faults.stop_echo_at = 20;
    EXPECT_EQ(send(Bytes(64, 0x22)), UPLOAD_LINK_FAILED);
    EXPECT_EQ(sim_world().board.state, SimUploadState::Payload);
    // No simulated time passes before the next send, yet it succeeds, so a new header is enough to
    // leave the abandoned Payload state.
    sim_world().board.faults = SimUploadFaults{};
    const Bytes payload(34, 0x33);
    EXPECT_EQ(send(payload), UPLOAD_OK);
    EXPECT_EQ(sim_world().board.messages.at(4).payload, payload);
}

TEST_F(SimBoardUpload, RefusedLengthLeavesTheBoardIdle)
{
    // The board answers the length with a fixed -1 instead of echoing it. The host then stops at
    // the header, and nothing is stored.
    sim_world().board.faults.fixed_length_answer = true;
    sim_world().board.faults.length_answer = -1;
    EXPECT_EQ(send(Bytes(34, 0x44)), UPLOAD_HEADER_FAILED);
    EXPECT_EQ(sim_world().board.state, SimUploadState::Idle);
    EXPECT_TRUE(sim_world().board.messages.empty());
    sim_world().board.faults = SimUploadFaults{};
    EXPECT_EQ(send(Bytes(34, 0x55)), UPLOAD_OK);
}

// pause_us is how far simulated time moves after the abandoned upload. retry_result is what the
// next send must return.
struct PauseCase {
    const char* name;
    std::uint64_t pause_us;
    int retry_result;
};

// Lets gtest print a case by its name rather than its raw bytes.
void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimBoardSilence : public SimBoardUpload, public testing::WithParamInterface<PauseCase> {};

// After a bad echo the host gives up at once; only a silence longer than the
// board's patience tells the board that the upload is over.
TEST_P(SimBoardSilence, EndsAnUploadTheHostLeft)
{
    const PauseCase& c = GetParam();
    // An echo changes early, so the host stops with UPLOAD_ECHO_DIFFERED while the board still
    // waits for the rest of the payload.
    sim_world().board.faults.change_echo_at = 3;
    EXPECT_EQ(send(Bytes(64, 0x66)), UPLOAD_ECHO_DIFFERED);
    sim_world().board.faults = SimUploadFaults{};
    // Only the simulated clock moves; no real time is spent.
    sim_world().now_us += c.pause_us;
    EXPECT_EQ(send(Bytes(34, 0x77)), c.retry_result);
}

// The two pauses fall just either side of the board's patience. At 500'001 µs the board has
// dropped the old upload and the retry succeeds. At 500'000 µs it has not, and the retry fails at
// its header.
INSTANTIATE_TEST_SUITE_P(
    Pauses, SimBoardSilence,
    testing::Values(PauseCase{"LongerThanPatience", 500'001, UPLOAD_OK},
                    PauseCase{"WithinPatience", 500'000, UPLOAD_HEADER_FAILED}),
    [](const testing::TestParamInfo<PauseCase>& param_info) { return param_info.param.name; });

}  // namespace

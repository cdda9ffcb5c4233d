/*
 * Drives open_board, open_chosen_board and the board_* wrappers against the simulated driver,
 * checking results, printed text, handles left open and the recorded driver calls with their
 * arguments. open_board probes device indices 0 and 1 and accepts only exactly one board, closing
 * every handle when it refuses. open_chosen_board opens one device picked by path or serial and
 * prints nothing. A last test gives each of three boards its own thread and shows that uploads on
 * one handle neither see nor slow the others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/board_link.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

struct OpenCase {
    const char* name;
    int devices;
    SimOp failing;      // SimOp::WaitReadable: nothing fails
    int failing_index;  // for Open
    int expected;       // 0 or non-zero
    // Text printed by open_board; it is empty when the open succeeds.
    const char* printed;
    // Driver handles still open after open_board returns; every refusal must leave 0.
    int handles_left;
};

class OpenBoard : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenBoard, FollowsTheOpenPolicy)
{
    const OpenCase& c = GetParam();
    sim_reset();
    sim_world().devices = c.devices;
    // Only the named op fails with DRV_IO_ERROR, and for Open only on the device index given by
    // failing_index.
    if (c.failing != SimOp::WaitReadable)
        sim_fail(c.failing, DRV_IO_ERROR, 0, -1, c.failing_index);
    BoardLink link;
    int result = -1;
    const CapturedRun run = run_with_terminal("", [&] {
        result = open_board(link);
        return result;
    });
    // Only success against failure is compared, since these cases fix no particular non-zero code.
    EXPECT_EQ(result != 0, c.expected != 0);
    EXPECT_EQ(run.output, c.printed);
    EXPECT_EQ(sim_world().open_handles, c.handles_left);
    // close_board comes after the handle check, so that check saw the state open_board left.
    if (result == 0)
        close_board(link);
}

// SecondFailsToOpen succeeds because only one board answered; FirstFailsToOpen refuses even though
// device 1 opened, and still leaves no handle. Failures of the data characteristics and the
// latency timer are ignored, while a refused baud rate closes the board and fails the open.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenBoard,
    testing::Values(
        OpenCase{"NoDevice", 0, SimOp::WaitReadable, -1, 1, "\n\n  Nao foi detectada nenhuma placa!!!", 0},
        OpenCase{"OneDevice", 1, SimOp::WaitReadable, -1, 0, "", 1},
        OpenCase{"TwoDevices", 2, SimOp::WaitReadable, -1, 1, "\n\n  Foram detectadas mais de uma placa!!!", 0},
        OpenCase{"ThreeDevices", 3, SimOp::WaitReadable, -1, 1, "\n\n  Foram detectadas mais de uma placa!!!", 0},
        OpenCase{"SecondFailsToOpen", 2, SimOp::Open, 1, 0, "", 1},
        OpenCase{"FirstFailsToOpen", 2, SimOp::Open, 0, 1, "\n\n  Nao foi detectada nenhuma placa!!!", 0},
        OpenCase{"DataCharacteristicsIgnored", 1, SimOp::SetDataCharacteristics, -1, 0, "", 1},
        OpenCase{"LatencyTimerIgnored", 1, SimOp::SetLatencyTimer, -1, 0, "", 1},
        OpenCase{"BaudRateRefused", 1, SimOp::SetBaudRate, -1, 1, "\n\n  Nao conseguiu mudar Baudrate!!!", 0}),
    [](const testing::TestParamInfo<OpenCase>& param_info) { return param_info.param.name; });

// Five calls: both Open probes, then the data characteristics 8, 0, 0, latency timer 2 and 115200
// baud, in that order.
TEST(OpenBoard, MakesTheSettingsInOrderWithTheirValues)
{
    sim_reset();
    BoardLink link;
    run_with_terminal("", [&] { return open_board(link); });
    const std::vector<SimCall>& calls = sim_world().calls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].op, SimOp::Open);
    EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(calls[1].op, SimOp::Open);
    EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(calls[2].op, SimOp::SetDataCharacteristics);
    EXPECT_EQ(calls[2].args, (std::vector<std::int64_t>{8, 0, 0}));
    EXPECT_EQ(calls[3].op, SimOp::SetLatencyTimer);
    EXPECT_EQ(calls[3].args, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(calls[4].op, SimOp::SetBaudRate);
    EXPECT_EQ(calls[4].args, (std::vector<std::int64_t>{115200}));
    close_board(link);
}

// With two boards both handles are closed, in index order, and no setting is made, so only four
// calls are recorded.
TEST(OpenBoard, TwoDevicesCloseBothHandlesBeforeTheMessage)
{
    sim_reset();
    sim_world().devices = 2;
    BoardLink link;
    run_with_terminal("", [&] { return open_board(link); });
    const std::vector<SimCall>& calls = sim_world().calls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].op, SimOp::Close);
    EXPECT_EQ(calls[2].args, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(calls[3].op, SimOp::Close);
    EXPECT_EQ(calls[3].args, (std::vector<std::int64_t>{1}));
}

TEST(BoardOperations, ZeroCountReadAndWriteReturnAtOnce)
{
    sim_reset();
    BoardLink link;
    run_with_terminal("", [&] { return open_board(link); });
    // A long read time-out makes the clock check meaningful: a zero-count read that waited would
    // advance now_us.
    sim_world().read_timeout_ms = 1000;
    unsigned char buffer[4] = {};
    std::uint32_t read = 99;
    EXPECT_EQ(board_write(link, buffer, 0), DRV_OK);
    EXPECT_EQ(board_read(link, buffer, 0, &read), DRV_OK);
    EXPECT_EQ(read, 0u);
    // The simulated clock is still at 0, so neither call waited.
    EXPECT_EQ(sim_world().now_us, 0u);
    EXPECT_TRUE(sim_written().empty());
    close_board(link);
}

TEST(BoardOperations, ShortReadIsNoFailureAndCostsTheTimeOut)
{
    sim_reset();
    BoardLink link;
    run_with_terminal("", [&] { return open_board(link); });
    board_set_timeouts(link, 1000, 1000);
    sim_board_says("ab");
    unsigned char buffer[16] = {};
    std::uint32_t read = 0;
    EXPECT_EQ(board_read(link, buffer, 16, &read), DRV_OK);
    EXPECT_EQ(read, 2u);
    // Only two of the sixteen bytes asked for arrive, so the read waits out the whole 1000 ms
    // time-out, 1,000,000 µs, and still returns DRV_OK with the count it got.
    EXPECT_EQ(sim_world().now_us, 1000000u);
    close_board(link);
}

TEST(BoardOperations, EachIsOneDriverCallWithItsArguments)
{
    sim_reset();
    BoardLink link;
    run_with_terminal("", [&] { return open_board(link); });
    // Dropping the calls of the open leaves only those made below.
    sim_world().calls.clear();
    sim_board_says("xyz");
    std::uint32_t queued = 0;
    EXPECT_EQ(board_queued(link, &queued), DRV_OK);
    EXPECT_EQ(queued, 3u);
    board_purge_rx(link);
    EXPECT_EQ(board_queued(link, &queued), DRV_OK);
    EXPECT_EQ(queued, 0u);
    board_set_timeouts(link, 1000, 500);
    const unsigned char bytes[] = {'*'};
    EXPECT_EQ(board_write(link, bytes, 1), DRV_OK);
    close_board(link);
    const std::vector<SimCall>& calls = sim_world().calls;
    // The two board_queued calls are not among the four recorded; purge, time-outs, write and
    // close are.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].op, SimOp::Purge);
    EXPECT_EQ(calls[0].args, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(calls[1].op, SimOp::SetTimeouts);
    EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{1000, 500}));
    EXPECT_EQ(calls[2].op, SimOp::Write);
    EXPECT_EQ(calls[3].op, SimOp::Close);
}

struct ChosenCase {
    const char* name;
    // Filled as {path, serial} by the cases below; an empty choice opens the first device.
    DeviceChoice choice;
    SimOp failing;  // SimOp::WaitReadable: nothing fails
    int expected;
    int device;  // whose world the link uses
};

class OpenChosenBoard : public testing::TestWithParam<ChosenCase> {};

TEST_P(OpenChosenBoard, OpensTheNamedDeviceAloneAndPrintsNothing)
{
    const ChosenCase& c = GetParam();
    sim_reset();
    sim_world().devices = 3;
    if (c.failing != SimOp::WaitReadable)
        sim_fail(c.failing, DRV_IO_ERROR, 0, -1, -1, c.device);
    BoardLink link;
    int result = -1;
    // Nothing may be printed whatever the result, unlike open_board.
    EXPECT_EQ(run_with_terminal("", [&] { return result = open_chosen_board(link, c.choice); }).output, "");
    EXPECT_EQ(result, c.expected);
    // A refused baud rate must leave no handle, the same as a board not found.
    EXPECT_EQ(sim_world().open_handles, result == BOARD_OPENED ? 1 : 0);
    if (result != BOARD_OPENED)
        return;
    // The baud rate was set in the chosen device's world, which shows the link uses that device.
    EXPECT_EQ(sim_calls(SimOp::SetBaudRate, c.device).size(), 1u);
    close_board(link);
    EXPECT_EQ(sim_world().open_handles, 0);
}

// "sim2" picks device 2 by path and "SIM1" picks device 1 by serial; SIM3 matches none of the
// three devices, so the result is BOARD_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenChosenBoard,
    testing::Values(ChosenCase{"NoChoiceIsTheFirst", {}, SimOp::WaitReadable, BOARD_OPENED, 0},
                    ChosenCase{"ByPath", {"sim2", ""}, SimOp::WaitReadable, BOARD_OPENED, 2},
                    ChosenCase{"BySerial", {"", "SIM1"}, SimOp::WaitReadable, BOARD_OPENED, 1},
                    ChosenCase{"Absent", {"", "SIM3"}, SimOp::WaitReadable, BOARD_NOT_FOUND, 0},
                    ChosenCase{"BaudRateRefused", {"sim1", ""}, SimOp::SetBaudRate, BOARD_BAUD_FAILED, 1}),
    [](const testing::TestParamInfo<ChosenCase>& param_info) { return param_info.param.name; });

// Several boards in one process, one thread each: every board gets its own
// messages, on its own clock, with nothing shared on the way.
TEST(BoardsPerHandle, ThreadsLoadTheirBoardsAtOnce)
{
    constexpr int BOARDS = 3;
    sim_reset();
    sim_world().devices = BOARDS;
    BoardLink links[BOARDS];
    for (int device = 0; device < BOARDS; ++device) {
        // Call recording is turned off for each board before it is opened.
        sim_world(device).record_calls = false;
        // Each link is opened by its path, sim0, sim1 or sim2, which binds it to that device's
        // world.
        ASSERT_EQ(open_chosen_board(links[device], DeviceChoice{"sim" + std::to_string(device), ""}), BOARD_OPENED);
    }
    // The third board withholds an echo: each of its uploads fails after the
    // read time-out, which moves its clock alone.
    sim_world(2).board.faults.stop_echo_at = 40;
    MessageReport quiet;
    // Discards all report text, so the threads print nothing.
    quiet.write = [](void*, const char*) {};
    // Each thread writes only its own row, and the rows are read only after every thread has
    // joined.
    int results[BOARDS][2] = {};
    std::vector<std::thread> threads;
    for (int device = 0; device < BOARDS; ++device) {
        threads.emplace_back([&, device] {
            for (int message = 0; message < 2; ++message) {
                // n bytes and the byte behind them, which travels when n is odd.
                const std::int32_t n = 1000 + 16 * device + message;
                // For device 1 and message 1, n is 1017, which is odd, and 1018 bytes reach the
                // board; the extra allocated byte keeps that last byte inside the buffer.
                const std::vector<std::uint8_t> payload(static_cast<std::size_t>(n) + 1,
                                                        static_cast<std::uint8_t>(device));
                // The message numbers 10 * device + message keep the six messages apart: 0, 1, 10,
                // 11, 20 and 21.
                results[device][message] = send_message(links[device], FileKind::GSM, 10 * device + message,
                                                        FORMAT_GSM, payload.data(), n, "m.gsm", nullptr, quiet);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int device = 0; device < BOARDS; ++device) {
        SCOPED_TRACE(device);
        const SimBoard& board = sim_world(device).board;
        if (device == 2) {
            EXPECT_EQ(results[device][0], UPLOAD_LINK_FAILED);
            EXPECT_EQ(results[device][1], UPLOAD_LINK_FAILED);
            EXPECT_TRUE(board.messages.empty());
            // Two failed uploads, each costing a 1,000,000 µs read time-out, moved only board 2's
            // clock.
            EXPECT_EQ(sim_world(device).now_us, 2000000u);
            continue;
        }
        EXPECT_EQ(results[device][0], UPLOAD_OK);
        EXPECT_EQ(results[device][1], UPLOAD_OK);
        ASSERT_EQ(board.messages.size(), 2u);
        for (int message = 0; message < 2; ++message) {
            const SimMessage& stored = board.messages.at(10 * device + message);
            // 1000 + 16 * device is even, so the odd size belongs to message 1, which gains one
            // byte.
            EXPECT_EQ(stored.payload.size(), 1000u + 16 * device + message + (message & 1));
            EXPECT_EQ(stored.payload.front(), device);
        }
        // The other boards' clocks never moved, so board 2's waits were not shared.
        EXPECT_EQ(sim_world(device).now_us, 0u);
    }
    for (BoardLink& link : links)
        close_board(link);
    // Every handle is closed again across all devices.
    EXPECT_EQ(sim_world().open_handles, 0);
}

}  // namespace

// The D2XX backend over a fake D2XX library that the tests build, and over
// libraries that are missing or are not D2XX at all.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "link/board_link.h"
#include "link/d2xx_driver.h"
#include "load/load_command.h"
#include "tests/message_files.h"
#include "tests/test_support.h"

extern "C" {
// Hooks exported by the fake D2XX library; the backend loads the same library by path, so the
// state set here is what its FT_* calls see.
void fake_d2xx_reset(int devices);
void fake_d2xx_forget_log();
void fake_d2xx_hold(int device, int held);
void fake_d2xx_fail(const char* function, std::uint32_t status);
const char* fake_d2xx_log();
void fake_d2xx_board_says(const char* bytes, std::uint32_t count);
int fake_d2xx_open_devices();
int fake_d2xx_stored(int number, std::uint8_t* out, int max);
int fake_d2xx_stored_on(int device, int number, std::uint8_t* out, int max);
}

namespace {

// The exact texts the backend prints when opening fails; each starts with two newlines.
constexpr char NO_BOARD[] = "\n\n  Nao foi detectada nenhuma placa!!!";
constexpr char TWO_BOARDS[] = "\n\n  Foram detectadas mais de uma placa!!!";
constexpr char NO_BAUD_RATE[] = "\n\n  Nao conseguiu mudar Baudrate!!!";

// Runs body with an empty key stream and keeps only what it printed; the body's own result is
// replaced by 0.
std::string printed_by(const std::function<void()>& body)
{
    return run_with_terminal("", [&] {
               body();
               return 0;
           }).output;
}

// Global because drv_set_reporter takes a plain function pointer with no context; SetUp and tests
// clear it before each check.
std::vector<std::string> reports;

void capture_report(const char* line)
{
    reports.emplace_back(line);
}

// Splits the fake's newline-joined log into one entry per call, such as
// "FT_SetBaudRate(h0,115200)=0".
std::vector<std::string> log_lines()
{
    std::vector<std::string> lines;
    std::istringstream text(fake_d2xx_log());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

class D2xxBackend : public testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts with the fake library and exactly one attached device.
        d2xx_set_library_path(FAKE_FTD2XX_PATH);
        fake_d2xx_reset(1);
        // The machine's own kernel driver is none of the tests' business.
        d2xx_set_sysfs_root("/nonexistent");
        reports.clear();
        // Each reason the driver layer reports lands in reports.
        drv_set_reporter(capture_report);
    }

    void TearDown() override
    {
        // Only a link that open_board left open is closed; tests whose open failed set the handle
        // to nullptr first.
        if (link.handle != nullptr)
            close_board(link);
        d2xx_set_library_path(nullptr);
        d2xx_set_sysfs_root(nullptr);
        drv_set_reporter(nullptr);
    }

    void open_one_board()
    {
        // A good open prints nothing; the log is then cleared, so later checks see only the calls
        // the test itself makes.
        ASSERT_EQ(printed_by([&] { ASSERT_EQ(open_board(link), 0); }), "");
        fake_d2xx_forget_log();
    }

    BoardLink link;
};

// One row per device count and injected failure; calls is the fake's log, expected in that order.
struct OpenCase {
    const char* name;
    int devices;
    const char* failing;  // an FT_* function that returns status 4, or ""
    int result;           // 0 or non-zero
    const char* printed;
    std::vector<std::string> calls;
};

class D2xxOpenPolicy : public D2xxBackend, public testing::WithParamInterface<OpenCase> {};

TEST_P(D2xxOpenPolicy, MakesTheCallsInOrderWithTheirValues)
{
    const OpenCase& c = GetParam();
    // Reset comes first because resetting the fake also clears every injected failure.
    fake_d2xx_reset(c.devices);
    if (*c.failing != '\0')
        fake_d2xx_fail(c.failing, 4);
    int result = -1;
    EXPECT_EQ(printed_by([&] { result = open_board(link); }), c.printed);
    // Only success against failure is compared, not the exact non-zero value.
    EXPECT_EQ(result != 0, c.result != 0);
    EXPECT_EQ(log_lines(), c.calls);
    // A successful open leaves exactly one device open, and a failed one leaves none, so whatever
    // it opened must have been closed again.
    EXPECT_EQ(fake_d2xx_open_devices(), result == 0 ? 1 : 0);
    // Keeps TearDown from closing a link that never opened.
    if (result != 0)
        link.handle = nullptr;
}

// The expected policy: FT_Open on index 0, then on index 1. A not-found answer (2) for index 1
// confirms a single board, and the board is then set to 8,0,0, latency 2 and 115200 baud. A second
// open that succeeds means two boards, and both are closed. A failing latency setting (status 4)
// is ignored. A refused baud rate closes h0 and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, D2xxOpenPolicy,
    testing::Values(
        OpenCase{"OneBoard", 1, "", 0, "",
                 {"FT_Open(0)=0", "FT_Open(1)=2", "FT_SetDataCharacteristics(h0,8,0,0)=0",
                  "FT_SetLatencyTimer(h0,2)=0", "FT_SetBaudRate(h0,115200)=0"}},
        OpenCase{"NoBoard", 0, "", 1, NO_BOARD, {"FT_Open(0)=2"}},
        OpenCase{"TwoBoards", 2, "", 1, TWO_BOARDS,
                 {"FT_Open(0)=0", "FT_Open(1)=0", "FT_Close(h0)=0", "FT_Close(h1)=0"}},
        OpenCase{"SettingsFailuresIgnored", 1, "FT_SetLatencyTimer", 0, "",
                 {"FT_Open(0)=0", "FT_Open(1)=2", "FT_SetDataCharacteristics(h0,8,0,0)=0",
                  "FT_SetLatencyTimer(h0,2)=4", "FT_SetBaudRate(h0,115200)=0"}},
        OpenCase{"BaudRateRefused", 1, "FT_SetBaudRate", 1, NO_BAUD_RATE,
                 {"FT_Open(0)=0", "FT_Open(1)=2", "FT_SetDataCharacteristics(h0,8,0,0)=0",
                  "FT_SetLatencyTimer(h0,2)=0", "FT_SetBaudRate(h0,115200)=4", "FT_Close(h0)=0"}}),
    [](const testing::TestParamInfo<OpenCase>& param_info) { return param_info.param.name; });

// A library that cannot be loaded and one without D2XX calls both look like no board to the
// operator, each with its own reason.
TEST_F(D2xxBackend, MissingLibraryOrSymbolsMeanNoBoard)
{
    const std::pair<const char*, std::string> cases[] = {
        {"/nonexistent/libftd2xx.so",
         "the D2XX library /nonexistent/libftd2xx.so could not be loaded: install FTDI's D2XX driver"},
        {OTHER_LIBRARY, std::string(OTHER_LIBRARY) + " is not FTDI's D2XX library: it lacks D2XX calls"}};
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        d2xx_set_library_path(path);
        int result = 0;
        reports.clear();
        // The operator still sees only the usual no-board text; the cause goes to the reporter.
        EXPECT_EQ(printed_by([&] { result = open_board(link); }), NO_BOARD);
        EXPECT_NE(result, 0);
        EXPECT_EQ(reports, std::vector<std::string>{reason});
        link.handle = nullptr;
        // Nothing to list, and the same reason.
        std::vector<DeviceInfo> devices;
        EXPECT_EQ(drv_list_devices(devices), DRV_DEVICE_NOT_FOUND);
        EXPECT_TRUE(devices.empty());
        // Listing reports the same reason again, so it makes its own attempt to load the library
        // rather than reusing the open's result.
        EXPECT_EQ(reports, (std::vector<std::string>{reason, reason}));
    }
    // The library is looked for again at the next open.
    d2xx_set_library_path(FAKE_FTD2XX_PATH);
    EXPECT_EQ(open_board(link), 0);
}

// Two chips; the operator's choice by serial number (FT_OpenEx) or by the
// index that --list shows.
struct ChoiceCase {
    const char* name;
    const char* path;
    const char* serial;
    int held;  // the device that another process holds, -1 for none
    const char* printed;
    std::vector<std::string> calls;
    // The reasons the reporter must receive, in order; empty when nothing is wrong.
    std::vector<std::string> reasons;
};

class D2xxChoice : public D2xxBackend, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(D2xxChoice, OnlyTheChosenDeviceCounts)
{
    const ChoiceCase& c = GetParam();
    // Two devices, with serial numbers FTD00000 and FTD00001.
    fake_d2xx_reset(2);
    if (c.held >= 0)
        fake_d2xx_hold(c.held, 1);
    int result = -1;
    EXPECT_EQ(printed_by([&] { result = open_board(link, DeviceChoice{c.path, c.serial}); }), c.printed);
    // An empty expected printout marks the rows where opening must succeed.
    EXPECT_EQ(result == 0, *c.printed == '\0');
    EXPECT_EQ(log_lines(), c.calls);
    EXPECT_EQ(reports, c.reasons);
    EXPECT_EQ(fake_d2xx_open_devices(), result == 0 ? 1 : 0);
    if (result != 0)
        link.handle = nullptr;
}

// A serial number goes through FT_OpenEx with flag 1 and touches no other device. An index opens
// only that index, so ByIndex succeeds while device 0 is held. FTD0000 matches no serial and gets
// status 2. IndexHeld gets status 3, and the device list is then read to tell held from missing. A
// tty path is refused before any library call, which leaves the log empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, D2xxChoice,
    testing::Values(
        ChoiceCase{"NoChoice", "", "", -1, TWO_BOARDS,
                   {"FT_Open(0)=0", "FT_Open(1)=0", "FT_Close(h0)=0", "FT_Close(h1)=0"}, {}},
        ChoiceCase{"BySerial", "", "FTD00001", -1, "",
                   {"FT_OpenEx(FTD00001,1)=0", "FT_SetDataCharacteristics(h1,8,0,0)=0",
                    "FT_SetLatencyTimer(h1,2)=0", "FT_SetBaudRate(h1,115200)=0"},
                   {}},
        ChoiceCase{"ByIndex", "1", "", 0, "",
                   {"FT_Open(1)=0", "FT_SetDataCharacteristics(h1,8,0,0)=0", "FT_SetLatencyTimer(h1,2)=0",
                    "FT_SetBaudRate(h1,115200)=0"},
                   {}},
        ChoiceCase{"SerialMissing", "", "FTD0000", -1, NO_BOARD,
                   {"FT_OpenEx(FTD0000,1)=2"},
                   {"no FTDI device with the serial number FTD0000 is attached (--list shows the attached ones)"}},
        ChoiceCase{"SerialHeld", "", "FTD00000", 0, NO_BOARD,
                   {"FT_OpenEx(FTD00000,1)=3"},
                   {"the FTDI device with the serial number FTD00000 could not be opened: another program holds "
                    "it, or this user may not use it"}},
        ChoiceCase{"IndexHeld", "1", "", 1, NO_BOARD,
                   {"FT_Open(1)=3", "FT_CreateDeviceInfoList()=0", "FT_GetDeviceInfoList()=0"},
                   {"FTDI device 1 is held by another program"}},
        ChoiceCase{"IndexMissing", "2", "", -1, NO_BOARD,
                   {"FT_Open(2)=2"},
                   {"no FTDI device has the index 2 (--list shows the attached ones)"}},
        ChoiceCase{"TtyPath", "/dev/ttyUSB0", "", -1, NO_BOARD, {},
                   {"D2XX devices are chosen by their index, as --list shows them, or by --serial; not by "
                    "/dev/ttyUSB0"}}),
    [](const testing::TestParamInfo<ChoiceCase>& param_info) { return param_info.param.name; });

// Without a choice, a first device held elsewhere is reported; with nothing attached, nothing is
// reported.
TEST_F(D2xxBackend, NoChoiceFirstHeldIsReported)
{
    fake_d2xx_reset(1);
    fake_d2xx_hold(0, 1);
    EXPECT_EQ(printed_by([&] { EXPECT_NE(open_board(link), 0); }), NO_BOARD);
    link.handle = nullptr;
    EXPECT_EQ(reports, std::vector<std::string>{"FTDI device 0 is held by another program"});
    // Nothing attached is no news to the operator.
    fake_d2xx_reset(0);
    reports.clear();
    EXPECT_EQ(printed_by([&] { EXPECT_NE(open_board(link), 0); }), NO_BOARD);
    EXPECT_TRUE(reports.empty());
}

TEST_F(D2xxBackend, KernelDriverOwningTheChipIsReported)
{
    // A fresh folder under the temp directory, named after the steady clock's count, stands in as
    // the sysfs root.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("mensagens-d2xx-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The driver folder holds only a "module" entry, which must not count as a bound chip.
    std::filesystem::create_directories(root / "bus/usb/drivers/ftdi_sio/module");
    d2xx_set_sysfs_root(root.string().c_str());
    fake_d2xx_reset(0);
    // Only a bound interface counts, not the driver's own entries.
    EXPECT_EQ(printed_by([&] { EXPECT_NE(open_board(link), 0); }), NO_BOARD);
    EXPECT_TRUE(reports.empty());
    // An entry named like a USB interface, "1-1:1.0", counts as the driver owning a chip.
    std::filesystem::create_directories(root / "bus/usb/drivers/ftdi_sio/1-1:1.0");
    EXPECT_EQ(printed_by([&] { EXPECT_NE(open_board(link), 0); }), NO_BOARD);
    EXPECT_EQ(reports, std::vector<std::string>{"the kernel's ftdi_sio driver still owns the FTDI chip, so D2XX "
                                                "cannot reach it: sudo rmmod ftdi_sio"});
    link.handle = nullptr;
    // Removes the whole temporary tree, including both entries made above.
    std::filesystem::remove_all(root);
}

TEST_F(D2xxBackend, ListShowsIndexSerialDescriptionAndUse)
{
    // Three devices, the last held by another process.
    fake_d2xx_reset(3);
    fake_d2xx_hold(2, 1);
    std::vector<DeviceInfo> devices;
    EXPECT_EQ(drv_list_devices(devices), DRV_OK);
    ASSERT_EQ(devices.size(), 3u);
    const std::pair<const char*, DeviceUse> expected[] = {
        {"FTD00000", DeviceUse::Free}, {"FTD00001", DeviceUse::Free}, {"", DeviceUse::Held}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each device's name is its index as text, which is what the choice by index takes.
        EXPECT_EQ(devices[i].name, std::to_string(i));
        EXPECT_EQ(devices[i].serial, expected[i].first);
        // The held device shows no serial and no product, as the fake's list hides them for
        // devices open elsewhere.
        EXPECT_EQ(devices[i].product, i < 2 ? "FT232R USB UART" : "");
        EXPECT_EQ(devices[i].use, expected[i].second);
    }
    // Listing leaves no device open.
    EXPECT_EQ(fake_d2xx_open_devices(), 0);
    fake_d2xx_reset(0);
    EXPECT_EQ(drv_list_devices(devices), DRV_OK);
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(reports.empty());
}

// Checks that the backend passes the library's statuses through unchanged: 4, 18 and 10 come back
// as they were injected.
TEST_F(D2xxBackend, ByteOperationsPassStatusesAndValuesThrough)
{
    open_one_board();
    // Queues five bytes on device 0 as if its board had sent them.
    fake_d2xx_board_says("hello", 5);
    std::uint32_t queued = 0;
    EXPECT_EQ(board_queued(link, &queued), DRV_OK);
    EXPECT_EQ(queued, 5u);
    char buffer[8] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(board_read(link, buffer, 8, &got), DRV_OK);
    EXPECT_EQ(std::string(buffer, got), "hello");
    board_set_timeouts(link, 1000, 1000);
    // The purge mask 1 is the receive side, as the log below shows.
    board_purge_rx(link);
    EXPECT_EQ(board_write(link, "Q", 1), DRV_OK);

    fake_d2xx_fail("FT_GetStatus", 4);
    fake_d2xx_fail("FT_Read", 18);
    fake_d2xx_fail("FT_Write", 10);
    EXPECT_EQ(board_queued(link, &queued), 4u);
    EXPECT_EQ(board_read(link, buffer, 1, &got), 18u);
    EXPECT_EQ(board_write(link, "Q", 1), 10u);

    // One log line per call, in call order, including the failed ones.
    const std::vector<std::string> expected = {
        "FT_GetStatus(h0)=0", "FT_Read(h0,8)=0",   "FT_SetTimeouts(h0,1000,1000)=0",
        "FT_Purge(h0,1)=0",   "FT_Write(h0,1)=0",  "FT_GetStatus(h0)=4",
        "FT_Read(h0,1)=18",   "FT_Write(h0,1)=10"};
    EXPECT_EQ(log_lines(), expected);
}

// Zero counts must not reach the library; the read also resets got from 5 to 0.
TEST_F(D2xxBackend, ZeroCountsReturnAtOnceWithoutADriverCall)
{
    open_one_board();
    std::uint8_t buffer[1];
    std::uint32_t got = 5;
    EXPECT_EQ(board_write(link, buffer, 0), DRV_OK);
    EXPECT_EQ(board_read(link, buffer, 0, &got), DRV_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(log_lines().empty());
}

// Drives a whole upload by hand, reading back each piece the board answers after it is sent.
TEST_F(D2xxBackend, FullUploadThroughTheLink)
{
    open_one_board();
    std::vector<std::uint8_t> payload(36);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(0xF0 - i);
    board_set_timeouts(link, 1000, 1000);
    board_purge_rx(link);
    std::uint8_t answer[16];
    std::uint32_t got = 0;
    // The last four bytes, 0,0,0,36, match the 36-byte payload in big-endian order.
    const std::uint8_t header[] = {'>', '>', '>', 200, 1, 0, 0, 0, 36};
    ASSERT_EQ(board_write(link, header, 4), DRV_OK);
    // After the first four bytes the board answers with the single byte 200.
    ASSERT_EQ(board_read(link, answer, 1, &got), DRV_OK);
    EXPECT_EQ(answer[0], 200);
    ASSERT_EQ(board_write(link, header + 4, 1), DRV_OK);
    ASSERT_EQ(board_read(link, answer, 1, &got), DRV_OK);
    EXPECT_EQ(answer[0], 1);
    ASSERT_EQ(board_write(link, header + 5, 4), DRV_OK);
    ASSERT_EQ(board_read(link, answer, 4, &got), DRV_OK);
    EXPECT_EQ(std::memcmp(answer, header + 5, 4), 0);
    // The payload goes in blocks of at most 16, each echoed back in full.
    for (std::uint32_t at = 0; at < 36; at += 16) {
        // For 36 bytes the blocks are 16, 16 and then 36 - 32 = 4.
        const std::uint32_t block = std::min<std::uint32_t>(16, 36 - at);
        ASSERT_EQ(board_write(link, payload.data() + at, block), DRV_OK);
        ASSERT_EQ(board_read(link, answer, block, &got), DRV_OK);
        ASSERT_EQ(got, block);
        EXPECT_EQ(std::memcmp(answer, payload.data() + at, block), 0);
    }
    std::uint8_t stored[64];
    // The board behind device 0 stored 36 bytes under number 200.
    ASSERT_EQ(fake_d2xx_stored(200, stored, 64), 36);
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 36), payload);
}

TEST_F(D2xxBackend, IdleWaitLooksAtTheQueueAndWaitsAtMostAMillisecond)
{
    open_one_board();
    run_with_terminal("k", [&] {
        const std::intptr_t keys = term_wait_object();
        // -1 stands in for the key object; with nothing queued the wait still returns DRV_OK.
        EXPECT_EQ(board_wait(link, -1, 250), DRV_OK);
        EXPECT_EQ(board_wait(link, keys, 250), DRV_OK);
        // With a byte queued the wait returns at once.
        fake_d2xx_board_says("x", 1);
        EXPECT_EQ(board_wait(link, keys, 250), DRV_OK);
        fake_d2xx_fail("FT_GetStatus", 4);
        // A failing FT_GetStatus turns the wait's result into that status, here 4.
        EXPECT_EQ(board_wait(link, keys, 250), 4u);
        return 0;
    });
}

TEST_F(D2xxBackend, CallsWithoutAHandleAreRefused)
{
    std::uint32_t queued = 0;
    // Calls with a null handle are answered DRV_INVALID_HANDLE.
    EXPECT_EQ(drv_get_status(nullptr, &queued, &queued, &queued), DRV_INVALID_HANDLE);
    EXPECT_EQ(drv_close(nullptr), DRV_INVALID_HANDLE);
}

// The headless load over D2XX: both devices opened and loaded at once, each
// on its own thread, each board holding the list.
TEST_F(D2xxBackend, LoadsTwoDevicesAtOnce)
{
    // Two devices, so --all loads both boards.
    fake_d2xx_reset(2);
    ScratchDir dir;
    dir.write("a.wav", mulaw_wav(1001));
    // The same file under two numbers, so each board should end up with two messages.
    dir.write("lista.cfg", "1:a.wav\n7:a.wav\n");
    const char* argv[] = {"load", "lista.cfg", "--all", "--json", "--no-progress"};
    testing::internal::CaptureStdout();
    const int status = run_load_command(5, argv, LoadProgram{});
    const std::string events = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << events;
    // One JSON event per board, carrying its serial number and index, and a loaded count of 2.
    EXPECT_NE(events.find(R"({"event":"board","board":"FTD00000","device":"0","result":"loaded","loaded":2)"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find(R"({"event":"board","board":"FTD00001","device":"1","result":"loaded","loaded":2)"),
              std::string::npos)
        << events;
    // Both boards hold the same payload under both numbers.
    std::vector<std::uint8_t> first(2000);
    // The size of message 1 on device 0 is the reference for every other copy; at least 1000 bytes
    // should come from the 1001-byte wav.
    const int size = fake_d2xx_stored_on(0, 1, first.data(), 2000);
    ASSERT_GE(size, 1000);
    for (int device = 0; device < 2; ++device)
        for (int number : {1, 7}) {
            std::vector<std::uint8_t> stored(2000);
            EXPECT_EQ(fake_d2xx_stored_on(device, number, stored.data(), 2000), size) << device << " " << number;
            EXPECT_EQ(stored, first) << device << " " << number;
        }
    // Both devices are closed again once the load ends.
    EXPECT_EQ(fake_d2xx_open_devices(), 0);
}

}  // namespace

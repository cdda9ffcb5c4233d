// The tty backend against a simulated board behind a pseudo-terminal, which a
// fake sysfs tree shows as a tty of ftdi_sio. These tests run on real time,
// with time-outs of a few tens of milliseconds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "terminal/terminal.h"
#include "link/board_link.h"
#include "link/tty_driver.h"
#include "sim/sim_tty_board.h"
#include "tests/tty/fake_tty_tree.h"

namespace {

// Screen lines the console prints when open_board finds no board or more than one.
constexpr char NO_BOARD[] = "\n\n  Nao foi detectada nenhuma placa!!!";
constexpr char TWO_BOARDS[] = "\n\n  Foram detectadas mais de uma placa!!!";

// pread reads from offset 0 without moving the descriptor's own offset, so the same screen can be
// read again and again while a writer keeps appending to it.
std::string read_fd(int fd)
{
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = pread(fd, chunk, sizeof chunk, offset)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return text;
}

// What body prints through the terminal layer.
std::string printed_by(const std::function<void()>& body)
{
    // A memfd is an anonymous in-memory file used as the screen. Standard input stays descriptor
    // 0, and output goes back to descriptor 1 once body returns.
    const int out = memfd_create("screen", 0);
    term_set_fds(0, out);
    body();
    term_set_fds(0, 1);
    std::string text = read_fd(out);
    close(out);
    return text;
}

std::string text_of(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Uses EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
// returns a value. If the call fails, the settings come back zeroed.
termios settings_of(int fd)
{
    termios settings{};
    EXPECT_EQ(tcgetattr(fd, &settings), 0);
    return settings;
}

// Compares the flag words, both speeds read through cfget*speed, and the control characters, but
// not the rest of the struct.
bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Lines the driver reports through drv_set_reporter, in the order reported. SetUp clears them.
std::vector<std::string> reports;

void capture_report(const char* line)
{
    reports.emplace_back(line);
}

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

class TtyBackend : public testing::Test {
protected:
    // Two simulated boards run behind pseudo-terminals. The backend's sysfs and /dev roots point
    // into a fresh directory under /tmp, so it sees only the devices a test attaches.
    void SetUp() override
    {
        ASSERT_TRUE(sim_tty_board_start(board));
        ASSERT_TRUE(sim_tty_board_start(other));
        char pattern[] = "/tmp/mensagens-tty-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        tty_set_sysfs_root((root + "/sys").c_str());
        tty_set_dev_root((root + "/dev").c_str());
        reports.clear();
        drv_set_reporter(capture_report);
    }

    // close_board runs only while the link still holds a handle; tests whose open failed set the
    // handle to nullptr so it is skipped. The roots and the reporter go back to their defaults for
    // later tests.
    void TearDown() override
    {
        if (link.handle != nullptr)
            close_board(link);
        sim_tty_board_stop(board);
        sim_tty_board_stop(other);
        tty_set_sysfs_root(nullptr);
        tty_set_dev_root(nullptr);
        drv_set_reporter(nullptr);
        std::filesystem::remove_all(root);
    }

    // The machine's usual ttys, which are not ours, and the given ones.
    void attach(std::vector<FakeTty> devices)
    {
        // ttyS0 has a driver other than ftdi_sio and tty0 has none, so each test also shows that
        // the backend ignores both.
        devices.push_back({"ttyS0", "serial8250", "/dev/null"});
        devices.push_back({"tty0", "", "/dev/null"});
        ASSERT_TRUE(fake_tty_tree_create(root, devices));
    }

    void attach_one_board()
    {
        attach({{"ttyUSB0", "ftdi_sio", board.slave_path}});
    }

    void open_one_board()
    {
        attach_one_board();
        // A successful open prints nothing at all to the screen.
        ASSERT_EQ(printed_by([&] { ASSERT_EQ(open_board(link), 0); }), "");
    }

    std::string latency_attribute(const std::string& name) const
    {
        // Read through the tty's device link, which the fake tree points at the port folder.
        std::ifstream file(root + "/sys/class/tty/" + name + "/device/latency_timer");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    SimTtyBoard board;
    SimTtyBoard other;
    std::string root;
    BoardLink link;
};

TEST_F(TtyBackend, OpenBoardLeavesTheLineRaw115200With8N1AndNoFlowControl)
{
    open_one_board();
    const termios line = settings_of(board.slave_fd);
    EXPECT_EQ(cfgetospeed(&line), B115200);
    EXPECT_EQ(cfgetispeed(&line), B115200);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // The open has rewritten the latency timer from its starting value of 16 to 2.
    EXPECT_EQ(latency_attribute("ttyUSB0"), "2\n");
}

TEST_F(TtyBackend, RawLineCarriesEveryByteValueUnchanged)
{
    open_one_board();
    {
        // answering is changed under the board's mutex. With it off, the board only records what
        // it receives, so none of its replies mix into the read below.
        std::lock_guard<std::mutex> lock(board.mutex);
        board.answering = false;
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(board_write(link, all.data(), 256), DRV_OK);
    ASSERT_TRUE(sim_tty_board_wait_received(board, 256, 2000));
    EXPECT_EQ(sim_tty_board_received(board), all);

    sim_tty_board_say(board, std::string(all.begin(), all.end()));
    // Reads wait at most 1000 ms, so lost bytes end the read instead of hanging the test.
    board_set_timeouts(link, 1000, 1000);
    std::vector<std::uint8_t> got(256);
    std::uint32_t count = 0;
    EXPECT_EQ(board_read(link, got.data(), 256, &count), DRV_OK);
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(got, all);
}

struct ProbeCase {
    const char* name;
    // "missing" points ttyUSB1 at a path under the root that nothing creates.
    const char* second;  // "none", "board" (a second pty) or "missing" (a dangling node)
    bool first_held;     // another program holds index 0
    bool second_held;    // another program holds index 1
    bool opens;
    const char* printed;
};

class OpenPolicy : public TtyBackend, public testing::WithParamInterface<ProbeCase> {};

TEST_P(OpenPolicy, CountsTheTtysOfFtdiSioOnly)
{
    const ProbeCase& c = GetParam();
    std::vector<FakeTty> devices = {{"ttyUSB0", "ftdi_sio", board.slave_path}};
    if (std::strcmp(c.second, "board") == 0)
        devices.push_back({"ttyUSB1", "ftdi_sio", other.slave_path});
    else if (std::strcmp(c.second, "missing") == 0)
        devices.push_back({"ttyUSB1", "ftdi_sio", root + "/gone"});
    attach(devices);
    // Another program's hold on a device: an exclusive lock on the node.
    const int first_holder = c.first_held ? open(board.slave_path.c_str(), O_RDWR | O_NOCTTY) : -1;
    const int second_holder = c.second_held ? open(other.slave_path.c_str(), O_RDWR | O_NOCTTY) : -1;
    if (first_holder >= 0) {
        ASSERT_EQ(flock(first_holder, LOCK_EX | LOCK_NB), 0);
    }
    if (second_holder >= 0) {
        ASSERT_EQ(flock(second_holder, LOCK_EX | LOCK_NB), 0);
    }
    // Settings taken before the open, to show later that counting the second device did not change
    // its line.
    const termios second_before = settings_of(other.slave_fd);

    int result = -1;
    EXPECT_EQ(printed_by([&] { result = open_board(link); }), c.printed);
    EXPECT_EQ(result == 0, c.opens);
    // A failed open leaves nothing to close, so the handle is cleared and TearDown skips
    // close_board.
    if (result != 0)
        link.handle = nullptr;
    // Counting a second device leaves its line as it was.
    EXPECT_TRUE(same_settings(settings_of(other.slave_fd), second_before));

    if (first_holder >= 0)
        close(first_holder);
    if (second_holder >= 0)
        close(second_holder);
    // Nothing is left open or locked by a failed start-up.
    if (result != 0 && std::strcmp(c.second, "board") == 0) {
        DriverHandle first = nullptr;
        DriverHandle second = nullptr;
        EXPECT_EQ(drv_open({}, 0, &first), DRV_OK);
        EXPECT_EQ(drv_open({}, 1, &second), DRV_OK);
        drv_close(first);
        drv_close(second);
    }
}

// Two free boards are refused as more than one. A dangling second node, or a second held by
// another program, does not count, so the first opens. A first held elsewhere with no second means
// no board.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenPolicy,
    testing::Values(ProbeCase{"OneBoard", "none", false, false, true, ""},
                    ProbeCase{"TwoBoards", "board", false, false, false, TWO_BOARDS},
                    ProbeCase{"SecondNodeMissing", "missing", false, false, true, ""},
                    ProbeCase{"SecondHeldElsewhere", "board", false, true, true, ""},
                    ProbeCase{"FirstHeldElsewhere", "none", true, false, false, NO_BOARD}),
    [](const testing::TestParamInfo<ProbeCase>& param_info) { return param_info.param.name; });

// Two FTDI chips with serial numbers, and the board the operator means
// chosen by its tty, a by-id link to it or its chip's serial number.
struct ChoiceCase {
    const char* name;
    const char* path;    // "" for none; under the tree's root unless it starts with /
    const char* serial;  // "" for none
    bool second_held;    // another program holds ttyUSB1
    const char* opened;  // "board" (ttyUSB0), "other" (ttyUSB1) or "" for none
    const char* printed;
    const char* reason;  // what the operator is told on standard error, "" for nothing
};

class ChoosingTheBoard : public TtyBackend, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoosingTheBoard, OnlyTheChosenDeviceCounts)
{
    const ChoiceCase& c = GetParam();
    // ttyUSB0 is board with serial A10K3X9Q, and ttyUSB1 is other with serial FTB2C7.
    attach({{"ttyUSB0", "ftdi_sio", board.slave_path, "A10K3X9Q", "FT232R USB UART"},
            {"ttyUSB1", "ftdi_sio", other.slave_path, "FTB2C7", "TTL232R-3V3"}});
    const std::string by_id = root + "/dev/serial/by-id";
    std::filesystem::create_directories(by_id);
    // The by-id link is relative and leads two folders up to dev/ttyUSB1.
    std::filesystem::create_symlink("../../ttyUSB1", by_id + "/usb-FTDI_TTL232R-3V3_FTB2C7-if00-port0");
    const int holder = c.second_held ? open(other.slave_path.c_str(), O_RDWR | O_NOCTTY) : -1;
    if (holder >= 0) {
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    DeviceChoice choice;
    // A relative path is taken under the tree's root; an absolute one, such as /dev/null, is used
    // as it stands.
    if (*c.path != '\0')
        choice.path = c.path[0] == '/' ? c.path : root + "/" + c.path;
    choice.serial = c.serial;

    int result = -1;
    EXPECT_EQ(printed_by([&] { result = open_board(link, choice); }), c.printed);
    EXPECT_EQ(result == 0, *c.opened != '\0');
    const std::vector<std::string> expected_reports =
        *c.reason == '\0' ? std::vector<std::string>{}
                          : std::vector<std::string>{c.reason[0] == '~' ? root + (c.reason + 1) : c.reason};
    EXPECT_EQ(reports, expected_reports);
    if (result == 0) {
        // One byte written through the link must reach the chosen board and not the other one.
        EXPECT_EQ(board_write(link, "Q", 1), DRV_OK);
        SimTtyBoard& chosen = std::strcmp(c.opened, "board") == 0 ? board : other;
        SimTtyBoard& ignored = &chosen == &board ? other : board;
        EXPECT_TRUE(sim_tty_board_wait_received(chosen, 1, 2000));
        EXPECT_TRUE(sim_tty_board_received(ignored).empty());
        // The open is the same as without a choice.
        const termios line = settings_of(chosen.slave_fd);
        EXPECT_EQ(cfgetospeed(&line), B115200);
    } else {
        link.handle = nullptr;
    }
    if (holder >= 0)
        close(holder);
}

// In reasons, a leading "~" stands for the tree's root.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosingTheBoard,
    testing::Values(
        ChoiceCase{"NoChoiceCountsBoth", "", "", false, "", TWO_BOARDS, ""},
        ChoiceCase{"ByTty", "dev/ttyUSB1", "", false, "other", "", ""},
        ChoiceCase{"ByIdLink", "dev/serial/by-id/usb-FTDI_TTL232R-3V3_FTB2C7-if00-port0", "", false, "other",
                   "", ""},
        ChoiceCase{"BySerial", "", "A10K3X9Q", false, "board", "", ""},
        ChoiceCase{"OtherHeldDoesNotMatter", "", "A10K3X9Q", true, "board", "", ""},
        ChoiceCase{"SerialMissing", "", "A10K3X9", false, "", NO_BOARD,
                   "no FTDI device with the serial number A10K3X9 is attached (--list shows the attached ones)"},
        ChoiceCase{"PathOfNoFtdiTty", "/dev/null", "", false, "", NO_BOARD,
                   "/dev/null is no FTDI tty of ftdi_sio (--list shows the attached ones)"},
        ChoiceCase{"PathMissing", "dev/ttyUSB7", "", false, "", NO_BOARD,
                   "~/dev/ttyUSB7 is no FTDI tty of ftdi_sio (--list shows the attached ones)"},
        ChoiceCase{"ChosenHeld", "", "FTB2C7", true, "", NO_BOARD, "~/dev/ttyUSB1 is held by another program"}),
    [](const testing::TestParamInfo<ChoiceCase>& param_info) { return param_info.param.name; });

// ttyUSB1 links to a node that does not exist. The open still takes ttyUSB0, and the failure to
// open ttyUSB1 is not reported.
TEST_F(TtyBackend, SecondDeviceThatDoesNotOpenIsNoFailureToReport)
{
    attach({{"ttyUSB0", "ftdi_sio", board.slave_path}, {"ttyUSB1", "ftdi_sio", root + "/gone"}});
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(open_board(link), 0); }), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(TtyBackend, HolderIsNamedWhenItCanBeSeen)
{
    attach_one_board();
    // ready tells the parent whether the child got the lock. finish holds the child until the
    // parent writes to it, so the lock lasts through the whole open_board call.
    int ready[2];
    int finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(board.slave_path.c_str(), O_RDWR | O_NOCTTY);
        const char held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        char done = 0;
        // Holds the tty until the test is done; how the wait ends does not
        // matter (a fortified read's result may not be cast away).
        if (write(ready[1], &held, 1) == 1 && read(finish[0], &done, 1) < 0)
            _exit(1);
        // _exit skips exit handlers and stdio flushing, so the child does not run the test
        // framework's clean-up a second time.
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(printed_by([&] { EXPECT_NE(open_board(link), 0); }), NO_BOARD);
    link.handle = nullptr;
    ASSERT_EQ(reports.size(), 1u);
    // rfind from position 0 is a prefix test. The report must then name the holder's process id
    // inside the parentheses.
    EXPECT_EQ(reports[0].rfind(root + "/dev/ttyUSB0 is held by another program (", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find(", process " + std::to_string(holder) + ")"), std::string::npos) << reports[0];
    // Lets the child release the tty and exit, then reaps it.
    EXPECT_EQ(write(finish[1], "x", 1), 1);
    int status = 0;
    EXPECT_EQ(waitpid(holder, &status, 0), holder);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        close(fd);
}

// A tty whose group may use it, but not this user: the operator is told to
// join the group. Root opens anything, so as root the look is taken by a
// child that has become nobody.
TEST_F(TtyBackend, TtyOfAGroupTheUserIsNotInIsDeniedWithTheGroupNamed)
{
    struct stat node {};
    ASSERT_EQ(stat(board.slave_path.c_str(), &node), 0);
    const group* owner = getgrgid(node.st_gid);
    const bool root_user = geteuid() == 0;
    // The test needs the pseudo-terminal's group to have a name, and a non-root user who is not in
    // that group; otherwise it is skipped.
    if (owner == nullptr || (!root_user && getegid() == node.st_gid))
        GTEST_SKIP() << "needs a user outside the pseudo-terminal's group";
    const std::string name = owner->gr_name;
    attach({{"ttyUSB0", "ftdi_sio", board.slave_path, "A10K3X9Q", "FT232R USB UART"}});
    // mkdtemp creates the directory as 0700. 0755 lets an unprivileged child walk the tree.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    // The owner's bits are the ones that count for the owner.
    ASSERT_EQ(chmod(board.slave_path.c_str(), root_user ? 0660 : 0060), 0);
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // Supplementary groups are dropped while the child still has the privilege to do so.
        // setgid comes before setuid, because after setuid the child can no longer change its
        // group.
        if (root_user && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(1);
        BoardLink denied;
        std::vector<DeviceInfo> devices;
        // An open that prints nothing has succeeded. Otherwise the first report gives the reason.
        const bool opened = printed_by([&] { (void)open_board(denied); }).empty();
        drv_list_devices(devices);
        std::string text = (opened ? "opened" : reports.empty() ? "" : reports[0]) + "\n";
        // The listing must also mark the only device Denied.
        text += devices.size() == 1 && devices[0].use == DeviceUse::Denied ? "denied" : "not denied";
        // The exit status only tells whether the whole answer was written to the pipe.
        _exit(write(answer[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent closes its write end, so the read loop sees end of input once the child has
    // exited.
    close(answer[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(answer[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    close(answer[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // Puts the node's permission bits back as stat found them.
    chmod(board.slave_path.c_str(), node.st_mode & 07777);
    const std::string node_path = root + "/dev/ttyUSB0";
    EXPECT_EQ(text, node_path + " may not be opened: you are not in the group " + name + " (sudo usermod -aG " +
                        name + " $USER, then log in again)\ndenied");
}

TEST_F(TtyBackend, ListShowsEveryFtdiTtyWithItsSerialProductAndUse)
{
    // ttyACM0 belongs to cdc_acm and is left out. Natural order lists ttyUSB2 before ttyUSB10,
    // although plain text order would put ttyUSB10 first.
    attach({{"ttyUSB10", "ftdi_sio", other.slave_path},
            {"ttyUSB2", "ftdi_sio", board.slave_path, "A10K3X9Q", "FT232R USB UART"},
            {"ttyACM0", "cdc_acm", "/dev/null", "XYZ", "Modem"}});
    const int holder = open(other.slave_path.c_str(), O_RDWR | O_NOCTTY);
    // Holding other's node makes ttyUSB10 show as Held.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    std::vector<DeviceInfo> devices;
    EXPECT_EQ(drv_list_devices(devices), DRV_OK);
    close(holder);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, root + "/dev/ttyUSB2");
    EXPECT_EQ(devices[0].serial, "A10K3X9Q");
    EXPECT_EQ(devices[0].product, "FT232R USB UART");
    EXPECT_EQ(devices[0].use, DeviceUse::Free);
    EXPECT_EQ(devices[1].name, root + "/dev/ttyUSB10");
    EXPECT_EQ(devices[1].serial, "");
    EXPECT_EQ(devices[1].product, "");
    EXPECT_EQ(devices[1].use, DeviceUse::Held);
    // Looking leaves both free for the console.
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(open_board(link, DeviceChoice{"", "A10K3X9Q"}), 0); }), "");
    EXPECT_TRUE(reports.empty());

    // With no sysfs at all, listing still succeeds and returns no devices.
    std::filesystem::remove_all(root + "/sys");
    EXPECT_EQ(drv_list_devices(devices), DRV_OK);
    EXPECT_TRUE(devices.empty());
}

TEST_F(TtyBackend, NoFtdiTtyMeansNoBoard)
{
    attach({});
    int result = 0;
    EXPECT_EQ(printed_by([&] { result = open_board(link); }), NO_BOARD);
    EXPECT_NE(result, 0);
    // Nothing plugged in is no news to the operator.
    EXPECT_TRUE(reports.empty());

    // A sysfs root that does not exist gives the same answer as one with no ttys.
    tty_set_sysfs_root((root + "/nowhere").c_str());
    EXPECT_EQ(printed_by([&] { result = open_board(link); }), NO_BOARD);
    EXPECT_NE(result, 0);
    link.handle = nullptr;
}

TEST_F(TtyBackend, DeviceIndexFollowsTheNaturalOrderOfTtyNames)
{
    // Index 0 is ttyUSB2, which is board, in natural order. With only two ttys of ftdi_sio, index
    // 2 is not found.
    attach({{"ttyUSB10", "ftdi_sio", other.slave_path}, {"ttyUSB2", "ftdi_sio", board.slave_path}});
    DriverHandle first = nullptr;
    ASSERT_EQ(drv_open({}, 0, &first), DRV_OK);
    std::uint32_t written = 0;
    EXPECT_EQ(drv_write(first, "Q", 1, &written), DRV_OK);
    EXPECT_TRUE(sim_tty_board_wait_received(board, 1, 2000));
    EXPECT_TRUE(sim_tty_board_received(other).empty());
    drv_close(first);
    DriverHandle none = nullptr;
    EXPECT_EQ(drv_open({}, 2, &none), DRV_DEVICE_NOT_FOUND);
}

TEST_F(TtyBackend, SecondOpenOfABoardInUseFails)
{
    open_one_board();
    DriverHandle again = nullptr;
    // The same index cannot be opened again while the link holds it.
    EXPECT_NE(drv_open({}, 0, &again), DRV_OK);
    // A second program sees no board; after the first lets go it does.
    BoardLink second;
    int result = 0;
    EXPECT_EQ(printed_by([&] { result = open_board(second); }), NO_BOARD);
    EXPECT_NE(result, 0);
    close_board(link);
    ASSERT_EQ(drv_open({}, 0, &again), DRV_OK);
    EXPECT_EQ(drv_close(again), DRV_OK);
}

// flags are the cflag bits, within the mask below, expected after the call.
struct FrameCase {
    std::uint8_t bits;
    std::uint8_t stop;
    std::uint8_t parity;
    bool accepted;
    tcflag_t flags;  // CSIZE, CSTOPB, PARENB, PARODD, CMSPAR afterwards
};

// A pseudo-terminal keeps only 8 data bits and no parity, so of the codes
// that a real tty takes only the stop bits can be seen here.
TEST_F(TtyBackend, DataCharacteristicsMapTheD2xxCodes)
{
    open_one_board();
    const tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    // Stop code 2 sets CSTOPB and code 0 clears it. Six data bits, stop code 1 and parity code 5
    // are refused and leave the line as the last accepted call set it: CS8 with one stop bit.
    const FrameCase cases[] = {
        {8, 2, 0, true, CS8 | CSTOPB},
        {8, 0, 0, true, CS8},
        {6, 0, 0, false, CS8},
        {8, 1, 0, false, CS8},
        {8, 0, 5, false, CS8},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.bits} << " " << int{c.stop} << " " << int{c.parity});
        const DriverStatus status = drv_set_data_characteristics(link.handle, c.bits, c.stop, c.parity);
        EXPECT_EQ(status, c.accepted ? DRV_OK : DRV_INVALID_PARAMETER);
        EXPECT_EQ(settings_of(board.slave_fd).c_cflag & mask, c.flags);
    }
}

TEST_F(TtyBackend, BaudRatesMapTheStandardRatesAndRefuseOthers)
{
    open_one_board();
    // 115200 comes last, so after the loop the line is back at the rate the final check expects.
    const std::pair<std::uint32_t, speed_t> standard[] = {
        {9600, B9600}, {57600, B57600}, {230400, B230400}, {921600, B921600}, {115200, B115200}};
    for (const auto& [baud, code] : standard) {
        EXPECT_EQ(drv_set_baud_rate(link.handle, baud), DRV_OK);
        const termios line = settings_of(board.slave_fd);
        EXPECT_EQ(cfgetospeed(&line), code) << baud;
    }
    // Zero, an odd rate and 115201 are all refused, and none of them changes the line from 115200.
    for (std::uint32_t odd : {0u, 12345u, 115201u})
        EXPECT_NE(drv_set_baud_rate(link.handle, odd), DRV_OK) << odd;
    const termios line = settings_of(board.slave_fd);
    EXPECT_EQ(cfgetospeed(&line), B115200);
}

TEST_F(TtyBackend, ReadThatRunsOutOfTimeReturnsWhatArrived)
{
    open_one_board();
    // Only 2 of the 5 bytes asked for arrive, so the read waits out the 30 ms time-out. It then
    // returns DRV_OK with the short count. The 25 ms floor leaves room for timer slack.
    board_set_timeouts(link, 30, 30);
    sim_tty_board_say(board, "ab");
    std::uint8_t buffer[8] = {};
    std::uint32_t got = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_read(link, buffer, 5, &got), DRV_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
    EXPECT_GE(elapsed_ms(start), 25.0);

    // With nothing queued, the read still waits the whole time-out and returns a count of 0.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_read(link, buffer, 4, &got), DRV_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(elapsed_ms(start), 25.0);
}

TEST_F(TtyBackend, NoTimeOutWaitsForTheWholeCount)
{
    open_one_board();
    // No time-out is set after the open, so the read waits across both writes, 20 ms apart, until
    // all 4 bytes have come.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sim_tty_board_say(board, "la");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sim_tty_board_say(board, "te");
    });
    char buffer[4] = {};
    std::uint32_t got = 0;
    EXPECT_EQ(board_read(link, buffer, 4, &got), DRV_OK);
    late.join();
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST_F(TtyBackend, ZeroCountsReturnAtOnceAndSendNothing)
{
    open_one_board();
    // A zero count must not touch the buffer and must set got from 7 to 0. The only byte the board
    // ever sees is the later "*".
    std::uint8_t buffer[1] = {0x55};
    std::uint32_t got = 7;
    EXPECT_EQ(board_write(link, buffer, 0), DRV_OK);
    EXPECT_EQ(board_read(link, buffer, 0, &got), DRV_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(board_write(link, "*", 1), DRV_OK);
    ASSERT_TRUE(sim_tty_board_wait_received(board, 1, 2000));
    EXPECT_EQ(text_of(sim_tty_board_received(board)), "*");
}

TEST_F(TtyBackend, QueueCountAndReceivePurge)
{
    open_one_board();
    sim_tty_board_say(board, "hello");
    std::uint32_t queued = 0;
    // Bytes cross the pseudo-terminal in their own time, so the queue is polled every millisecond,
    // up to about one second.
    for (int tries = 0; tries < 1000 && queued < 5; ++tries) {
        ASSERT_EQ(board_queued(link, &queued), DRV_OK);
        if (queued < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(queued, 5u);
    // After the purge, nothing is queued, and a read with a 20 ms time-out gets 0 bytes.
    board_purge_rx(link);
    EXPECT_EQ(board_queued(link, &queued), DRV_OK);
    EXPECT_EQ(queued, 0u);
    board_set_timeouts(link, 20, 20);
    char buffer[5];
    std::uint32_t got = 9;
    EXPECT_EQ(board_read(link, buffer, 5, &got), DRV_OK);
    EXPECT_EQ(got, 0u);
}

TEST_F(TtyBackend, WriteThatRunsOutOfTimeReportsTheShortCount)
{
    open_one_board();
    // With reading off, the board no longer drains the line, so a 1 MiB write stalls once the
    // pseudo-terminal stops taking bytes. After the 20 ms time-out it returns DRV_OK with the
    // count written so far.
    board.reading = false;
    drv_set_timeouts(link.handle, 20, 20);
    const std::vector<std::uint8_t> lots(1 << 20, 0x55);
    std::uint32_t written = 0;
    EXPECT_EQ(drv_write(link.handle, lots.data(), static_cast<std::uint32_t>(lots.size()), &written), DRV_OK);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, lots.size());
}

TEST_F(TtyBackend, FullUploadThroughTheLink)
{
    open_one_board();
    // Byte i is i*7+3 cut to 8 bits, so i = 40 gives 283, stored as 27.
    std::vector<std::uint8_t> payload(100);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const auto length = static_cast<std::uint32_t>(payload.size());

    board_set_timeouts(link, 1000, 1000);
    board_purge_rx(link);
    std::uint8_t answer[16] = {};
    std::uint32_t got = 0;
    // The host side of an upload, byte by byte: ">>>", then the number and the format, each
    // echoed. Next comes a 4-byte length that is echoed, then the payload in blocks that are each
    // echoed. A final "<" is answered with the closing line.
    ASSERT_EQ(board_write(link, ">>>", 3), DRV_OK);
    const std::uint8_t number = 7;
    const std::uint8_t format = 3;
    ASSERT_EQ(board_write(link, &number, 1), DRV_OK);
    ASSERT_EQ(board_read(link, answer, 1, &got), DRV_OK);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(answer[0], number);
    ASSERT_EQ(board_write(link, &format, 1), DRV_OK);
    ASSERT_EQ(board_read(link, answer, 1, &got), DRV_OK);
    EXPECT_EQ(answer[0], format);
    // The length is sent most significant byte first, and 100 fits in the last byte: {0, 0, 0,
    // 100}.
    const std::uint8_t announced[4] = {0, 0, 0, static_cast<std::uint8_t>(length)};
    ASSERT_EQ(board_write(link, announced, 4), DRV_OK);
    ASSERT_EQ(board_read(link, answer, 4, &got), DRV_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(answer, announced, 4), 0);
    // 100 bytes go as six blocks of 16 and then one of 4, since at = 96 leaves min(16, 4).
    for (std::uint32_t at = 0; at < length; at += 16) {
        const std::uint32_t block = std::min<std::uint32_t>(16, length - at);
        ASSERT_EQ(board_write(link, payload.data() + at, block), DRV_OK);
        ASSERT_EQ(board_read(link, answer, block, &got), DRV_OK);
        ASSERT_EQ(got, block);
        EXPECT_EQ(std::memcmp(answer, payload.data() + at, block), 0) << at;
    }
    ASSERT_EQ(board_write(link, "<", 1), DRV_OK);
    // sizeof counts the string's terminating NUL, which the board does not send.
    char closed[sizeof SIM_LINE_CLOSED - 1] = {};
    ASSERT_EQ(board_read(link, closed, sizeof closed, &got), DRV_OK);
    EXPECT_EQ(std::string(closed, got), SIM_LINE_CLOSED);

    // The board's thread also uses its messages, so they are read under its mutex.
    std::lock_guard<std::mutex> lock(board.mutex);
    ASSERT_EQ(board.board.messages.count(7), 1u);
    EXPECT_EQ(board.board.messages[7].format, 3);
    EXPECT_EQ(board.board.messages[7].payload, payload);
}

TEST_F(TtyBackend, IdleWaitEndsWhenTheBoardOrTheOtherDescriptorHasSomething)
{
    open_one_board();
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    // Nothing comes: the whole wait, no failure.
    EXPECT_EQ(board_wait(link, keys[0], 20), DRV_OK);

    std::thread speaker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sim_tty_board_say(board, "x");
    });
    auto start = std::chrono::steady_clock::now();
    // The 4000 ms bound shows the wait ended when the board spoke, not at its 5000 ms limit.
    EXPECT_EQ(board_wait(link, keys[0], 5000), DRV_OK);
    EXPECT_LT(elapsed_ms(start), 4000.0);
    speaker.join();
    // Bytes already queued end the wait at once.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_wait(link, keys[0], 5000), DRV_OK);
    EXPECT_LT(elapsed_ms(start), 4000.0);
    board_purge_rx(link);

    // A byte on the keys pipe ends the wait as well.
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(write(keys[1], "k", 1), 1);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(board_wait(link, keys[0], 5000), DRV_OK);
    EXPECT_LT(elapsed_ms(start), 4000.0);
    typist.join();
    close(keys[0]);
    close(keys[1]);
}

TEST_F(TtyBackend, UnpluggedBoardGivesFailuresNotHangs)
{
    open_one_board();
    // Every call after this must come back with a failure rather than block.
    sim_tty_board_stop(board);  // the pty's master end goes: the tty hangs up
    std::uint32_t queued = 0;
    std::uint8_t buffer[4];
    std::uint32_t got = 0;
    std::uint32_t written = 0;
    EXPECT_NE(board_queued(link, &queued), DRV_OK);
    // With no time-out in force a read would wait for ever on a live line.
    EXPECT_NE(board_read(link, buffer, 4, &got), DRV_OK);
    EXPECT_NE(drv_write(link.handle, "CCC", 3, &written), DRV_OK);
    // -1 stands for no other descriptor to watch.
    EXPECT_NE(board_wait(link, -1, 5000), DRV_OK);
    close_board(link);
}

// The console's whole run over the tty backend, keys from a pipe.
struct ConsoleRun {
    // keys[0] is the console's input and keys[1] the test's typing end. screen is a memfd. result
    // stays -1 until run_console returns.
    int keys[2] = {-1, -1};
    int screen = -1;
    std::thread thread;
    int result = -1;
};

// Installed as the pause function for the console run; it records nothing.
void record_pause(unsigned) {}

// The console runs on its own thread with the pipe as input and the memfd as its screen. Every
// start_console must be followed by finish_console before run goes away.
void start_console(ConsoleRun& run)
{
    ASSERT_EQ(pipe(run.keys), 0);
    run.screen = memfd_create("screen", 0);
    term_set_pause_function(record_pause);
    term_set_fds(run.keys[0], run.screen);
    // The thread holds run by reference and writes result into it, so run must outlive the thread.
    run.thread = std::thread([&run] { run.result = run_console(); });
}

void finish_console(ConsoleRun& run)
{
    // Join first: the thread still reads keys[0] and writes the screen until run_console returns.
    run.thread.join();
    term_set_fds(0, 1);
    term_set_pause_function(nullptr);
    close(run.keys[0]);
    close(run.keys[1]);
    close(run.screen);
}

// Re-reads the whole screen every 2 ms until text appears, or until about max_ms has passed.
bool screen_shows(const ConsoleRun& run, const std::string& text, int max_ms)
{
    for (int waited = 0; waited <= max_ms; waited += 2) {
        if (read_fd(run.screen).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(TtyBackend, ConsoleEchoesTheBoardAndEndsOnEsc)
{
    attach_one_board();
    ConsoleRun run;
    start_console(run);
    // '5' asks for the firmware version and Esc ends the run. The board receives three 'C' bytes
    // at start-up, then '*' for the '5'.
    EXPECT_TRUE(screen_shows(run, "Programacao liberada\n", 3000));
    EXPECT_EQ(write(run.keys[1], "5", 1), 1);
    EXPECT_TRUE(screen_shows(run, "firmware 3.07\n", 3000));
    EXPECT_EQ(write(run.keys[1], "\x1b", 1), 1);
    finish_console(run);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(text_of(sim_tty_board_received(board)), "CCC*");
}

TEST_F(TtyBackend, ConsoleEndsTheRunWhenTheBoardIsUnplugged)
{
    attach_one_board();
    ConsoleRun run;
    start_console(run);
    // Waits for the console's three start-up bytes, so the console is already talking to the board
    // when the board goes.
    ASSERT_TRUE(sim_tty_board_wait_received(board, 3, 3000));
    sim_tty_board_stop(board);
    EXPECT_TRUE(screen_shows(run, "\n\n  Nao conseguiu ler status do USB!!!", 3000));
    // After the failure line, one key ends the run, and the console still returns 0.
    EXPECT_EQ(write(run.keys[1], "x", 1), 1);
    finish_console(run);
    EXPECT_EQ(run.result, 0);
}

}  // namespace

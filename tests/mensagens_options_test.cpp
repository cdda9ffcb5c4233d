/*
 * Checks parse_mensagens_options, which reads help, version and list flags and a board choice by
 * device path or serial number from the command line and two environment values. It also checks
 * device_list_text, which lays a device list out in columns. Last, it checks open_board with a
 * DeviceChoice on a simulated world holding two boards. Parsed options are compared only after a
 * successful parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/mensagens_options.h"
#include "link/board_link.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"

namespace {

// result is compared only as zero or non-zero. The trailing fields default, so failing cases can
// end at their error text.
struct OptionsCase {
    const char* name;
    std::vector<const char*> args;
    const char* device_env;  // nullptr: unset
    const char* serial_env;
    int result;  // 0 or non-zero
    const char* error;
    bool help = false;
    bool version = false;
    bool list = false;
    const char* path = "";
    const char* serial = "";
};

class MensagensOptionsParse : public testing::TestWithParam<OptionsCase> {};

TEST_P(MensagensOptionsParse, ReadsTheCommandLineAndTheEnvironment)
{
    const OptionsCase& c = GetParam();
    std::vector<const char*> argv = {"mensagens"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    MensagensOptions options;
    std::string error;
    const int result = parse_mensagens_options(static_cast<int>(argv.size()), argv.data(), c.device_env,
                                               c.serial_env, options, error);
    // Only success or failure is compared, not the exact non-zero code.
    EXPECT_EQ(result != 0, c.result != 0);
    EXPECT_EQ(error, c.error);
    if (result != 0)
        return;
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.list, c.list);
    EXPECT_EQ(options.choice.path, c.path);
    EXPECT_EQ(options.choice.serial, c.serial);
}

// Empty environment strings count as unset, and a command-line choice replaces either variable. A
// longer spelling such as --devices is no option. A bare argument such as a list name is refused
// as an unknown option.
INSTANTIATE_TEST_SUITE_P(
    Cases, MensagensOptionsParse,
    testing::Values(
        OptionsCase{"NoOption", {}, nullptr, nullptr, 0, "", false, false, false, "", ""},
        OptionsCase{"Help", {"--help"}, nullptr, nullptr, 0, "", true, false, false, "", ""},
        OptionsCase{"ShortHelp", {"-h"}, nullptr, nullptr, 0, "", true, false, false, "", ""},
        OptionsCase{"Version", {"--version"}, nullptr, nullptr, 0, "", false, true, false, "", ""},
        OptionsCase{"List", {"--list"}, nullptr, nullptr, 0, "", false, false, true, "", ""},
        OptionsCase{"Device", {"--device", "/dev/ttyUSB1"}, nullptr, nullptr, 0, "", false, false, false,
                    "/dev/ttyUSB1", ""},
        OptionsCase{"DeviceWithEquals", {"--device=/dev/serial/by-id/x"}, nullptr, nullptr, 0, "", false,
                    false, false, "/dev/serial/by-id/x", ""},
        OptionsCase{"Serial", {"--serial", "A10K3X9Q"}, nullptr, nullptr, 0, "", false, false, false, "",
                    "A10K3X9Q"},
        OptionsCase{"DeviceFromTheEnvironment", {}, "/dev/ttyUSB2", nullptr, 0, "", false, false, false,
                    "/dev/ttyUSB2", ""},
        OptionsCase{"SerialFromTheEnvironment", {}, nullptr, "FTB2C7", 0, "", false, false, false, "", "FTB2C7"},
        OptionsCase{"EmptyEnvironmentIsNoChoice", {}, "", "", 0, "", false, false, false, "", ""},
        OptionsCase{"CommandLineReplacesTheEnvironment", {"--serial", "A10K3X9Q"}, "/dev/ttyUSB2", nullptr, 0,
                    "", false, false, false, "", "A10K3X9Q"},
        OptionsCase{"BothInTheEnvironment", {}, "/dev/ttyUSB2", "FTB2C7", 1,
                    "MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one"},
        OptionsCase{"BothOnTheCommandLine", {"--device", "/dev/ttyUSB2", "--serial", "FTB2C7"}, nullptr, nullptr,
                    1, "--device and --serial choose the board in two ways: give one"},
        OptionsCase{"DeviceWithoutValue", {"--device"}, nullptr, nullptr, 1, "--device needs a value"},
        OptionsCase{"EmptySerial", {"--serial="}, nullptr, nullptr, 1, "--serial needs a serial number"},
        OptionsCase{"UnknownOption", {"--lsit"}, nullptr, nullptr, 1, "unknown option: --lsit"},
        OptionsCase{"PrefixOfAnOption", {"--devices", "x"}, nullptr, nullptr, 1, "unknown option: --devices"},
        OptionsCase{"Argument", {"kiru.cfg"}, nullptr, nullptr, 1, "unknown option: kiru.cfg"}),
    [](const testing::TestParamInfo<OptionsCase>& param_info) { return param_info.param.name; });

TEST(DeviceListText, OneAlignedLinePerDevice)
{
    const std::vector<DeviceInfo> devices = {
        {"/dev/ttyUSB0", "A10K3X9Q", "FT232R USB UART", DeviceUse::Free},
        {"/dev/ttyUSB10", "", "", DeviceUse::Held},
        {"/dev/ttyUSB2", "FTB2C7", "TTL232R-3V3", DeviceUse::Denied},
    };
    // Each column is padded to its widest value plus two spaces. "/dev/ttyUSB10" has 13
    // characters, so paths take 15; "A10K3X9Q" makes the serial column 10, and "denied" the use
    // column 8. An empty serial shows as "-", and a line with no description ends right after its
    // use. An empty list gives empty text.
    EXPECT_EQ(device_list_text(devices),
              "/dev/ttyUSB0   A10K3X9Q  free    FT232R USB UART\n"
              "/dev/ttyUSB10  -         held\n"
              "/dev/ttyUSB2   FTB2C7    denied  TTL232R-3V3\n");
    EXPECT_EQ(device_list_text({}), "");
}

// The simulated backend takes a choice too.
TEST(SimulatedChoice, OnlyTheChosenDeviceCounts)
{
    // With no choice and two boards, open_board fails and prints a line. The serial SIM1 and the
    // path sim0 each pick one board and print nothing. SIM2 matches neither board and fails with
    // another line.
    const std::pair<DeviceChoice, const char*> cases[] = {
        {DeviceChoice{}, "\n\n  Foram detectadas mais de uma placa!!!"},
        {DeviceChoice{"", "SIM1"}, ""},
        {DeviceChoice{"sim0", ""}, ""},
        {DeviceChoice{"", "SIM2"}, "\n\n  Nao foi detectada nenhuma placa!!!"},
    };
    for (const auto& [choice, printed] : cases) {
        SCOPED_TRACE(choice.path + choice.serial);
        // Each case starts from a fresh simulated world with two devices, so a board opened by an
        // earlier case cannot count.
        sim_reset();
        sim_world().devices = 2;
        BoardLink link;
        int result = -1;
        // result is set inside the captured call, so success can be told apart from what was
        // printed.
        EXPECT_EQ(run_with_terminal("", [&] { return result = open_board(link, choice); }).output, printed);
        EXPECT_EQ(result == 0, *printed == '\0');
        // Only a board that opened is closed, so the next case's reset finds none held.
        if (result == 0)
            close_board(link);
    }
    std::vector<DeviceInfo> devices;
    // The listing gives the second simulated device the path and serial that the choices above
    // use.
    EXPECT_EQ(drv_list_devices(devices), DRV_OK);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].name, "sim1");
    EXPECT_EQ(devices[1].serial, "SIM1");
    // Reset again, so later tests don't meet this test's two devices.
    sim_reset();
}

}  // namespace

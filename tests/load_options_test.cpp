/*
 * Checks parse_load_options against a table of command lines and the two environment values. Each
 * case gives either the exact error text or the list path, serial numbers, device paths and retry
 * count that should come out. A program name is put in front of each case's arguments, so the
 * table holds only what a user would type after it. Parsed fields are compared only when parsing
 * succeeded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/load_options.h"

namespace {

// Fields after error have defaults, so a failing case can stop at its error text. The defaults are
// what the Defaults case expects from an empty command line with no environment.
struct LoadOptionsCase {
    const char* name;
    std::vector<const char*> args;
    const char* device_env;  // nullptr: unset
    const char* serial_env;
    const char* error;       // "" when the line is taken
    const char* list = "kiru.cfg";
    std::vector<std::string> serials = {};
    std::vector<std::string> devices = {};
    int retries = 1;
};

class LoadOptionsParse : public testing::TestWithParam<LoadOptionsCase> {};

TEST_P(LoadOptionsParse, TakesTheLineOrSaysWhy)
{
    const LoadOptionsCase& c = GetParam();
    std::vector<const char*> argv = {"load"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    LoadOptions options;
    std::string error;
    const int result = parse_load_options(static_cast<int>(argv.size()), argv.data(), c.device_env, c.serial_env,
                                          {}, options, error);
    EXPECT_EQ(error, c.error);
    // A non-zero result must come exactly with a non-empty error; *c.error != '\0' is the
    // emptiness test.
    EXPECT_EQ(result != 0, *c.error != '\0');
    // On failure the test makes no claim about options, so its fields go unchecked.
    if (result != 0)
        return;
    EXPECT_EQ(options.list, c.list);
    EXPECT_EQ(options.serials, c.serials);
    EXPECT_EQ(options.devices, c.devices);
    EXPECT_EQ(options.retries, c.retries);
}

// Each instance is named after its case, as in
// Cases/LoadOptionsParse.TakesTheLineOrSaysWhy/RetriesTooMany. The table shows several things: a
// bare argument is the list wherever it sits, and --serial may repeat but not with the same value.
// The device variable counts only when the command line chooses nothing. Both --retries -1 and
// --retries=101 fall outside 0 to 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadOptionsParse,
    testing::Values(
        LoadOptionsCase{"Defaults", {}, nullptr, nullptr, ""},
        LoadOptionsCase{"ListAnywhere", {"--json", "lojas.cfg", "--all"}, nullptr, nullptr, "", "lojas.cfg"},
        LoadOptionsCase{"RepeatedSerials", {"--serial", "A1", "--serial=B2"}, nullptr, nullptr, "", "kiru.cfg",
                        {"A1", "B2"}},
        LoadOptionsCase{"SameSerialTwice", {"--serial", "A1", "--serial", "A1"}, nullptr, nullptr,
                        "--serial A1 is given twice"},
        LoadOptionsCase{"TwoWaysOfChoosing", {"--all", "--device", "/dev/ttyUSB0"}, nullptr, nullptr,
                        "--all, --serial and --device choose the boards in different ways: give one"},
        LoadOptionsCase{"EnvironmentWhenNoChoice", {}, "/dev/ttyUSB3", nullptr, "", "kiru.cfg", {}, {"/dev/ttyUSB3"}},
        LoadOptionsCase{"CommandLineOverEnvironment", {"--serial", "A1"}, "/dev/ttyUSB3", nullptr, "", "kiru.cfg",
                        {"A1"}},
        LoadOptionsCase{"BothVariables", {}, "/dev/ttyUSB3", "A1", "MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one"},
        LoadOptionsCase{"Retries", {"--retries", "0"}, nullptr, nullptr, "", "kiru.cfg", {}, {}, 0},
        LoadOptionsCase{"RetriesNotANumber", {"--retries", "-1"}, nullptr, nullptr,
                        "--retries takes a number from 0 to 100"},
        LoadOptionsCase{"RetriesTooMany", {"--retries=101"}, nullptr, nullptr, "--retries takes a number from 0 to 100"},
        LoadOptionsCase{"MissingValue", {"--serial"}, nullptr, nullptr, "--serial needs a value"},
        LoadOptionsCase{"EmptyValue", {"--device="}, nullptr, nullptr, "--device needs a value"},
        LoadOptionsCase{"TwoLists", {"a.cfg", "b.cfg"}, nullptr, nullptr, "one list at a time: a.cfg and b.cfg"},
        LoadOptionsCase{"UnknownOption", {"--fast"}, nullptr, nullptr, "unknown option: --fast"}),
    [](const testing::TestParamInfo<LoadOptionsCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

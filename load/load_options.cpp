#include "load/load_options.h"

#include <algorithm>

#include "terminal/command_line.h"

namespace {

// A count in decimal; false when text is not one or exceeds most.
bool parse_count(const char* text, int most, int& result)
{
    if (*text == '\0')
        return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        if (value > most)
            return false;
    }
    result = static_cast<int>(value);
    return true;
}

bool add_choice(std::vector<std::string>& choices, const char* value, const char* option, std::string& error)
{
    if (*value == '\0') {
        error = std::string(option) + " needs a value";
        return false;
    }
    if (std::find(choices.begin(), choices.end(), value) != choices.end()) {
        error = std::string(option) + " " + value + " is given twice";
        return false;
    }
    choices.emplace_back(value);
    return true;
}

}  // namespace

int parse_load_options(int argc, const char* const* argv, const char* device_env, const char* serial_env,
                       const OwnOption& own_option, LoadOptions& options, std::string& error)
{
    bool list_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        bool missing = false;
        const int own = own_option ? own_option(argc, argv, i, error) : 0;
        if (own < 0)
            return 1;
        if (own > 0) {
            continue;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--all") {
            options.all = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (argument == "--check") {
            options.check = true;
        } else if (argument == "--erase-first") {
            options.erase_first = true;
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--progress") {
            options.progress = ProgressMode::On;
        } else if (argument == "--no-progress") {
            options.progress = ProgressMode::Off;
        } else if (const char* serial = option_value(argc, argv, i, "--serial", missing)) {
            if (!add_choice(options.serials, serial, "--serial", error))
                return 1;
        } else if (const char* device = option_value(argc, argv, i, "--device", missing)) {
            if (!add_choice(options.devices, device, "--device", error))
                return 1;
        } else if (const char* retries = option_value(argc, argv, i, "--retries", missing)) {
            if (!parse_count(retries, LOAD_MOST_RETRIES, options.retries)) {
                error = "--retries takes a number from 0 to " + std::to_string(LOAD_MOST_RETRIES);
                return 1;
            }
        } else if (missing) {
            error = argument + " needs a value";
            return 1;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "unknown option: " + argument;
            return 1;
        } else if (list_given) {
            error = "one list at a time: " + options.list + " and " + argument;
            return 1;
        } else if (argument.empty()) {
            error = "the list's name is empty";
            return 1;
        } else {
            options.list = argument;
            list_given = true;
        }
    }
    const int ways = int(options.all) + int(!options.serials.empty()) + int(!options.devices.empty());
    if (ways > 1) {
        error = "--all, --serial and --device choose the boards in different ways: give one";
        return 1;
    }
    if (ways == 0) {
        const bool device_set = device_env != nullptr && *device_env != '\0';
        const bool serial_set = serial_env != nullptr && *serial_env != '\0';
        if (device_set && serial_set) {
            error = "MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one";
            return 1;
        }
        if (device_set)
            options.devices.emplace_back(device_env);
        if (serial_set)
            options.serials.emplace_back(serial_env);
    }
    return 0;
}

std::string load_usage(const std::string& program, const std::string& extra_usage, const std::string& extra_options)
{
    const std::string indent(program.size() + 13, ' ');
    return "usage: " + program + " load [LIST] [--all | --serial S ... | --device P ...] [--json]\n" + indent +
           "[--check] [--retries N] [--erase-first] [--strict]\n" + indent + "[--progress | --no-progress]" +
           extra_usage +
           "\n"
           "\n"
           "Loads every message of the list LIST (kiru.cfg when not named) into one or\n"
           "more boards at once, as key 1 of the console does, with no key read. LIST and\n"
           "its files are looked up in the current folder. Every file is read and checked\n"
           "before any board is touched; each board is loaded on its own, and one board's\n"
           "failure never stops another.\n"
           "\n"
           "  --all            every free attached FTDI device\n"
           "  --serial S       the board whose FTDI chip has the USB serial number S; may\n"
           "                   be given more than once\n"
           "  --device P       the board at P, as for the console; may be given more than\n"
           "                   once\n"
           "  --json           one JSON object a line on standard output, nothing else:\n"
           "                   message, board, progress and summary events\n"
           "  --check          read and check everything, open no board, and tell what\n"
           "                   each attached board would get\n"
           "  --retries N      send a failed message again up to N more times (default\n"
           "                   1), after the board has given up the broken upload\n"
           "  --erase-first    erase each board (as key 8) before loading it, so that it\n"
           "                   holds exactly the list\n"
           "  --strict         the check's warnings refuse the run too\n"
           "  --progress       a progress line per board on standard error, even when it\n"
           "                   is not a terminal\n"
           "  --no-progress    no progress lines, even on a terminal\n" +
           extra_options +
           "  --help           this text\n"
           "\n"
           "Without a choice exactly one FTDI device may be attached" +
           (program == "mensagens" ? " (MENSAGENS_DEVICE or\n"
                                     "MENSAGENS_SERIAL choose one when neither option is given). Every chosen board\n"
                                     "is opened before any is written.\n"
                                   : ". Every chosen board is\n"
                                     "opened before any is written.\n") +
           "\n"
           "Exit status:\n"
           "  0    every chosen board holds every message of the list\n"
           "  1    at least one message failed on at least one board (the others were\n"
           "       loaded)\n"
           "  2    a wrong command line, or the list or one of its files would be\n"
           "       refused; nothing was sent\n"
           "  3    no board: none attached, a chosen one absent or held, or several\n"
           "       attached and none chosen; nothing was sent\n"
           "  130  interrupted (Ctrl-C); the upload under way was abandoned\n";
}

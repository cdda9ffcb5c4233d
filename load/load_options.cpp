/*
 * Parses the load command's arguments into LoadOptions and writes its usage text. Each argument
 * goes first to the program's own option hook, then to the fixed flags, then to the options that
 * take a value, and anything left becomes the single list name. After the loop the three ways of
 * choosing boards must not be combined; when none was given, the device or serial environment
 * value fills in. Each refusal leaves a message in error and returns 1.
 */
#include "load/load_options.h"

#include <algorithm>

#include "terminal/command_line.h"
#include "terminal/terminal.h"
#include "terminal/text_columns.h"
#include "terminal/translation.h"

namespace {

// A count in decimal; false when text is not one or exceeds most.
bool parse_count(const char* text, int most, int& result)
{
    // An empty string is not a count.
    if (*text == '\0')
        return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        // Checking after each digit keeps value from overflowing: with most 10, "11" fails at its
        // second digit, while "0010" passes as 10.
        value = value * 10 + (*text - '0');
        if (value > most)
            return false;
    }
    result = static_cast<int>(value);
    return true;
}

// Refuses an empty value, and a value equal to one already given for the same option, so naming
// one board twice is an error rather than a second load.
bool add_choice(std::vector<std::string>& choices, const char* value, const char* option, std::string& error)
{
    if (*value == '\0') {
        error = term_format(tr("%s needs a value"), option);
        return false;
    }
    if (std::find(choices.begin(), choices.end(), value) != choices.end()) {
        // TRANSLATORS: an option and its value, as "--serial FT1 is given twice".
        error = term_format(tr("%s %s is given twice"), option, value);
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
        // The hook may advance i past the values it consumes. A positive result skips every
        // built-in check for this argument; a negative one ends parsing with the hook's error.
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
        } else if (argument == "--changed-only") {
            options.changed_only = true;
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
            // Retries run from 0 to LOAD_MOST_RETRIES; a sign, a space or a larger number is
            // refused.
            if (!parse_count(retries, LOAD_MOST_RETRIES, options.retries)) {
                error = term_format(tr("--retries takes a number from 0 to %d"), LOAD_MOST_RETRIES);
                return 1;
            }
        } else if (const char* record = option_value(argc, argv, i, "--record", missing)) {
            // An empty folder is refused rather than stored.
            if (*record == '\0') {
                error = tr("--record needs a folder");
                return 1;
            }
            options.record = record;
        } else if (missing) {
            error = term_format(tr("%s needs a value"), argument.c_str());
            return 1;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = term_format(tr("unknown option: %s"), argument.c_str());
            return 1;
        } else if (list_given) {
            error = term_format(tr("one list at a time: %s and %s"), options.list.c_str(), argument.c_str());
            return 1;
        } else if (argument.empty()) {
            error = tr("the list's name is empty");
            return 1;
        } else {
            options.list = argument;
            list_given = true;
        }
    }
    // Counts the ways given: --all, any --serial, any --device; a combination is refused.
    const int ways = int(options.all) + int(!options.serials.empty()) + int(!options.devices.empty());
    if (ways > 1) {
        error = tr("--all, --serial and --device choose the boards in different ways: give one");
        return 1;
    }
    // The environment is read only when no option chose boards. Setting both variables is refused;
    // either one fills the same list a command-line choice would.
    if (ways == 0) {
        const bool device_set = device_env != nullptr && *device_env != '\0';
        const bool serial_set = serial_env != nullptr && *serial_env != '\0';
        if (device_set && serial_set) {
            error = tr("MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one");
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
    // TRANSLATORS: the word before every synopsis; the Ansible collection
    // ends a reason at the line that begins with it.
    std::string text = tr("usage: ");
    // Continuation lines start under the text after the program name: the columns of the
    // translated prefix, plus the name, plus six for " load ".
    const std::string indent(text_columns(text) + program.size() + 6, ' ');
    const char* name = program.c_str();
    text += program + " load [LIST] [--all | --serial S ... | --device P ...] [--json]\n";
    text += indent + "[--check] [--retries N] [--erase-first] [--strict]\n";
    text += indent + "[--record DIR] [--changed-only]\n";
    text += indent + "[--progress | --no-progress]";
    // extra_usage, when given, adds one more synopsis line at the same indent.
    if (!extra_usage.empty())
        text += "\n" + indent + extra_usage;
    text += "\n\n";
    text += tr("Loads every message of the list LIST (kiru.cfg when not named) into one or\n"
               "more boards at once, as key 1 of the console does, with no key read. LIST and\n"
               "its files are looked up in the current folder. Every file is read and checked\n"
               "before any board is touched; each board is loaded on its own, and one board's\n"
               "failure never stops another.\n");
    text += "\n";
    text += tr("  --all            every free attached FTDI device\n");
    text += tr("  --serial S       the board whose FTDI chip has the USB serial number S; may\n"
               "                   be given more than once\n");
    text += tr("  --device P       the board at P, as for the console; may be given more than\n"
               "                   once\n");
    text += tr("  --json           one JSON object a line on standard output, nothing else:\n"
               "                   message, board, progress and summary events\n");
    text += tr("  --check          read and check everything, open no board, and tell what\n"
               "                   each attached board would get\n");
    text += tr("  --retries N      send a failed message again up to N more times (default\n"
               "                   1), after the board has given up the broken upload\n");
    text += tr("  --erase-first    erase each board (as key 8) before loading it, so that it\n"
               "                   holds exactly the list\n");
    text += tr("  --strict         the check's warnings refuse the run too\n");
    // TRANSLATORS: %s is the program's name, twice.
    text += term_format(tr("  --record DIR     the folder of the boards' record, a file per board named by\n"
                           "                   its serial number; default MENSAGENS_RECORD, else\n"
                           "                   $XDG_STATE_HOME/%s/boards, or\n"
                           "                   ~/.local/state/%s/boards\n"),
                        name, name);
    text += tr("  --changed-only   send only the messages the record does not show the board\n"
               "                   holding; a board without a serial number or a record is\n"
               "                   loaded whole\n");
    text += tr("  --progress       a progress line per board on standard error, even when it\n"
               "                   is not a terminal\n");
    text += tr("  --no-progress    no progress lines, even on a terminal\n");
    // extra_options goes before --help, so the program's own options sit inside the list.
    text += extra_options;
    text += tr("  --help           this text\n");
    text += "\n";
    // Only the program named mensagens gets the sentence about the environment variables; any
    // other name gets the text without it.
    if (program == "mensagens")
        text += tr("Without a choice exactly one FTDI device may be attached (MENSAGENS_DEVICE or\n"
                   "MENSAGENS_SERIAL choose one when neither option is given). Every chosen board\n"
                   "is opened before any is written.\n"
                   "Each board with a serial number gets a line in its record for every message\n"
                   "sent or failed and for an erase; the record knows only what went through this\n"
                   "host's record folder.\n");
    else
        text += tr("Without a choice exactly one FTDI device may be attached. Every chosen board is\n"
                   "opened before any is written.\n"
                   "Each board with a serial number gets a line in its record for every message\n"
                   "sent or failed and for an erase; the record knows only what went through this\n"
                   "host's record folder.\n");
    text += "\n";
    text += tr("Exit status:\n"
               "  0    every chosen board holds every message of the list\n"
               "  1    at least one message failed on at least one board (the others were\n"
               "       loaded)\n"
               "  2    a wrong command line, or the list or one of its files would be\n"
               "       refused; nothing was sent\n"
               "  3    no board: none attached, a chosen one absent or held, or several\n"
               "       attached and none chosen; nothing was sent\n"
               "  130  interrupted (Ctrl-C); the upload under way was abandoned\n");
    return text;
}

/*
 * Runs the history subcommand, which reports what this host's record says a board holds. The
 * arguments are parsed into HistoryOptions, and the board's serial is either taken from --serial
 * or looked up through the program's serial_of_device. Then the record folder is chosen, the
 * board's record file is read, and its events are reduced by board_holdings. The result is written
 * either as JSON lines or as an aligned text table. HistoryProgram carries what differs between
 * the programs: the name, the simulator's folder, the device lookup and its usage line. Exit
 * status 2 means a bad command line; 1 means no serial, folder or record, or failed output.
 */
#include "record/history_command.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/board_record.h"
#include "record/board_serial.h"
#include "terminal/command_line.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/text_columns.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"

namespace {

using Json = nlohmann::ordered_json;

// The hash as people compare it at a glance.
constexpr std::size_t SHORT_HASH = 12;
// A record's time, as "2026-05-01T09:30:00Z".
constexpr std::size_t TIME_WIDTH = 20;

// The *_given flags are kept apart from the values, so an empty "--serial ''" still counts as
// given and can then be refused by name.
struct HistoryOptions {
    std::string serial;
    std::string device;
    bool serial_given = false;
    bool device_given = false;
    std::string record;
    bool json = false;
    bool help = false;
};

// A repeated option overwrites its earlier value. An unknown option fails even when --help came
// before it, because the loop checks every argument before help is looked at.
int parse_history_options(int argc, const char* const* argv, HistoryOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        bool missing = false;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (const char* serial = option_value(argc, argv, i, "--serial", missing)) {
            options.serial = serial;
            options.serial_given = true;
        } else if (const char* device = option_value(argc, argv, i, "--device", missing)) {
            options.device = device;
            options.device_given = true;
        } else if (const char* record = option_value(argc, argv, i, "--record", missing)) {
            // An empty --record is refused at parse time rather than passed on to
            // choose_record_folder.
            if (*record == '\0') {
                error = tr("--record needs a folder");
                return 1;
            }
            options.record = record;
        } else if (missing) {
            error = term_format(tr("%s needs a value"), argument.c_str());
            return 1;
        } else {
            error = term_format(tr("unknown option: %s"), argument.c_str());
            return 1;
        }
    }
    // --help returns before the board checks, so "history --help" alone is valid.
    if (options.help)
        return 0;
    // The equality covers both wrong cases: neither option given, or both given.
    if (options.serial_given == options.device_given) {
        error = tr("give the board with --serial or --device, one of them");
        return 1;
    }
    // Only --serial is checked for emptiness here; an empty serial from --device is caught after
    // the lookup.
    if (options.serial_given && options.serial.empty()) {
        error = tr("--serial needs a serial number");
        return 1;
    }
    return 0;
}

std::string dump(const Json& line)
{
    // An indent of -1 gives one compact line per object. The replace handler substitutes invalid
    // UTF-8 from the record's names and hosts instead of throwing.
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Writes one object per message in holdings order, then an "erased" object only when an erase is
// recorded. With neither, the output is empty.
std::string json_report(const BoardHoldings& holdings)
{
    std::string text;
    for (const RecordEvent& message : holdings.messages)
        text += dump(Json{{"number", message.number}, {"file", message.file},   {"bytes", message.bytes},
                          {"sha256", message.sha256}, {"time", message.time}, {"host", message.host}});
    if (holdings.erased)
        text += dump(Json{{"event", "erased"}, {"time", holdings.last_erase.time}, {"host", holdings.last_erase.host}});
    return text;
}

// The six titles of the columns of a board's messages.
std::vector<std::string> column_titles()
{
    // Splits on every bar: "a|b|c" gives {"a","b","c"}, and text without a bar gives one element.
    const auto split = [](const std::string& text) {
        std::vector<std::string> titles;
        std::size_t start = 0;
        for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
            titles.push_back(text.substr(start, bar - start));
            start = bar + 1;
        }
        titles.push_back(text.substr(start));
        return titles;
    };
    // TRANSLATORS: the six titles of the columns of a board's messages,
    // between "|": the message number, its file, its size, its SHA-256, when
    // it was loaded and from which host. Keep six titles and the bars.
    const char* english = tr_noop("number|file|bytes|sha256|loaded|host");
    std::vector<std::string> titles = split(tr(english));
    // A translation that does not split into exactly six titles falls back to the English ones.
    // This keeps the titles[0..5] indexing in text_report in range.
    return titles.size() == 6 ? titles : split(english);
}

// Names and hosts come from a file anybody may have edited: written out, they
// cannot move the cursor or hide what stands before them.
std::string text_report(const std::string& serial, const std::string& path, const BoardHoldings& holdings)
{
    std::string text = term_format(tr("Board %s, as recorded in %s\n"), printable(serial).c_str(),
                                   printable(path).c_str());
    if (holdings.messages.empty()) {
        text += holdings.erased ? tr("No message loaded since the last erase.\n") : tr("No message loaded.\n");
    } else {
        const std::vector<std::string> titles = column_titles();
        const std::string& number_title = titles[0];
        const std::string& file_title = titles[1];
        const std::string& bytes_title = titles[2];
        const std::string& hash_title = titles[3];
        const std::string& time_title = titles[4];
        const std::string& host_title = titles[5];
        std::size_t number_width = text_columns(number_title);
        std::size_t file_width = text_columns(file_title);
        std::size_t bytes_width = text_columns(bytes_title);
        // The hash and time columns have fixed-size values, so their widths start from SHORT_HASH
        // and TIME_WIDTH. The other widths grow with the content.
        const std::size_t hash_width = std::max(SHORT_HASH, text_columns(hash_title));
        const std::size_t time_width = std::max(TIME_WIDTH, text_columns(time_title));
        for (const RecordEvent& message : holdings.messages) {
            // Digits are ASCII, so size() equals columns here. Example: numbers 3 and 120 under
            // the title "number" keep the width at 6.
            number_width = std::max(number_width, std::to_string(message.number).size());
            // The file is measured in the same printable form that is written below, so escaped
            // characters do not break the alignment.
            file_width = std::max(file_width, text_columns(printable(message.file)));
            bytes_width = std::max(bytes_width, std::to_string(message.bytes).size());
        }
        text += right_aligned(number_title, number_width) + "  " + padded(file_title, file_width) + "  " +
                right_aligned(bytes_title, bytes_width) + "  " + padded(hash_title, hash_width) + "  " +
                padded(time_title, time_width) + "  " + host_title + "\n";
        for (const RecordEvent& message : holdings.messages) {
            text += right_aligned(std::to_string(message.number), number_width) + "  ";
            text += padded(printable(message.file), file_width) + "  ";
            text += right_aligned(std::to_string(message.bytes), bytes_width) + "  ";
            // Cuts the hash to 12 characters; a shorter hash is kept whole by substr.
            text += padded(message.sha256.substr(0, SHORT_HASH), hash_width) + "  ";
            text += padded(printable(message.time), time_width) + "  ";
            // Host is the last column, so it is written unpadded and needs no width.
            text += printable(message.host) + "\n";
        }
    }
    if (holdings.erased) {
        // TRANSLATORS: when, then from which host.
        text += term_format(tr("Last erase: %s from %s\n"), printable(holdings.last_erase.time).c_str(),
                            printable(holdings.last_erase.host).c_str());
    } else {
        text += tr("No erase recorded.\n");
    }
    return text;
}

}  // namespace

// The simulator flag only changes the folder name shown in the --record help.
std::string history_usage(const HistoryProgram& program)
{
    const char* own = program.simulator ? "mensagens-sim/boards" : "mensagens/boards";
    // TRANSLATORS: the word before every synopsis; the Ansible collection
    // ends a reason at the line that begins with it.
    std::string text = tr("usage: ");
    text += program.name + " history (--serial SERIAL | --device PATH) [--record DIR] [--json]\n\n";
    text += tr("What the record on this host says the board holds: for each message number\n"
               "the last message loaded since the last erase, unless a failed upload of that\n"
               "number came after it; and the last erase. The record knows only the loads\n"
               "and erases that went through this host's record folder.\n");
    text += "\n";
    text += tr("  --serial SERIAL  the board whose FTDI chip has this serial number\n");
    text += program.device_usage;
    // TRANSLATORS: %s is the record folder's name under the state folders,
    // twice.
    text += term_format(tr("  --record DIR     the record folder; default MENSAGENS_RECORD, else\n"
                           "                   $XDG_STATE_HOME/%s, or\n"
                           "                   ~/.local/state/%s\n"),
                        own, own);
    text += tr("  --json           one JSON object a line: one per message number, then the\n"
               "                   last erase\n");
    text += tr("  --help           show this help and exit\n");
    text += "\n";
    text += tr("Exit status: 0 shown, 1 no record of the board, 2 a wrong command line.\n");
    return text;
}

// Works in order: parse, then resolve the serial, then choose the folder, then read the record,
// then reduce and print. complain prefixes each stderr line with the program's name.
int run_history_command(int argc, const char* const* argv, const HistoryProgram& program)
{
    const auto complain = [&program](const std::string& line) {
        write_text(stderr, program.name + ": " + line + "\n");
    };
    HistoryOptions options;
    std::string error;
    if (parse_history_options(argc, argv, options, error) != 0) {
        complain(error);
        // A parse error gets the short usage on stderr and status 2, unlike the status-1 failures
        // below.
        write_text(stderr, short_usage(history_usage(program), (program.name + " history").c_str()));
        return 2;
    }
    if (options.help) {
        write_text(stdout, history_usage(program));
        return 0;
    }
    std::string serial = options.serial;
    if (options.device_given) {
        // A failed device lookup has already set error; it is reported as it stands.
        if (program.serial_of_device(options.device, serial, error) != 0) {
            complain(error);
            return 1;
        }
        // A chip without a serial number has no record file name, so there is nothing to look up.
        if (serial.empty()) {
            complain(term_format(tr("the device at %s has no serial number: no record is kept of it"),
                                 options.device.c_str()));
            return 1;
        }
    }
    const std::string folder = choose_record_folder(options.record.c_str(), program.record_env, program.simulator);
    if (folder.empty()) {
        complain(tr("no record folder: give --record DIR or set MENSAGENS_RECORD"));
        return 1;
    }
    const std::string path = record_path(folder, serial);
    std::vector<RecordEvent> events;
    // Read problems go through complain. Only RECORD_MISSING gets the extra line naming the board
    // and folder; every result other than RECORD_READ ends with status 1.
    const int read = read_record(path, events, complain);
    if (read == RECORD_MISSING) {
        // TRANSLATORS: a board's serial number, then the record folder.
        complain(term_format(tr("no record of the board %s in %s"), serial.c_str(), folder.c_str()));
    }
    if (read != RECORD_READ)
        return 1;
    const BoardHoldings holdings = board_holdings(events);
    const std::string report = options.json ? json_report(holdings) : text_report(serial, path, holdings);
    write_text(stdout, report);
    // A write error on stdout or a failed flush, such as on a full disk, gives status 1, so a
    // cut-short report is not counted as shown.
    return std::ferror(stdout) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

// The name stays "mensagens" and simulator stays false. The device path is resolved through
// chosen_board_serial with an empty second field of DeviceChoice.
HistoryProgram board_history_program(const char* record_env)
{
    HistoryProgram program;
    program.record_env = record_env;
    program.serial_of_device = [](const std::string& device, std::string& serial, std::string& error) {
        return chosen_board_serial(DeviceChoice{device, ""}, serial, error);
    };
    program.device_usage = tr("  --device PATH    the board attached at PATH, by its chip's serial number\n");
    return program;
}

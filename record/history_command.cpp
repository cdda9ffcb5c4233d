#include "record/history_command.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/board_record.h"
#include "record/board_serial.h"
#include "terminal/command_line.h"
#include "terminal/shell_words.h"

namespace {

using Json = nlohmann::ordered_json;

// The hash as people compare it at a glance.
constexpr std::size_t SHORT_HASH = 12;

struct HistoryOptions {
    std::string serial;
    std::string device;
    bool serial_given = false;
    bool device_given = false;
    std::string record;
    bool json = false;
    bool help = false;
};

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
            if (*record == '\0') {
                error = "--record needs a folder";
                return 1;
            }
            options.record = record;
        } else if (missing) {
            error = argument + " needs a value";
            return 1;
        } else {
            error = "unknown option: " + argument;
            return 1;
        }
    }
    if (options.help)
        return 0;
    if (options.serial_given == options.device_given) {
        error = "give the board with --serial or --device, one of them";
        return 1;
    }
    if (options.serial_given && options.serial.empty()) {
        error = "--serial needs a serial number";
        return 1;
    }
    return 0;
}

std::string dump(const Json& line)
{
    return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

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

std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Names and hosts come from a file anybody may have edited: written out, they
// cannot move the cursor or hide what stands before them.
std::string text_report(const std::string& serial, const std::string& path, const BoardHoldings& holdings)
{
    std::string text = "Board " + printable(serial) + ", as recorded in " + printable(path) + "\n";
    if (holdings.messages.empty()) {
        text += holdings.erased ? "No message loaded since the last erase.\n" : "No message loaded.\n";
    } else {
        std::size_t file_width = 4;
        std::size_t bytes_width = 5;
        for (const RecordEvent& message : holdings.messages) {
            file_width = std::max(file_width, printable(message.file).size());
            bytes_width = std::max(bytes_width, std::to_string(message.bytes).size());
        }
        const std::string bytes_title = std::string(bytes_width - 5, ' ') + "bytes";
        text += "number  " + padded("file", file_width) + "  " + bytes_title + "  " + padded("sha256", SHORT_HASH) +
                "  " + padded("loaded", 20) + "  host\n";
        for (const RecordEvent& message : holdings.messages) {
            const std::string number = std::to_string(message.number);
            const std::string bytes = std::to_string(message.bytes);
            text += std::string(6 - number.size(), ' ') + number + "  ";
            text += padded(printable(message.file), file_width) + "  ";
            text += std::string(bytes_width - bytes.size(), ' ') + bytes + "  ";
            text += message.sha256.substr(0, SHORT_HASH) + "  " + padded(printable(message.time), 20) + "  ";
            text += printable(message.host) + "\n";
        }
    }
    if (holdings.erased)
        text += "Last erase: " + printable(holdings.last_erase.time) + " from " + printable(holdings.last_erase.host) +
                "\n";
    else
        text += "No erase recorded.\n";
    return text;
}

}  // namespace

std::string history_usage(const HistoryProgram& program)
{
    const std::string own = program.simulator ? "mensagens-sim/boards" : "mensagens/boards";
    return "usage: " + program.name +
           " history (--serial SERIAL | --device PATH) [--record DIR] [--json]\n"
           "\n"
           "What the record on this host says the board holds: for each message number\n"
           "the last message loaded since the last erase, unless a failed upload of that\n"
           "number came after it; and the last erase. The record knows only the loads\n"
           "and erases that went through this host's record folder.\n"
           "\n"
           "  --serial SERIAL  the board whose FTDI chip has this serial number\n" +
           program.device_usage +
           "  --record DIR     the record folder; default MENSAGENS_RECORD, else\n"
           "                   $XDG_STATE_HOME/" + own + ", or\n"
           "                   ~/.local/state/" + own + "\n"
           "  --json           one JSON object a line: one per message number, then the\n"
           "                   last erase\n"
           "  --help           show this help and exit\n"
           "\n"
           "Exit status: 0 shown, 1 no record of the board, 2 a wrong command line.\n";
}

int run_history_command(int argc, const char* const* argv, const HistoryProgram& program)
{
    const auto complain = [&program](const std::string& line) {
        (void)std::fputs((program.name + ": " + line + "\n").c_str(), stderr);
    };
    HistoryOptions options;
    std::string error;
    if (parse_history_options(argc, argv, options, error) != 0) {
        complain(error);
        (void)std::fputs(short_usage(history_usage(program), (program.name + " history").c_str()).c_str(), stderr);
        return 2;
    }
    if (options.help) {
        (void)std::fputs(history_usage(program).c_str(), stdout);
        return 0;
    }
    std::string serial = options.serial;
    if (options.device_given) {
        if (program.serial_of_device(options.device, serial, error) != 0) {
            complain(error);
            return 1;
        }
        if (serial.empty()) {
            complain("the device at " + options.device + " has no serial number: no record is kept of it");
            return 1;
        }
    }
    const std::string folder = choose_record_folder(options.record.c_str(), program.record_env, program.simulator);
    if (folder.empty()) {
        complain("no record folder: give --record DIR or set MENSAGENS_RECORD");
        return 1;
    }
    const std::string path = record_path(folder, serial);
    std::vector<RecordEvent> events;
    const int read = read_record(path, events, complain);
    if (read == RECORD_MISSING)
        complain("no record of the board " + serial + " in " + folder);
    if (read != RECORD_READ)
        return 1;
    const BoardHoldings holdings = board_holdings(events);
    const std::string report = options.json ? json_report(holdings) : text_report(serial, path, holdings);
    (void)std::fwrite(report.data(), 1, report.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

HistoryProgram board_history_program(const char* record_env)
{
    HistoryProgram program;
    program.record_env = record_env;
    program.serial_of_device = [](const std::string& device, std::string& serial, std::string& error) {
        return chosen_board_serial(DeviceChoice{device, ""}, serial, error);
    };
    program.device_usage = "  --device PATH    the board attached at PATH, by its chip's serial number\n";
    return program;
}

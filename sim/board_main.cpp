// mensagens-board: the simulated board alone, on the host end of an emulated
// USB serial chip (QEMU's usb-serial), for mensagens running in the guest.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sim/board_memory.h"
#include "sim/sim_options.h"
#include "sim/sim_socket_board.h"
#include "sim/sim_world.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/terminal.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"

namespace {

std::string board_usage()
{
    // TRANSLATORS: the continuation line's brackets stand under those of the
    // first line; a short usage is this paragraph alone.
    std::string text = tr("usage: mensagens-board --socket PATH [--board DIR] [--realtime] [--fault NAME[=VALUE]]...\n"
                          "                       [--unplug-after N] [--help]\n");
    text += "\n";
    text += tr("The simulated message board on the host end of an emulated USB serial chip:\n"
               "it listens on the unix socket PATH, which QEMU's chip connects to, e.g.\n"
               "  -chardev socket,id=board,path=PATH,reconnect=1\n"
               "  -device qemu-xhci -device usb-serial,chardev=board\n"
               "Each connection is the board plugged in. Runs until interrupted.\n");
    text += "\n";
    text += tr("  --socket PATH     the socket to listen on\n");
    text += tr("  --board DIR       the board's message memory, as in mensagens-sim (default: board)\n");
    text += tr("  --realtime        answers take the time of a real 115200 baud line and the\n"
               "                    chip's 2 ms latency timer\n");
    text += tr("  --fault NAME[=VALUE]\n"
               "                    a fault of the board, as mensagens-sim --help lists them; the\n"
               "                    driver's faults do not apply here\n");
    text += tr("  --unplug-after N  the first connection is closed once N bytes have come on it,\n"
               "                    as a board unplugged; the next one stays\n");
    text += tr("  --help            this text\n");
    return text;
}

// The options of the board alone; the rest are mensagens-sim's and left in
// rest for its parser.
int parse_own(int argc, char** argv, SimSocketSettings& settings, std::vector<const char*>& rest,
              std::string& error)
{
    // rest starts with argv[0] so that parse_sim_options sees an ordinary argv, with options from
    // index 1.
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        bool missing = false;
        if (const char* path = option_value(argc, argv, i, "--socket", missing)) {
            settings.path = path;
        } else if (const char* count = option_value(argc, argv, i, "--unplug-after", missing)) {
            char* end = nullptr;
            // Refuses an empty count, trailing characters (as in "12k") and zero.
            settings.unplug_after = std::strtoull(count, &end, 10);
            if (*count == '\0' || *end != '\0' || settings.unplug_after == 0) {
                error = tr("--unplug-after needs a count of bytes above 0");
                return 1;
            }
        } else {
            // Everything that is not --socket or --unplug-after, including --help, --board and the
            // values of those options, goes to rest in its original order.
            rest.push_back(argv[i]);
        }
        // When option_value flags a missing value, parsing stops and names that argument.
        if (missing) {
            error = term_format(tr("%s needs a value"), argv[i]);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Nothing may escape as an abort: at worst the reason, and status 2.
int main(int argc, char** argv)
try {
    // Set up before parsing, so every complaint below is translated and carries "mensagens-board".
    keep_standard_fds_open();
    start_translation();
    set_complaint_program("mensagens-board");
    SimSocketSettings settings;
    std::vector<const char*> rest;
    SimOptions options;
    std::string error;
    // An error in the program's own options stops before mensagens-sim's parser runs; either
    // failure gives status 2 with the short usage.
    if (parse_own(argc, argv, settings, rest, error) != 0 ||
        parse_sim_options(static_cast<int>(rest.size()), rest.data(), options, error) != 0) {
        complain_text(error);
        write_text(stderr, short_usage(board_usage(), "mensagens-board"));
        return 2;
    }
    // Help is checked after both parsers, so --help with a bad option still fails with 2.
    if (options.help) {
        write_text(stdout, board_usage());
        return 0;
    }
    if (settings.path.empty()) {
        complain(tr("--socket is needed"));
        write_text(stderr, short_usage(board_usage(), "mensagens-board"));
        return 2;
    }
    // Zero --board options pass this check; the folder is then taken from sim_boards(options)[0]
    // below.
    if (options.boards.size() > 1) {
        complain(tr("one --board: mensagens-board serves one board"));
        return 2;
    }
    // The world is reset before the faults are applied to board 0, so no state from an earlier run
    // remains.
    sim_reset();
    SimWorld& world = sim_world();
    apply_sim_faults(options, 0, world);
    // The driver's faults act on the simulated driver, which is not here.
    bool driver_fault = world.devices != 1;
    for (const SimFailure& failure : world.failures)
        driver_fault = driver_fault || failure.active;
    if (driver_fault) {
        complain(tr("that fault is the driver's, not the board's"));
        return 2;
    }
    // Opening the memory locks the folder and loads its messages; any non-zero result, including a
    // folder held by another holder, exits with 1.
    if (board_memory_open(world.board, sim_boards(options)[0].folder, complain_text) != 0)
        return 1;
    settings.paced = options.realtime;
    const int status = sim_socket_board_serve(world.board, settings, complain_text);
    // Clears on_store and on_erase, which drops the hooks' shares of the memory. When these were
    // the last shares, its destructor lets the folder go.
    board_memory_close(world.board);
    return status;
} catch (const std::exception& failure) {
    complain_line(failure.what());
    return 2;
} catch (...) {
    complain(tr("stopped by an unexpected failure"));
    return 2;
}

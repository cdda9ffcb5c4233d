/*
 * Entry point of mensagens-sim. The history and load subcommands go to the shared runners with
 * simulator settings; otherwise the simulator's own options are parsed, boards are set up from
 * their folders, and the console runs against them. Boards are closed once the load command or the
 * console returns. The record folder comes from the option, else MENSAGENS_RECORD.
 */
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "console/console.h"
#include "load/load_command.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "terminal/terminal.h"
#include "sim/sim_history.h"
#include "sim/sim_options.h"
#include "sim/sim_setup.h"

namespace {

// `mensagens-sim load`: the boards from the simulator's own options, set up
// once the whole command line has been read.
int run_sim_load(int argc, char** argv)
{
    SimOptions options;
    LoadProgram program;
    program.name = "mensagens-sim";
    program.simulator = true;
    program.record_env = std::getenv("MENSAGENS_RECORD");
    program.extra_usage = "[--board DIR [--fault NAME[=VALUE]]...]... [--realtime]";
    program.extra_options = tr("  --board DIR      a simulated board whose memory is the folder DIR and whose\n"
                               "                   serial number is its name; may be given more than once\n");
    program.extra_options += tr("  --fault NAME[=VALUE]\n"
                                "                   a fault of the board given last (of every board before any\n"
                                "                   --board), as mensagens-sim --help lists them\n");
    program.extra_options += tr("  --realtime       the lines take the time real ones do\n");
    // The load command offers each argument it does not know to take_sim_option, which fills
    // options. prepare runs afterwards, so every --board and --fault has been seen by then.
    program.own_option = [&options](int count, const char* const* arguments, int& i, std::string& error) {
        return take_sim_option(count, arguments, i, options, error);
    };
    program.prepare = [&options]() {
        std::string error;
        const int status = sim_set_up_boards(options, complain_text, error);
        // Status 2 carries an error text, so it is reported here.
        if (status == 2)
            complain_text(error);
        // A folder that cannot be used is a board that cannot be.
        return status == 1 ? 3 : status;
    };
    const int status = run_load_command(argc - 1, argv + 1, program);
    // Runs whatever status the load command returns.
    sim_close_boards();
    return status;
}

}  // namespace

// Nothing may escape as an abort: at worst the reason, and status 2.
int main(int argc, char** argv)
try {
    keep_standard_fds_open();
    start_translation();
    set_complaint_program("mensagens-sim");
    // The subcommand must be the first argument. argv is shifted so that the runner sees it as its
    // own argv[0].
    if (argc > 1 && std::string(argv[1]) == "history")
        return run_history_command(argc - 1, argv + 1, sim_history_program(std::getenv("MENSAGENS_RECORD")));
    if (argc > 1 && std::string(argv[1]) == "load")
        return run_sim_load(argc, argv);
    SimOptions options;
    std::string error;
    if (parse_sim_options(argc, argv, options, error) != 0) {
        complain_text(error);
        write_text(stderr, short_usage(sim_usage(), "mensagens-sim"));
        return 2;
    }
    if (options.help) {
        write_text(stdout, sim_usage());
        return 0;
    }
    if (options.version) {
        term_print("mensagens-sim %s\n", MENSAGENS_VERSION);
        return 0;
    }
    const int status = sim_set_up_boards(options, complain_text, error);
    // Status 2 also prints the full usage. Any nonzero status ends the program here, before the
    // console starts.
    if (status == 2) {
        complain_text(error);
        write_text(stderr, sim_usage());
    }
    if (status != 0)
        return status;
    ConsoleRecordSettings record{options.record, "mensagens-sim"};
    const char* record_env = std::getenv("MENSAGENS_RECORD");
    // The --record option wins over the environment variable.
    if (record.folder.empty() && record_env != nullptr)
        record.folder = record_env;
    const int ended = run_console({}, record);
    sim_close_boards();
    return ended;
} catch (const std::exception& failure) {
    complain_line(failure.what());
    return 2;
} catch (...) {
    complain(tr("stopped by an unexpected failure"));
    return 2;
}

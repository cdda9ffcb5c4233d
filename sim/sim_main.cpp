#include <cstdio>
#include <exception>
#include <string>

#include "console/console.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/terminal.h"
#include "sim/board_memory.h"
#include "sim/sim_options.h"
#include "sim/sim_world.h"

// Nothing may escape as an abort: at worst the reason, and status 2.
int main(int argc, char** argv)
try {
    keep_standard_fds_open();
    set_complaint_program("mensagens-sim");
    SimOptions options;
    std::string error;
    if (parse_sim_options(argc, argv, options, error) != 0) {
        complain_text(error);
        (void)std::fputs(short_usage(sim_usage(), "mensagens-sim").c_str(), stderr);
        return 2;
    }
    if (options.help) {
        term_print("%s", sim_usage().c_str());
        return 0;
    }
    if (options.version) {
        term_print("mensagens-sim %s\n", MENSAGENS_VERSION);
        return 0;
    }
    sim_reset();
    SimWorld& world = sim_world();
    // A long session would pile up every call; nobody reads the log here.
    world.record_calls = false;
    apply_sim_faults(options, world);
    const int memory = board_memory_open(world.board, options.board, complain_text);
    // A folder another mensagens-sim holds is a board another program has
    // open: this one finds none, as a second program on a real board does.
    if (memory == BOARD_MEMORY_HELD)
        world.devices = 0;
    else if (memory != 0)
        return 1;
    if (options.realtime)
        sim_line_start(world, sim_line_real_clock());
    const int status = run_console();
    board_memory_close(world.board);
    return status;
} catch (const std::exception& failure) {
    complain_line(failure.what());
    return 2;
} catch (...) {
    complain("stopped by an unexpected failure");
    return 2;
}

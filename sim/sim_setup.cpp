/*
 * Sets up the simulated devices of one run, one SimWorld per board folder, after checking that
 * there are not too many and that no two folders give the same serial. Those checks come before
 * sim_reset, so a refused command line leaves every world untouched; each world then gets its
 * name, serial, faults, memory and, with --realtime, a line on the real clock. Last, the driver's
 * device count is taken from the number of boards and adjusted by the no-board and two-boards
 * faults.
 */
#include "sim/sim_setup.h"

#include <vector>

#include "sim/board_memory.h"
#include "sim/sim_board_serial.h"
#include "sim/sim_world.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

int sim_set_up_boards(const SimOptions& options, const std::function<void(const std::string&)>& report,
                      std::string& error)
{
    const std::vector<SimBoardOptions> boards = sim_boards(options);
    if (static_cast<int>(boards.size()) > SIM_MOST_DEVICES) {
        error = term_format(tr("at most %d boards"), SIM_MOST_DEVICES);
        return 2;
    }
    std::vector<std::string> serials;
    for (const SimBoardOptions& board : boards) {
        const std::string serial = sim_board_serial(board.folder);
        // serials fills in the order of boards, so serials[other] and boards[other] are one board
        // and the message can name both folders.
        for (std::size_t other = 0; other < serials.size(); ++other)
            if (serials[other] == serial) {
                error = term_format(tr("two boards named %s: %s and %s"), serial.c_str(), boards[other].folder.c_str(),
                                    board.folder.c_str());
                return 2;
            }
        serials.push_back(serial);
    }
    sim_reset();
    for (std::size_t index = 0; index < boards.size(); ++index) {
        SimWorld& world = sim_world(static_cast<int>(index));
        // A long session would pile up every call; nobody reads the log here.
        world.record_calls = false;
        world.name = boards[index].folder;
        world.serial = serials[index];
        apply_sim_faults(options, static_cast<int>(index), world);
        const int memory = board_memory_open(world.board, boards[index].folder, report);
        // A folder another mensagens-sim holds is a board another program has
        // open, as on a real board.
        if (memory == BOARD_MEMORY_HELD)
            world.held = true;
        else if (memory != 0) {
            // Closes the memory of every world, also those opened in earlier passes, before giving
            // up; the reason has gone to report, and error stays as it was.
            sim_close_boards();
            return 1;
        }
        if (options.realtime)
            sim_line_start(world, sim_line_real_clock());
    }
    // Attachment faults are the driver's, whose count is the first world's.
    SimWorld& driver = sim_world(0);
    driver.devices = static_cast<int>(boards.size());
    // A scratch world given only the common faults shows whether no-board or two-boards was asked
    // for. no-board leaves no device at all; two-boards raises one board to two and leaves three
    // boards at three.
    SimWorld counted;
    apply_sim_faults(options, -1, counted);
    if (counted.devices == 0)
        driver.devices = 0;
    else if (counted.devices == 2 && driver.devices < 2)
        driver.devices = 2;
    return 0;
}

void sim_close_boards()
{
    for (int device = 0; device < SIM_MOST_DEVICES; ++device)
        board_memory_close(sim_world(device).board);
}

#include "sim/sim_setup.h"

#include <filesystem>
#include <vector>

#include "sim/board_memory.h"
#include "sim/sim_world.h"

namespace {

// The folder's base name, from its real path so that "." and "x/.." name it
// too; the folder need not exist yet.
std::string serial_of(const std::string& folder)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::weakly_canonical(folder, error);
    if (error)
        path = std::filesystem::absolute(folder, error).lexically_normal();
    if (!path.has_filename())
        path = path.parent_path();
    return path.filename().string();
}

}  // namespace

int sim_set_up_boards(const SimOptions& options, const std::function<void(const std::string&)>& report,
                      std::string& error)
{
    const std::vector<SimBoardOptions> boards = sim_boards(options);
    if (static_cast<int>(boards.size()) > SIM_MOST_DEVICES) {
        error = "at most " + std::to_string(SIM_MOST_DEVICES) + " boards";
        return 2;
    }
    std::vector<std::string> serials;
    for (const SimBoardOptions& board : boards) {
        const std::string serial = serial_of(board.folder);
        for (std::size_t other = 0; other < serials.size(); ++other)
            if (serials[other] == serial) {
                error = "two boards named " + serial + ": " + boards[other].folder + " and " + board.folder;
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
            sim_close_boards();
            return 1;
        }
        if (options.realtime)
            sim_line_start(world, sim_line_real_clock());
    }
    // Attachment faults are the driver's, whose count is the first world's.
    SimWorld& driver = sim_world(0);
    driver.devices = static_cast<int>(boards.size());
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

/*
 * Describes the history command for the simulator, whose device is a board folder. The serial
 * number comes from the folder's base name.
 */
#include "sim/sim_history.h"

#include "sim/sim_board_serial.h"
#include "terminal/translation.h"

HistoryProgram sim_history_program(const char* record_env)
{
    HistoryProgram program;
    program.name = "mensagens-sim";
    program.simulator = true;
    program.record_env = record_env;
    program.serial_of_device = [](const std::string& folder, std::string& serial, std::string&) {
        serial = sim_board_serial(folder);
        // Naming by folder cannot fail, so the error text is left untouched and the status is 0.
        return 0;
    };
    program.device_usage = tr("  --device DIR     the simulated board whose memory is the folder DIR; its\n"
                              "                   serial number is the folder's name\n");
    return program;
}

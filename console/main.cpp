/*
 * Dispatches the mensagens command line. A first argument of "history" or "load" hands the rest of
 * argv to that command. Otherwise the options are parsed and the program prints the help, the
 * version or the device list, or runs the interactive console. MENSAGENS_DEVICE, MENSAGENS_SERIAL
 * and MENSAGENS_RECORD supply defaults. Each path that goes on to the driver first sets its
 * reporter to complain_line.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/mensagens_options.h"
#include "link/ftdi_driver.h"
#include "load/load_command.h"
#include "record/history_command.h"
#include "terminal/command_line.h"
#include "terminal/complaint.h"
#include "terminal/standard_fds.h"
#include "terminal/text_output.h"
#include "terminal/translation.h"
#include "terminal/terminal.h"

namespace {

int list_devices()
{
    std::vector<DeviceInfo> devices;
    // A failed listing exits with status 1. An empty list is not an error: it gives a complaint,
    // no lines and status 0.
    if (drv_list_devices(devices) != DRV_OK)
        return 1;
    if (devices.empty())
        complain(tr("no FTDI device is attached"));
    term_print("%s", device_list_text(devices).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_fds_open();
    start_translation();
    set_complaint_program("mensagens");
    if (argc > 1 && std::string(argv[1]) == "history") {
        drv_set_reporter(complain_line);
        // argv + 1 makes "history" the subcommand's own argv[0].
        return run_history_command(argc - 1, argv + 1, board_history_program(std::getenv("MENSAGENS_RECORD")));
    }
    if (argc > 1 && std::string(argv[1]) == "load") {
        drv_set_reporter(complain_line);
        LoadProgram program;
        program.device_env = std::getenv("MENSAGENS_DEVICE");
        program.serial_env = std::getenv("MENSAGENS_SERIAL");
        program.record_env = std::getenv("MENSAGENS_RECORD");
        return run_load_command(argc - 1, argv + 1, program);
    }
    MensagensOptions options;
    std::string error;
    if (parse_mensagens_options(argc, argv, std::getenv("MENSAGENS_DEVICE"), std::getenv("MENSAGENS_SERIAL"),
                                options, error) != 0) {
        complain_text(error);
        write_text(stderr, short_usage(mensagens_usage(), "mensagens"));
        // Status 2 marks a wrong command line, as the usage text states.
        return 2;
    }
    if (options.help) {
        write_text(stdout, mensagens_usage());
        return 0;
    }
    if (options.version) {
        term_print("mensagens %s\n", MENSAGENS_VERSION);
        return 0;
    }
    drv_set_reporter(complain_line);
    if (options.list)
        return list_devices();
    ConsoleRecordSettings record;
    const char* record_env = std::getenv("MENSAGENS_RECORD");
    // The option wins over the environment: --record x with MENSAGENS_RECORD=y keeps x.
    record.folder = options.record.empty() && record_env != nullptr ? record_env : options.record;
    return run_console(options.choice, record);
}

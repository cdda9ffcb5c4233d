/*
 * Parses the console's options, builds its usage text and formats the --list output. Parsing walks
 * argv once and returns 1 at the first problem, with a translated reason in error. The board
 * choice is settled after the loop: the command line's path or serial comes first, and the
 * environment is used only when neither is given. The device listing measures the widest name and
 * serial before formatting, so the columns line up.
 */
#include "console/mensagens_options.h"

#include <algorithm>
#include <cstring>

#include "terminal/command_line.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

// Maps each DeviceUse to the word --list prints. The trailing return covers a value outside the
// enumerators.
const char* use_name(DeviceUse use)
{
    switch (use) {
    case DeviceUse::Free: return "free";
    case DeviceUse::Held: return "held";
    case DeviceUse::Denied: return "denied";
    case DeviceUse::Unknown: return "unknown";
    }
    return "unknown";
}

// Pads with spaces but never truncates: "abc" at width 2 stays "abc", and at width 5 becomes "abc
// ".
std::string padded(std::string text, std::size_t width)
{
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

}  // namespace

int parse_mensagens_options(int argc, const char* const* argv, const char* device_env,
                            const char* serial_env, MensagensOptions& options, std::string& error)
{
    // The choice is gathered here and copied into options only on success, so options.choice is
    // untouched when an error returns.
    DeviceChoice given;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        bool missing = false;
        // Flags may repeat and come in any order. A later --device or --serial replaces an earlier
        // one of the same kind.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--list") {
            options.list = true;
        } else if (const char* path = option_value(argc, argv, i, "--device", missing)) {
            given.path = path;
            // An empty value such as --device "" is refused. Otherwise it would look like no
            // choice and fall back to the environment.
            if (given.path.empty()) {
                error = tr("--device needs a device");
                return 1;
            }
        } else if (const char* serial = option_value(argc, argv, i, "--serial", missing)) {
            given.serial = serial;
            if (given.serial.empty()) {
                error = tr("--serial needs a serial number");
                return 1;
            }
        } else if (const char* record = option_value(argc, argv, i, "--record", missing)) {
            options.record = record;
            if (options.record.empty()) {
                error = tr("--record needs a folder");
                return 1;
            }
        } else if (missing) {
            error = term_format(tr("%s needs a value"), argument.c_str());
            return 1;
        } else {
            error = term_format(tr("unknown option: %s"), argument.c_str());
            return 1;
        }
    }
    // Choosing by both path and serial is ambiguous, so it is refused rather than letting one
    // silently win.
    if (!given.path.empty() && !given.serial.empty()) {
        error = tr("--device and --serial choose the board in two ways: give one");
        return 1;
    }
    // The environment is read only when the command line chose nothing: --serial X with
    // MENSAGENS_DEVICE set uses X and ignores the variable.
    if (given.path.empty() && given.serial.empty()) {
        given.path = device_env != nullptr ? device_env : "";
        given.serial = serial_env != nullptr ? serial_env : "";
        if (!given.path.empty() && !given.serial.empty()) {
            error = tr("MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one");
            return 1;
        }
    }
    // When nothing chose a board, the choice stays empty in both fields.
    options.choice = given;
    return 0;
}

std::string mensagens_usage()
{
    // One text a paragraph, the blank lines between them ours: short_usage
    // shows the first.
    // TRANSLATORS: the synopsis; keep the command and option names, and align
    // the lines under the first "mensagens".
    std::string text = tr("usage: mensagens [--device PATH | --serial SERIAL] [--list] [--record DIR] [--version]\n"
                          "                 [--help]\n"
                          "       mensagens history ...   (mensagens history --help tells how)\n"
                          "       mensagens load [LIST] [OPTION]...   (mensagens load --help tells them)\n");
    // The paragraphs are separate translated texts, and these blank lines join them.
    text += '\n';
    text += tr("The operator console of the message board: loads recorded voice messages into\n"
               "the board attached through its FTDI USB-serial chip. Lists and message files\n"
               "are looked up in the current folder.\n");
    text += '\n';
    text += tr("Exactly one FTDI device may be attached, unless the board is chosen; then\n"
               "only the chosen device counts and other FTDI devices are ignored.\n");
    text += '\n';
    // TRANSLATORS: keep the option names; the descriptions in one column,
    // every line under 80 columns.
    text += tr("  --device PATH    use the board at PATH: its tty, such as /dev/ttyUSB1, or a\n"
               "                   link to it in /dev/serial/by-id (a D2XX build takes the\n"
               "                   device's index as --list shows it)\n"
               "  --serial SERIAL  use the board whose FTDI chip has the USB serial number\n"
               "                   SERIAL, as --list shows it\n"
               "  --record DIR     keep the record of what the board holds in the folder DIR,\n"
               "                   a file per board named by its serial number, as\n"
               "                   mensagens history shows it; without it (or\n"
               "                   MENSAGENS_RECORD) the console writes no file\n"
               "  --list           print every attached FTDI device, chosen or not, one a\n"
               "                   line: the device, its serial number (- for none), free,\n"
               "                   held (another program has it) or denied (this user may\n"
               "                   not open it), and the chip's product text; nothing when\n"
               "                   none is attached\n"
               "  --version        print the version\n"
               "  --help           this text\n");
    text += '\n';
    text += tr("Environment:\n"
               "  MENSAGENS_DEVICE  as --device, when neither option is given\n"
               "  MENSAGENS_SERIAL  as --serial, when neither option is given\n"
               "  MENSAGENS_RECORD  as --record, when it is not given\n");
    text += '\n';
    // TRANSLATORS: the console says "Nao foi detectada nenhuma placa!!!" in
    // every language: keep it as it is.
    text += tr("When no board is found, the console says \"Nao foi detectada nenhuma placa!!!\"\n"
               "and, when the cause is one you can act on, standard error says which: the tty\n"
               "may not be opened by this user (not in its group, such as dialout), another\n"
               "program holds it, the D2XX library is missing, or the kernel's ftdi_sio\n"
               "driver still owns the chip in a D2XX build.\n");
    text += '\n';
    text += tr("Exit status: 0 after the console and after --list, 1 when --list cannot look\n"
               "(the D2XX library is missing), 2 for a wrong command line.\n");
    text += '\n';
    text += tr("load loads a whole list into one board or many at once, without keys. Exit\n"
               "status: 0 every board holds the list, 1 a message failed on a board, 2 a\n"
               "wrong command line or a file the console would refuse (nothing sent), 3 no\n"
               "board or a chosen one missing (nothing sent), 130 interrupted.\n");
    return text;
}

std::string device_list_text(const std::vector<DeviceInfo>& devices)
{
    // serial_width starts at 1 so the "-" written for a missing serial fits, even when no device
    // has a serial.
    std::size_t name_width = 0;
    std::size_t serial_width = 1;
    for (const DeviceInfo& device : devices) {
        name_width = std::max(name_width, device.name.size());
        serial_width = std::max(serial_width, device.serial.size());
    }
    std::string text;
    // An empty device vector gives an empty text.
    for (const DeviceInfo& device : devices) {
        std::string line = padded(device.name, name_width) + "  ";
        line += padded(device.serial.empty() ? "-" : device.serial, serial_width) + "  ";
        // The use column is padded to 6, the width of "denied"; "unknown" runs one column past it.
        line += padded(use_name(device.use), 6) + "  " + device.product;
        // Trailing spaces are cut, which matters when the product text is empty and the line would
        // otherwise end in padding.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

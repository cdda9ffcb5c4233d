/*
 * Parses the simulator's command line into SimOptions and turns each --fault into settings of a
 * SimWorld. One table, FAULTS, drives every part of faults: parse_fault finds an entry by name and
 * checks its value against the entry's Value kind, SimFault keeps the entry's index with the
 * parsed number, apply_sim_faults later runs that entry's apply on a world, and sim_usage lists
 * the same entries in --help. Faults given before any --board go to options.faults and reach every
 * board; those after a --board belong to that board alone. take_sim_option takes only the
 * simulator's own options, and parse_sim_options adds --help, --version and --record around it.
 */
#include "sim/sim_options.h"

#include <cstring>

#include "sim/sim_world.h"
#include "terminal/command_line.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

// Board patience when it withholds the format echo or the length answer:
// longer than the host's read time-out, so that what the host sends once it
// has given up waiting still counts as part of the upload.
constexpr std::uint64_t PATIENT_US = 2'000'000;

// The kind of value a fault takes, which fixes both its spelling in the usage (value_name) and its
// range in parse_value: None none, Byte 0 to 255, Index 0 to INT32_MAX, Length any signed 32-bit
// number, Count and Size 0 to 0xFFFFFFFF.
enum class Value { None, Count, Byte, Index, Length, Size };

// name is matched whole against the text before '='; meaning is kept untranslated and goes through
// tr where it is printed; apply writes the parsed value into the world.
struct FaultEntry {
    const char* name;
    Value value;
    const char* meaning;
    void (*apply)(SimWorld& world, std::int64_t value);
};

std::uint32_t u32(std::int64_t value)
{
    // parse_value has already bounded Count and Size values to 0..0xFFFFFFFF, so the cast keeps
    // the number as given.
    return static_cast<std::uint32_t>(value);
}

// A driver call of this board's device that fails after n good ones.
void fail(SimWorld& world, SimOp op, DriverStatus status, std::uint32_t n = 0)
{
    // Replaces whatever failure was set for this op before, so of two faults on one op the one
    // applied later wins: a board's own fault over one given before any --board.
    world.failures[static_cast<int>(op)] = SimFailure{true, n, -1, status, -1, 0};
}

// An entry's index is the kind stored in SimFault, and the order here is also the order --help
// lists the faults in.
const FaultEntry FAULTS[] = {
    // TRANSLATORS: the meanings of the faults stand in --help's column from
    // 25 on: at most 56 characters each.
    {"no-board", Value::None, tr_noop("no device is attached"),
     [](SimWorld& world, std::int64_t) { world.devices = 0; }},
    {"two-boards", Value::None, tr_noop("a second device is attached"),
     [](SimWorld& world, std::int64_t) { world.devices = 2; }},
    {"baud-refused", Value::None, tr_noop("the driver refuses the baud rate"),
     [](SimWorld& world, std::int64_t) { fail(world, SimOp::SetBaudRate, DRV_INVALID_BAUD_RATE); }},
    {"status-fails", Value::Count, tr_noop("the queue status fails after N console passes"),
     [](SimWorld& world, std::int64_t n) { fail(world, SimOp::GetStatus, DRV_IO_ERROR, u32(n)); }},
    {"read-fails", Value::Count, tr_noop("reads fail after N good ones"),
     [](SimWorld& world, std::int64_t n) { fail(world, SimOp::Read, DRV_IO_ERROR, u32(n)); }},
    {"write-fails", Value::Count, tr_noop("writes fail after N good ones"),
     [](SimWorld& world, std::int64_t n) { fail(world, SimOp::Write, DRV_IO_ERROR, u32(n)); }},
    {"number-echo", Value::Byte, tr_noop("the board echoes B for the message number"),
     [](SimWorld& world, std::int64_t b) { world.board.faults.number_echo = static_cast<int>(b); }},
    {"format-echo", Value::Byte, tr_noop("the board echoes B for the format byte"),
     [](SimWorld& world, std::int64_t b) { world.board.faults.format_echo = static_cast<int>(b); }},
    {"no-number-echo", Value::None, tr_noop("the board does not echo the message number"),
     [](SimWorld& world, std::int64_t) { world.board.faults.no_number_echo = true; }},
    {"no-format-echo", Value::None, tr_noop("the board does not echo the format byte"),
     [](SimWorld& world, std::int64_t) {
         world.board.faults.no_format_echo = true;
         world.board.upload_patience_us = PATIENT_US;
     }},
    {"no-length-answer", Value::None, tr_noop("no length answer; the payload is taken"),
     [](SimWorld& world, std::int64_t) {
         world.board.faults.no_length_answer = true;
         world.board.upload_patience_us = PATIENT_US;
     }},
    {"length-answer", Value::Length, tr_noop("the board answers R to any length"),
     [](SimWorld& world, std::int64_t r) {
         // The flag marks the answer as set, since length_answer itself may be any 32-bit value, 0
         // included.
         world.board.faults.fixed_length_answer = true;
         world.board.faults.length_answer = static_cast<std::int32_t>(r);
     }},
    {"change-echo-at", Value::Index, tr_noop("payload byte K is echoed inverted"),
     [](SimWorld& world, std::int64_t k) { world.board.faults.change_echo_at = k; }},
    {"flaky-echo-at", Value::Index, tr_noop("payload byte K is echoed inverted, in one upload only"),
     [](SimWorld& world, std::int64_t k) {
         // Shares change_echo_at with change-echo-at: given both, the later one's K wins and
         // change_echo_once stays true either way.
         world.board.faults.change_echo_at = k;
         world.board.faults.change_echo_once = true;
     }},
    {"stop-echo-at", Value::Index, tr_noop("no echo from payload byte K on"),
     [](SimWorld& world, std::int64_t k) { world.board.faults.stop_echo_at = k; }},
    {"drop-echo-at", Value::Index, tr_noop("the echo of payload byte K is lost"),
     [](SimWorld& world, std::int64_t k) { world.board.faults.drop_echo_at = k; }},
    {"capacity", Value::Size, tr_noop("the board takes at most N bytes"),
     [](SimWorld& world, std::int64_t n) { world.board.capacity = u32(n); }},
};
// The loop bound of parse_fault's search.
constexpr int FAULT_COUNT = sizeof FAULTS / sizeof FAULTS[0];

// Faults that say how many devices are attached, not what one does.
bool counts_devices(int kind)
{
    // Compared by name, so the check holds wherever the two entries stand in the table.
    const std::string name = FAULTS[kind].name;
    return name == "no-board" || name == "two-boards";
}

const char* value_name(Value value)
{
    switch (value) {
    case Value::None: return "";
    case Value::Count: return "=N";
    case Value::Byte: return "=B";
    case Value::Index: return "=K";
    case Value::Length: return "=R";
    case Value::Size: return "=N";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Decimal, or hexadecimal after 0x; a sign only where negative values make
// sense. False when the text is not such a number or it is out of range.
bool parse_value(const char* text, Value value, std::int64_t& result)
{
    bool negative = false;
    // Only Length accepts a sign; for any other kind a '-' or '+' reaches the digit loop and is
    // refused there.
    if (value == Value::Length && (*text == '-' || *text == '+')) {
        negative = *text == '-';
        ++text;
    }
    int base = 10;
    // After the prefix the digits are hexadecimal: "0x1F" gives 31, and "-0x10" for a Length gives
    // -16.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // Refuses nothing after '=' and a bare "0x", rather than reading them as 0.
    if (*text == '\0')
        return false;
    std::int64_t number = 0;
    for (; *text != '\0'; ++text) {
        int digit;
        if (*text >= '0' && *text <= '9')
            digit = *text - '0';
        else if (base == 16 && *text >= 'a' && *text <= 'f')
            digit = *text - 'a' + 10;
        else if (base == 16 && *text >= 'A' && *text <= 'F')
            digit = *text - 'A' + 10;
        else
            return false;
        number = number * base + digit;
        // Checked after each digit, so number never grows past 0xFFFFFFFF * 16 + 15 and cannot
        // overflow the 64-bit type; a negative Length is also limited in magnitude here.
        if (number > 0xFFFFFFFFLL)
            return false;
    }
    if (negative)
        number = -number;
    std::int64_t low = 0;
    std::int64_t high = 0xFFFFFFFFLL;
    switch (value) {
    // parse_fault never asks for a value of a None fault, so this only keeps the switch whole.
    case Value::None:
        return false;
    case Value::Byte:
        high = 0xFF;
        break;
    case Value::Index:
        high = INT32_MAX;
        break;
    case Value::Length:
        low = INT32_MIN;
        high = INT32_MAX;
        break;
    case Value::Count:
    case Value::Size:
        break;
    }
    // Worked: number-echo=256 fails here (256 > 0xFF); length-answer=-2147483648 passes, its
    // magnitude within 0xFFFFFFFF and its negation equal to INT32_MIN, while +2147483648 fails.
    if (number < low || number > high)
        return false;
    result = number;
    return true;
}

// Returns 0 having appended one SimFault, or 1 with the reason in error and faults unchanged. The
// name runs to the first '=' (the whole text when there is none); a second '=' lands in the value
// and fails its digit check.
int parse_fault(const std::string& text, std::vector<SimFault>& faults, std::string& error)
{
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    for (int kind = 0; kind < FAULT_COUNT; ++kind) {
        const FaultEntry& entry = FAULTS[kind];
        if (name != entry.name)
            continue;
        std::int64_t value = 0;
        if (entry.value == Value::None) {
            // "no-board=" is refused too: the '=' alone counts as a value.
            if (equals != std::string::npos) {
                error = term_format(tr("fault %s takes no value"), name.c_str());
                return 1;
            }
        } else if (equals == std::string::npos) {
            std::string form = name;
            form += value_name(entry.value);
            // TRANSLATORS: the second %s is the fault as it is given, e.g. capacity=N
            error = term_format(tr("fault %s needs a value: %s"), name.c_str(), form.c_str());
            return 1;
        } else if (!parse_value(text.c_str() + equals + 1, entry.value, value)) {
            error = term_format(tr("bad value in --fault %s"), text.c_str());
            return 1;
        }
        // A fault without a value keeps 0, as SimFault's field says.
        faults.push_back(SimFault{kind, value});
        return 0;
    }
    error = term_format(tr("unknown fault: %s"), name.c_str());
    return 1;
}

}  // namespace

// --realtime is matched exactly; --board and --fault go through option_value, which sets missing
// when the option came without its value. Only when nothing matched and nothing is missing does it
// return 0, leaving the argument to the caller.
int take_sim_option(int argc, const char* const* argv, int& i, SimOptions& options, std::string& error)
{
    const std::string argument = argv[i];
    bool missing = false;
    if (argument == "--realtime") {
        options.realtime = true;
    } else if (const char* board = option_value(argc, argv, i, "--board", missing)) {
        if (*board == '\0') {
            error = tr("--board needs a folder");
            return -1;
        }
        // Each --board opens a new entry, so every --fault after it attaches here until the next
        // --board. The same folder twice is not refused here; sim_set_up_boards refuses two boards
        // with one serial.
        options.boards.push_back(SimBoardOptions{board, {}});
    } else if (const char* fault = option_value(argc, argv, i, "--fault", missing)) {
        // Where a fault goes depends only on whether a --board came before it on the line.
        std::vector<SimFault>& faults = options.boards.empty() ? options.faults : options.boards.back().faults;
        if (parse_fault(fault, faults, error) != 0)
            return -1;
        // no-board and two-boards change the driver's device count, which sim_set_up_boards reads
        // only from the faults given before any --board (it applies them with board -1), so after
        // a --board they are refused rather than ignored.
        if (!options.boards.empty() && counts_devices(faults.back().kind)) {
            error = term_format(tr("fault %s tells how many boards are attached: give it before any --board"),
                                FAULTS[faults.back().kind].name);
            return -1;
        }
    } else if (missing) {
        error = term_format(tr("%s needs a value"), argument.c_str());
        return -1;
    } else {
        return 0;
    }
    return 1;
}

int parse_sim_options(int argc, const char* const* argv, SimOptions& options, std::string& error)
{
    // Starts at 1 to pass over the program's name; i also moves past an option's value inside the
    // calls below.
    for (int i = 1; i < argc; ++i) {
        // Copied before the call, which may move i to the option's value; the messages below name
        // the option as it was given.
        const std::string argument = argv[i];
        const int taken = take_sim_option(argc, argv, i, options, error);
        if (taken < 0)
            return 1;
        if (taken > 0)
            continue;
        bool missing = false;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (const char* record = option_value(argc, argv, i, "--record", missing)) {
            // An empty folder is refused at once; a repeated --record keeps the last one given.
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
    return 0;
}

// With no --board, a single board in folder "board" with no faults of its own; faults given before
// any --board still reach it through apply_sim_faults.
std::vector<SimBoardOptions> sim_boards(const SimOptions& options)
{
    if (options.boards.empty())
        return {SimBoardOptions{"board", {}}};
    return options.boards;
}

void apply_sim_faults(const SimOptions& options, int board, SimWorld& world)
{
    // Faults common to all boards first, then the board's own, so a board's own setting wins:
    // capacity=100 then --board b --fault capacity=50 leaves b with 50.
    for (const SimFault& fault : options.faults)
        FAULTS[fault.kind].apply(world, fault.value);
    // Any index outside the boards, such as -1, applies the common faults alone.
    if (board >= 0 && board < static_cast<int>(options.boards.size()))
        for (const SimFault& fault : options.boards[board].faults)
            FAULTS[fault.kind].apply(world, fault.value);
}

std::string sim_usage()
{
    // TRANSLATORS: the continuation line's brackets stand under those of the
    // first line; a short usage is this paragraph alone.
    std::string text = tr("usage: mensagens-sim [--board DIR [--fault NAME[=VALUE]]...]... [--realtime]\n"
                          "                     [--fault NAME[=VALUE]]... [--record DIR]\n"
                          "       mensagens-sim load [LIST] [--board DIR [--fault ...]]... [--realtime] ...\n"
                          "       mensagens-sim --help | --version\n");
    text += "\n";
    text += tr("Runs the mensagens operator console with a simulated message board as its one\n"
               "attached device. Lists and message files are looked up in the current folder.\n"
               "mensagens-sim load is mensagens load on the simulated boards\n"
               "(mensagens-sim load --help tells it); mensagens-sim history shows what the\n"
               "record says a simulated board holds (mensagens-sim history --help).\n");
    text += "\n";
    text += tr("  --board DIR   the board's message memory (default: board), kept across runs:\n"
               "                NNN.bin holds the payload stored under message NNN, and NNN.wav\n"
               "                or NNN.gsm a copy to play; a new or empty folder, or one the\n"
               "                board made: it refuses one that holds other files. Given more\n"
               "                than once, each folder is a board of its own, its serial\n"
               "                number the folder's name\n");
    text += tr("  --record DIR  keep the record of what the board holds in the folder DIR, as\n"
               "                mensagens-sim history shows it; without it (or MENSAGENS_RECORD)\n"
               "                the console writes no record\n");
    text += tr("  --realtime    the line takes the time a real one does: 115200 baud 8N1 each\n"
               "                way, and the USB chip's 2 ms latency timer\n");
    text += tr("  --fault NAME[=VALUE]\n"
               "                a fault of the board or its driver, for every upload of the run;\n"
               "                after a --board that board's alone, before any every board's;\n"
               "                may be given more than once:\n");
    // The names are ASCII option values: padding by bytes keeps the column.
    for (const FaultEntry& entry : FAULTS) {
        std::string name = "    ";
        name += entry.name;
        name += value_name(entry.value);
        // Pads each name to 24 columns so the meaning starts at column 25; resize would also cut a
        // longer one, but the longest, "    no-length-answer", is 20.
        name.resize(24, ' ');
        text += name;
        // Translated here, since the table holds only tr_noop markers.
        text += tr(entry.meaning);
        text += "\n";
    }
    text += tr("                B is a byte 0 to 255, K a payload index from 0, R a signed length;\n"
               "                numbers in decimal or 0x hexadecimal\n");
    text += tr("  --help        this text\n");
    text += tr("  --version     the program's version\n");
    return text;
}

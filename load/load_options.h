#pragma once
// The command line of `mensagens load` and `mensagens-sim load`: the list,
// which boards, and how the run reports.

#include <functional>
#include <string>
#include <vector>

enum class ProgressMode { Auto, On, Off };

struct LoadOptions {
    std::string list = "kiru.cfg";
    bool all = false;
    std::vector<std::string> serials;
    std::vector<std::string> devices;
    bool json = false;
    bool check = false;
    int retries = 1;
    bool erase_first = false;
    bool strict = false;
    std::string record;  // --record's folder, "" when not given
    bool changed_only = false;
    ProgressMode progress = ProgressMode::Auto;
    bool help = false;
};

// The most --retries takes: a board that fails a message this often is broken.
inline constexpr int LOAD_MOST_RETRIES = 100;

// A calling program's own option: takes argv[i] and what follows, stepping
// i; 1 when taken, 0 when not its own, -1 with a reason in error.
using OwnOption = std::function<int(int argc, const char* const* argv, int& i, std::string& error)>;

// argv[0] is "load". device_env and serial_env are MENSAGENS_DEVICE and
// MENSAGENS_SERIAL (nullptr when unset), used when the command line chooses no
// board. 0, or non-zero with a one-line reason in error.
int parse_load_options(int argc, const char* const* argv, const char* device_env, const char* serial_env,
                       const OwnOption& own_option, LoadOptions& options, std::string& error);

// program: "mensagens" or "mensagens-sim"; the simulator's own options are
// added by its caller (extra_usage: one more line of the synopsis, placed
// under the others).
std::string load_usage(const std::string& program, const std::string& extra_usage,
                       const std::string& extra_options);

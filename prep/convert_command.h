#pragma once
// `mensagens-prep convert`: any recording to a message file the board plays right.

#include <string>
#include <vector>

#include "prep/message_encoding.h"
#include "check/recording_limits.h"

struct ConvertOptions {
    std::vector<std::string> inputs;
    std::string out_dir;  // empty: the list's folder, or else the current one
    MessageFormat format = MessageFormat::ALAW;
    std::string list;     // empty: no list written
    double loudness = -18.0;
    bool normalise = true;
    bool trim = true;
    bool force = false;
    bool update_list = false;  // puts the run's entries in an existing list
    int max_minutes = DEFAULT_MAX_MINUTES;  // the longest message made
    bool help = false;
};

// Reads the command's arguments (argv[0] is "convert"). False with the reason
// in error.
bool parse_convert_options(int argc, char** argv, ConvertOptions& options, std::string& error);

// The command's usage line, and what it does with its options: marked for the
// catalogue, printed as tr(CONVERT_USAGE), tr(CONVERT_HELP).
extern const char* const CONVERT_USAGE;
extern const char* const CONVERT_HELP;

// Returns the exit status: 0 when every recording was converted (and the list
// written), 2 otherwise.
int run_convert_command(int argc, char** argv);

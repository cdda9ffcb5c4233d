#pragma once
// One message file as the console will read it: what it loads, or why the
// console refuses it, and the traps an operator should hear about.

#include <cstdint>
#include <string>
#include <vector>

// A warning or a refusal, with what the operator does about it.
struct CheckNote {
    std::string problem;
    std::string fix;
};

struct MessageCheck {
    int result = 0;         // the reader's UploadResult: 0, 1 or 2
    std::string refusal;    // the console's own line when result is not 0
    std::string format;     // what the file holds, briefly
    std::int64_t payload_bytes = 0;  // what the upload announces
    double seconds = 0;     // as the board plays it, at 8000 Hz
    double line_seconds = 0;  // the upload's time on the line
    std::vector<CheckNote> warnings;
    std::vector<CheckNote> fixes;  // for a refusal
    bool missing = false;  // refused because no file of that name is there
};

// Reads file_name with the console's reader for its name, without printing.
// list_number is the message number of the list entry that names it, or -1:
// a fix that makes a new file then says what the entry becomes. folder is
// where the console will run, which a relative name is looked up in; empty
// for the current folder. The texts name the file as given.
void check_message_file(const char* file_name, MessageCheck& check, int list_number = -1,
                        const std::string& folder = {});

// Where file_name stands seen from here, when the console runs in folder.
std::string looked_up(const std::string& folder, const char* file_name);

// Why a name does not open, as the file system tells it.
std::string open_problem(const char* file_name);

// "2.3 s", "1 min 05 s".
std::string format_seconds(double seconds);

#pragma once
// Where convert's outputs land, worked out before anything is written.

#include <string>
#include <vector>

// The folder path is in, with every link resolved (the parts that do not
// exist yet taken as they are written).
std::string real_folder_of(const std::string& path);

// The name by which a console running in the real folder list_folder opens
// output: relative to it when it can be, else absolute.
std::string name_from_folder(const std::string& output, const std::string& list_folder);

// True when paths a and b are, or would be, one file: the same path once
// links are resolved, or two names of one existing file.
bool same_output(const std::string& a, const std::string& b);

// After the list is written: the first entry name that, opened from
// list_folder, is not the very file written (another file of that name, or
// none), as "name: why"; an empty text when every one is.
struct WrittenEntry {
    std::string name;    // as the list names it
    std::string output;  // the path convert wrote it through
};
std::string entry_mismatch(const std::string& list_folder, const std::vector<WrittenEntry>& entries);

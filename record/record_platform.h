#pragma once
// What the record needs of the platform: one file per platform.

#include <string>

// The state folder's boards folder of the program: mensagens/boards, or
// mensagens-sim/boards for the simulator. "" when the platform names none.
std::string default_record_folder(bool simulator);
// The host's name, "" when it has none.
std::string record_host_name();
// Appends line to the file at path (created when missing) with a single
// write; a line after a last one that lacks its newline starts on a line of
// its own. 0, or non-zero with a reason in error.
int append_record_line(const std::string& path, const std::string& line, std::string& error);

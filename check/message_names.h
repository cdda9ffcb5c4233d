#pragma once
// From recording names to message file names and the list's entries.

#include <string>
#include <vector>

// The file name without folder and extension, split at a leading message
// number: one to three digits, then separators ('-', '_', '.', ' ') and the
// rest ("01-bomdia.mp3": number 1, name "bomdia"). Without such a number,
// number is -1 and name the whole stem. A stem of digits alone is both the
// number and the name. The name never begins or ends with a space.
void split_recording_name(const char* path, int& number, std::string& name);

// The message numbers for recordings whose own numbers are given (-1 for
// none): a recording's own number, or else the lowest number from 1 up that
// no other recording takes, nor taken (a list's entries), in input order.
std::vector<int> assign_message_numbers(const std::vector<int>& own_numbers, const std::vector<int>& taken = {});

// Why a list entry "number:name" would load wrong or draw a warning, or an
// empty text when it is sound.
std::string list_entry_problem(int number, const std::string& name, bool gsm_format);

// The list file's text: a comment line when there is room for it, then one
// "N:name" line for each message, in input order.
std::string list_text(const std::vector<int>& numbers, const std::vector<std::string>& names);

// Lines a list holds at most: the console reads no further.
constexpr std::size_t LIST_LINES = 60;

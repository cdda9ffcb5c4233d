#pragma once
// An existing list with a run's entries put in, everything else kept.

#include <map>
#include <string>
#include <vector>

// Each message number's last entry that the console reads, by the line of
// the file that holds it (from 1), when that line can be rewritten whole:
// not cut, no lone carriage return. Returns 1 when the list does not open.
// taken gets every number the console's reading of it loads.
int find_list_entries(const char* list_path, std::map<int, int>& last_line, std::vector<int>& taken);

// old_text with the entry "numbers[i]:names[i]" for each i put in place of
// the line last_line names for its number, or else appended; line ends are
// kept, new lines end as the list's last one does. written_lines gets the
// lines written, from 1.
std::string updated_list_text(const std::string& old_text, const std::map<int, int>& last_line,
                              const std::vector<int>& numbers, const std::vector<std::string>& names,
                              std::vector<int>& written_lines);

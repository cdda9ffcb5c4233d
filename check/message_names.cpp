/*
 * Turns recording file names into message numbers and list entries. split_recording_name gives
 * each recording a number and a name, assign_message_numbers fills in the numbers recordings lack,
 * list_entry_problem screens each number:name pair against the console's limits, and list_text
 * writes the pairs out as the list's text.
 */
#include "check/message_names.h"

#include <algorithm>
#include <cstring>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

bool is_separator(char c)
{
    return c == '-' || c == '_' || c == '.' || c == ' ';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The console reads a line of at most 99 characters, its line feed included.
constexpr std::size_t LINE_CHARACTERS = 98;

}  // namespace

void split_recording_name(const char* path, int& number, std::string& name)
{
    const char* base = std::strrchr(path, '/');
    std::string stem = base != nullptr ? base + 1 : path;
    // A dot at position 0 is not taken as an extension, so ".intro" keeps its whole stem.
    const std::size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    number = -1;
    std::size_t digits = 0;
    while (digits < stem.size() && is_digit(stem[digits]))
        ++digits;
    if (digits >= 1 && digits <= 3) {
        std::size_t rest = digits;
        while (rest < stem.size() && is_separator(stem[rest]))
            ++rest;
        // A number counts only when separators follow it or nothing else does: "05-comlist" gives
        // 5 and "comlist", while "123abc" and the four digits of "0042" give no number; "7" gives
        // 7 and keeps "7" as the name.
        if (rest == stem.size() || rest > digits) {
            number = 0;
            for (std::size_t i = 0; i < digits; ++i)
                number = number * 10 + (stem[i] - '0');
            if (rest < stem.size())
                stem.erase(0, rest);
        }
    }
    const std::size_t start = stem.find_first_not_of(' ');
    const std::size_t end = stem.find_last_not_of(' ');
    name = start == std::string::npos ? std::string() : stem.substr(start, end - start + 1);
}

std::vector<int> assign_message_numbers(const std::vector<int>& own_numbers, const std::vector<int>& taken)
{
    std::vector<int> numbers = own_numbers;
    int next = 1;
    for (int& number : numbers) {
        if (number >= 0)
            continue;
        // next only rises, so each search starts past every number already handed out: own {-1, 1,
        // -1} with taken {3} gives 2, then 4.
        while (std::find(own_numbers.begin(), own_numbers.end(), next) != own_numbers.end() ||
               std::find(numbers.begin(), numbers.end(), next) != numbers.end() ||
               std::find(taken.begin(), taken.end(), next) != taken.end())
            ++next;
        number = next++;
    }
    return numbers;
}

std::string list_entry_problem(int number, const std::string& name, bool gsm_format)
{
    if (number < 0 || number > 255)
        return term_format(tr("message number %d is outside 0 to 255"), number);
    if (name.empty())
        return tr("the file name is empty");
    if (name.front() == ' ' || name.back() == ' ')
        return tr("the file name begins or ends with a space");
    if (name.find_first_of("\r\n") != std::string::npos)
        return tr("the file name holds a line break");
    if (!gsm_format && (name.find(".gsm") != std::string::npos || name.find(".GSM") != std::string::npos))
        return tr("the name holds \".gsm\", so the console would send this WAV file as GSM frames");
    // The line is the digits, a colon and the name: number 12 with a 96-character name makes 99
    // characters and is refused.
    if (std::to_string(number).size() + 1 + name.size() > LINE_CHARACTERS)
        return tr("the line would be longer than the 98 characters the console reads");
    return {};
}

std::string list_text(const std::vector<int>& numbers, const std::vector<std::string>& names)
{
    std::string text;
    // The comment line is left out once there are 60 entries, so it never pushes an entry past the
    // last line the console reads.
    if (numbers.size() < LIST_LINES)
        text += "* numero:arquivo (mensagens-prep convert)\n";
    for (std::size_t i = 0; i < numbers.size() && i < names.size(); ++i)
        text += std::to_string(numbers[i]) + ":" + names[i] + "\n";
    return text;
}

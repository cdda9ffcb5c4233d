/*
 * Parses option values from argv and cuts a usage text to its synopsis plus a pointer to --help;
 * option_value moves the caller's index past a separate value, so the caller's loop goes on after
 * it.
 */
#include "terminal/command_line.h"

#include <cstring>

#include "terminal/terminal.h"
#include "terminal/translation.h"

const char* option_value(int argc, const char* const* argv, int& i, const char* name, bool& missing)
{
    const std::size_t length = std::strlen(name);
    const char* argument = argv[i];
    if (argument == nullptr || std::strncmp(argument, name, length) != 0)
        return nullptr;
    if (argument[length] == '=')
        return argument + length + 1;
    // A longer option with the same prefix, such as "--output" when name is "--out", is not this
    // one.
    if (argument[length] != '\0')
        return nullptr;
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    return argv[++i];
}

std::string short_usage(const std::string& usage, const char* program)
{
    const std::size_t blank = usage.find("\n\n");
    std::string text = usage.substr(0, blank == std::string::npos ? usage.size() : blank + 1);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text + term_format(tr("Try '%s --help' for more.\n"), program);
}

#include "terminal/command_line.h"

#include <cstring>

const char* option_value(int argc, const char* const* argv, int& i, const char* name, bool& missing)
{
    const std::size_t length = std::strlen(name);
    const char* argument = argv[i];
    if (argument == nullptr || std::strncmp(argument, name, length) != 0)
        return nullptr;
    if (argument[length] == '=')
        return argument + length + 1;
    if (argument[length] != '\0')
        return nullptr;
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    return argv[++i];
}

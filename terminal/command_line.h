#pragma once
// The programs' own command-line options, as the operator types them.

// The value of an option given as "--name value" or "--name=value" in
// argv[i], stepping i past a separate value; nullptr when argv[i] is another
// option, and then missing is set when it is this one without its value.
const char* option_value(int argc, const char* const* argv, int& i, const char* name, bool& missing);

#include <string>

// What a program prints for a wrong command line, after the line with the
// reason: the usage's synopsis (its lines up to the first blank one) and
// where the full help is.
std::string short_usage(const std::string& usage, const char* program);

#include "terminal/shell_words.h"

#include <cstdio>

#include "terminal/terminal.h"
#include "terminal/translation.h"

namespace {

bool is_control(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Characters that mean nothing to sh or cmd, anywhere in a word. A word may
// still not begin with '-' or be empty, which neither shell minds but a
// reader might: those are quoted too.
bool is_plain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/' ||
           c == '_' || c == '-' || c == '+' || c == ':' || (static_cast<unsigned char>(c) >= 0x80);
}

bool all_plain(std::string_view name)
{
    if (name.empty() || name.front() == '-')
        return false;
    for (char c : name) {
        if (!is_plain(c))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> shell_word(std::string_view name, CommandShell shell)
{
    for (char c : name) {
        if (is_control(c))
            return std::nullopt;
        if (shell == CommandShell::CMD && (c == '%' || c == '!' || c == '"'))
            return std::nullopt;
    }
    if (all_plain(name))
        return std::string(name);
    // Built by appending: GCC 12 at -O3 warns falsely on a literal + string.
    std::string word;
    word.reserve(name.size() + 2);
    if (shell == CommandShell::CMD) {
        word += '"';
        word.append(name);
        word += '"';
        return word;
    }
    word += '\'';
    for (char c : name) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string suggested_command(std::string_view before, std::string_view name, std::string_view after,
                              CommandShell shell)
{
    const std::optional<std::string> word = shell_word(name, shell);
    if (!word) {
        // NEWNAME stays as it is in every language: the command is the same.
        std::string command(before);
        command += "NEWNAME";
        command.append(after);
        const std::string shown = printable(name);
        if (shell == CommandShell::CMD)
            return term_format(tr("rename \"%s\" to a name without %%, !, \" or control characters, then run %s"),
                               shown.c_str(), command.c_str());
        return term_format(tr("rename \"%s\" to a name without control characters, then run %s"), shown.c_str(),
                           command.c_str());
    }
    return std::string(before) + *word + std::string(after);
}

std::string suggested_command(std::string_view before, std::string_view name, std::string_view after)
{
    return suggested_command(before, name, after, command_shell());
}

std::string printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (is_control(c)) {
            char code[8];
            (void)std::snprintf(code, sizeof code, "\\x%02x", unsigned(static_cast<unsigned char>(c)));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

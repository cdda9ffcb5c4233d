#pragma once
// Names in the commands we suggest to the operator, and names in our notes.

#include <optional>
#include <string>
#include <string_view>

// The command line the operator pastes a suggested command into.
enum class CommandShell {
    POSIX,  // sh and its kin
    CMD,    // Windows' cmd.exe
};

// The shell of this platform.
CommandShell command_shell();

// name as one word the shell passes on verbatim: unchanged when it holds only
// characters no shell treats specially, else quoted (POSIX: in single quotes,
// a single quote inside as '\''; cmd: in double quotes). Nothing when the
// shell cannot pass it safely: cmd expands % and ! even inside quotes and has
// no way to write a double quote there; a control character, on either shell,
// would not survive being shown and pasted.
std::optional<std::string> shell_word(std::string_view name, CommandShell shell);

// The command "before NAME after", NAME quoted by shell_word for this
// platform's shell; when the shell cannot take the name, advice to rename the
// file instead.
std::string suggested_command(std::string_view before, std::string_view name, std::string_view after);
std::string suggested_command(std::string_view before, std::string_view name, std::string_view after,
                              CommandShell shell);

// text with its control characters written out (\r, \t, \n, \xNN), so that a
// name echoed in a note cannot move the cursor or hide what stands before it.
std::string printable(std::string_view text);

/*
 * Checks shell_word, which quotes a file name as one word for a POSIX shell or for cmd, and
 * suggested_command, which builds a command line around such a word. Each table row gives a name
 * and the word expected for each shell, with std::nullopt where that shell must refuse the name.
 * SCOPED_TRACE ties a failed expectation to the row's name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/shell_words.h"

namespace {

// One row of the table: the raw name and the word expected from each shell, or std::nullopt when
// that shell must refuse it.
struct QuotingCase {
    const char* name;
    std::optional<std::string> posix;
    std::optional<std::string> cmd;
};

TEST(ShellWords, NamesAreQuotedForEachShellOrRefused)
{
    // Plain names of letters, digits and /_+:.-, accented UTF-8 letters included, stay bare. Every
    // other printable name is wrapped: in single quotes for POSIX, with an inner quote written as
    // '\'' (it's.wav becomes 'it'\''s.wav'), and in double quotes for cmd. A leading '-' and the
    // empty name are wrapped too. cmd refuses %, ! and ", and both shells refuse tab, newline, ESC
    // and DEL.
    const QuotingCase cases[] = {
        {"bomdia.wav", "bomdia.wav", "bomdia.wav"},
        {"placa/01-a_b+c:d.wav", "placa/01-a_b+c:d.wav", "placa/01-a_b+c:d.wav"},
        {"ação.wav", "ação.wav", "ação.wav"},
        {"", "''", "\"\""},
        {"-o.wav", "'-o.wav'", "\"-o.wav\""},
        {"bom dia.wav", "'bom dia.wav'", "\"bom dia.wav\""},
        {"x$(touch PWNED)`id`.wav", "'x$(touch PWNED)`id`.wav'", "\"x$(touch PWNED)`id`.wav\""},
        {"it's.wav", "'it'\\''s.wav'", "\"it's.wav\""},
        {"a&b|c<d>e^f(g).wav", "'a&b|c<d>e^f(g).wav'", "\"a&b|c<d>e^f(g).wav\""},
        {"100%.wav", "'100%.wav'", std::nullopt},
        {"oi!.wav", "'oi!.wav'", std::nullopt},
        {"a\"b.wav", "'a\"b.wav'", std::nullopt},
        {"a\\b.wav", "'a\\b.wav'", "\"a\\b.wav\""},
        {"a\tb.wav", std::nullopt, std::nullopt},
        {"a\nb.wav", std::nullopt, std::nullopt},
        {"a\x1b[2Jb.wav", std::nullopt, std::nullopt},
        {"a\x7f.wav", std::nullopt, std::nullopt},
    };
    for (const QuotingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell_word(c.name, CommandShell::POSIX), c.posix);
        EXPECT_EQ(shell_word(c.name, CommandShell::CMD), c.cmd);
    }
}

TEST(ShellWords, ANameTheShellCannotTakeGetsAdviceToRename)
{
    // A name the shell can take is placed between the prefix and the suffix as they stand. A
    // refused name gives rename advice instead, with NEWNAME where the name would go.
    EXPECT_EQ(suggested_command("mensagens-prep convert ", "bom dia.wav", " -o convertidas", CommandShell::POSIX),
              "mensagens-prep convert 'bom dia.wav' -o convertidas");
    // For cmd the advice lists %, ! and " along with control characters.
    EXPECT_EQ(suggested_command("mensagens-prep convert ", "100%.wav", " -o convertidas", CommandShell::CMD),
              "rename \"100%.wav\" to a name without %, !, \" or control characters, then run "
              "mensagens-prep convert NEWNAME -o convertidas");
    // For POSIX only control characters are listed, and the name in the advice shows its carriage
    // return escaped as \r.
    EXPECT_EQ(suggested_command("cd ", "a\rb", "", CommandShell::POSIX),
              "rename \"a\\rb\" to a name without control characters, then run cd NEWNAME");
}

}  // namespace

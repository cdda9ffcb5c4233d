#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "tests/test_support.h"

namespace {

std::vector<int> keys_read(int count)
{
    std::vector<int> codes;
    for (int i = 0; i < count; ++i)
        codes.push_back(term_read_key());
    return codes;
}

TEST(Terminal, PipedInputIsReadByteByByteWithoutTranslation)
{
    std::vector<int> codes;
    run_with_terminal("\x1b[A5", [&] {
        codes = keys_read(5);
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int>{0x1B, '[', 'A', '5', -1}));
}

TEST(Terminal, LinesShareTheBufferWithKeysAndSplitLikeFgets)
{
    const std::string long_line(300, 'n');
    std::vector<std::string> lines;
    int key = 0;
    bool at_end = true;
    run_with_terminal("3" + long_line + "\n12abc\n", [&] {
        key = term_read_key();
        char line[256];
        while (term_read_line(line, sizeof line))
            lines.emplace_back(line);
        at_end = term_input_ended();
        return 0;
    });
    EXPECT_EQ(key, '3');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string(255, 'n'));
    EXPECT_EQ(lines[1], std::string(45, 'n') + "\n");
    EXPECT_EQ(lines[2], "12abc\n");
    EXPECT_TRUE(at_end);
}

// Line reads and key reads in turn over piped input: 'L' reads a line of at
// most 255 characters, 'K' a key, 'W' asks whether a key waits. Each result is
// recorded: a line as read, a key as its code, a wait as "yes" or "no".
struct TypedCase {
    const char* name;
    std::string input;
    const char* steps;
    std::vector<std::string> results;
};

void PrintTo(const TypedCase& c, std::ostream* out)
{
    *out << c.name;
}

class TypedLines : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedLines, NeverTurnIntoKeysAndEndAtCrLf)
{
    const TypedCase& c = GetParam();
    std::vector<std::string> results;
    run_with_terminal(c.input, [&] {
        for (const char* step = c.steps; *step != '\0'; ++step) {
            if (*step == 'L') {
                char line[256];
                results.emplace_back(term_read_line(line, sizeof line) ? line : "(end)");
            } else if (*step == 'K') {
                results.push_back(std::to_string(term_read_key()));
            } else {
                results.emplace_back(term_key_waiting() ? "yes" : "no");
            }
        }
        return 0;
    });
    EXPECT_EQ(results, c.results);
}

const std::string X255(255, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedLines,
    testing::Values(
        // The '8' of an over-long name would erase every message.
        TypedCase{"RestOfACutLineIsNoKeys", X255 + "8.wav\n\x1b", "LK", {X255, "27"}},
        TypedCase{"RestIsDroppedWhenAWaitingKeyIsLookedFor", X255 + "888\n5", "LWK", {X255, "yes", "53"}},
        TypedCase{"LineFeedAfterAFullLineIsNoKey", X255 + "\n5", "LK", {X255, "53"}},
        TypedCase{"CutLineAtTheEndOfInput", X255 + "8", "LWK", {X255, "yes", "-1"}},
        // The rest still feeds the next line read: a 300-digit number line
        // gives its last 45 digits to the name prompt.
        TypedCase{"RestFeedsTheNextLineRead", std::string(300, '7') + "\n8", "LLK",
                  {std::string(255, '7'), std::string(45, '7') + "\n", "56"}},
        TypedCase{"KeysAfterAWholeLineStayKeys", "a.wav\n8", "LK", {"a.wav\n", "56"}},
        TypedCase{"CrLfEndsALine", "f.wav\r\n3", "LK", {"f.wav\n", "51"}},
        TypedCase{"CrLfIsOneCharacterOfAFullLine", std::string(254, 'y') + "\r\n3", "LK",
                  {std::string(254, 'y') + "\n", "51"}},
        TypedCase{"OnlyTheLastCrGoes", "a\rb\r\r\n", "L", {"a\rb\r\n"}},
        TypedCase{"LoneCrAtTheEnd", "a\r", "LL", {"a\r", "(end)"}},
        TypedCase{"CrLfAfterACut", X255 + "\r\n5", "LK", {X255, "53"}}),
    [](const testing::TestParamInfo<TypedCase>& param_info) { return param_info.param.name; });

TEST(Terminal, MessagesAndDirectCharactersKeepTheirOrder)
{
    const CapturedRun run = run_with_terminal("", [] {
        term_print("\n Enviando %s tamanho %ld ", "a.wav", 20L);
        term_put_char('/');
        term_print("%s", "x");
        term_put_char('\b');
        return 0;
    });
    EXPECT_EQ(run.output, "\n Enviando a.wav tamanho 20 /x\b");
}

}  // namespace

/*
 * Checks updated_list_text, which puts new entries into a list's text. A number found in last_line
 * has its line replaced in place, other numbers are added at the end, and every other byte,
 * including blank lines and line endings, is kept as it was.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "prep/list_update.h"

namespace {

struct UpdateCase {
    const char* what;
    std::string old_text;
    std::map<int, int> last_line;
    std::vector<int> numbers;
    std::vector<std::string> names;
    std::string expected;
    std::vector<int> written;
};

TEST(ListUpdate, ReplacesInPlaceAppendsTheRestAndKeepsEveryOtherByte)
{
    // last_line maps a number to its 1-based line, and written gives the line each new entry ended
    // on. New lines copy the CR LF ending of the old text, and a last line with no line feed gets
    // one before anything is appended.
    const UpdateCase cases[] = {
        {"empty list", "", {}, {1}, {"a.wav"}, "1:a.wav\n", {1}},
        {"in place, LF", "* c\n1:old.wav\n2:b.wav\n", {{1, 2}, {2, 3}}, {1}, {"new.wav"},
         "* c\n1:new.wav\n2:b.wav\n", {2}},
        {"CR LF kept, new lines end alike", "* c\r\n1:old.wav\r\nskip\r\n", {{1, 2}}, {1, 5}, {"n.wav", "e.wav"},
         "* c\r\n1:n.wav\r\nskip\r\n5:e.wav\r\n", {2, 4}},
        {"no line feed at the end", "1:a.wav\n2:b.wav", {{1, 1}, {2, 2}}, {2, 3}, {"x.wav", "y.wav"},
         "1:a.wav\n2:x.wav\n3:y.wav\n", {2, 3}},
        {"blank lines and a lone CR kept", "\n\n1:a.wav\rjunk\n", {}, {4}, {"d.wav"},
         "\n\n1:a.wav\rjunk\n4:d.wav\n", {4}},
    };
    for (const UpdateCase& c : cases) {
        std::vector<int> written;
        EXPECT_EQ(updated_list_text(c.old_text, c.last_line, c.numbers, c.names, written), c.expected) << c.what;
        EXPECT_EQ(written, c.written) << c.what;
    }
}

}  // namespace

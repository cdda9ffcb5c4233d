#include <clocale>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "terminal/text_columns.h"

namespace {

// Our texts in UTF-8: the tests' own locale on POSIX (C.UTF-8 is always
// there), the only one on Windows.
class TextColumns : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* was = std::setlocale(LC_CTYPE, nullptr);
        saved_ = was != nullptr ? was : "C";
        (void)std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    void TearDown() override { (void)std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(TextColumns, CountCharactersAndPadByThem)
{
    struct Case {
        const char* text;
        std::size_t columns;
    };
    const Case cases[] = {
        {"", 0},
        {"bytes", 5},
        {"n\xc3\xbamero", 6},          // número
        {"grava\xc3\xa7\xc3\xa3o", 8},  // gravação
        {"\xe2\x82\xac", 1},           // a three-byte character
        {"\x80" "abc", 4},             // a stray continuation byte stands for one
        {"a\xc3", 2},                  // so does a character cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_columns(c.text), c.columns);
        const std::string spaces(c.columns < 8 ? 8 - c.columns : 0, ' ');
        EXPECT_EQ(padded(c.text, 8), c.text + spaces);
        EXPECT_EQ(right_aligned(c.text, 8), spaces + c.text);
    }
    EXPECT_EQ(padded("longer than", 4), "longer than");
}

}  // namespace

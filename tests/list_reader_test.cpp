/*
 * Feeds text files to read_message_list and records each line it hands to the visitor as a short
 * string, so that whole cases compare as vectors. The cases fix how lines are classed as comment,
 * ignored or entry, how an entry's number and name are split, how CR LF and a lone CR end lines,
 * how a long line is cut into pieces of 99 characters, and how reading stops at the sixtieth read
 * unless past_limit is set. A visitor's non-zero return ends the reading and becomes its result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/message_list.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

// One line as the reader hands it on, written out:
// "read line[.piece] [cut] [cr] [past] kind [number[!]] [name]", where kind is
// C, I or E and '!' marks a number carried over from an earlier line.
std::string described(const ListLine& line)
{
    // read counts every piece handed on, while line counts lines of the file, so the two part
    // after the first cut.
    std::string text = std::to_string(line.read) + " " + std::to_string(line.line);
    if (line.piece > 0) {
        // Appended apart: "." + string raises GCC 12's false -Wrestrict at -O3.
        text += '.';
        text += std::to_string(line.piece + 1);
    }
    if (line.cut)
        text += " cut";
    if (line.lone_cr)
        text += " cr";
    if (line.past_limit)
        text += " past";
    if (line.kind == ListLineKind::COMMENT)
        return text + " C";
    if (line.kind == ListLineKind::IGNORED)
        return text + " I";
    // The name sits in brackets so that leading and trailing spaces and CRs stay visible.
    return text + " E " + std::to_string(line.number) + (line.has_number ? "" : "!") + " [" + line.file_name + "]";
}

int keep(const ListLine& line, void* context)
{
    // Returning 0 lets the reader go on to the next line.
    static_cast<std::vector<std::string>*>(context)->push_back(described(line));
    return 0;
}

std::vector<std::string> read_list(const std::string& text, bool past_limit = false)
{
    ScratchDir dir;
    dir.write("lista.cfg", text);
    std::vector<std::string> lines;
    // UPLOAD_OK is expected because keep never stops the reading.
    EXPECT_EQ(read_message_list("lista.cfg", past_limit, keep, &lines), UPLOAD_OK);
    return lines;
}

struct ReaderCase {
    const char* name;
    std::string list;
    std::vector<std::string> lines;
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class ListReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(ListReaderCases, HandsOnWhatTheLoaderReads)
{
    EXPECT_EQ(read_list(GetParam().list), GetParam().lines);
}

const std::string X98(98, 'x');

// In Example, " Mensagem 11:b.wav" is ignored, ":c.gsm" takes the number 1 from the line before,
// and the spaces around " d.wav " stay in the name. Before any number an entry takes 0, and the
// five-digit 12345 line is ignored. The 250 stars come as pieces of 99, 99 and 52 characters.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListReaderCases,
    testing::Values(
        ReaderCase{"Example",
                   "* lista\n1:a.wav\n\n Mensagem 11:b.wav\n:c.gsm\n-3: d.wav \n",
                   {"1 1 C", "2 2 E 1 [a.wav]", "3 3 I", "4 4 I", "5 5 E 1! [c.gsm]", "6 6 E -3 [ d.wav ]"}},
        ReaderCase{"NoNumberBeforeAnyNumber", ":a.wav\n1234:b.wav\n12345:c.wav", {"1 1 E 0! [a.wav]", "2 2 E 1234 [b.wav]", "3 3 I"}},
        ReaderCase{"CrLfEndsLinesLoneCrDoesNot", "1:a.wav\r\n2:b.wav\r3:c.wav\r\n4:d.wav\r",
                   {"1 1 E 1 [a.wav]", "2 2 cr E 2 [b.wav\r3:c.wav]", "3 3 cr E 4 [d.wav\r]"}},
        // 98 characters and the line feed fit; 99 do not, and leave an empty rest.
        ReaderCase{"NinetyEightFitNinetyNineAreCut", "1:" + X98.substr(2) + "\n1:" + X98.substr(1) + "\n2:a.wav\n",
                   {"1 1 E 1 [" + X98.substr(2) + "]", "2 2 cut E 1 [" + X98.substr(1) + "]", "3 2.2 I",
                    "4 3 E 2 [a.wav]"}},
        ReaderCase{"TheRestOfACommentLoads", "*" + X98 + "5:a.wav\n",
                   {"1 1 cut C", "2 1.2 E 5 [a.wav]"}},
        ReaderCase{"NinetyNineAtTheEndOfTheFileAreNoCut", "*" + X98, {"1 1 C"}},
        ReaderCase{"ALongLineInThreePieces", std::string(250, '*') + "\n", {"1 1 cut C", "2 1.2 cut C", "3 1.3 C"}}));

TEST(ListReader, StopsAtTheSixtiethReadUnlessAskedForMore)
{
    std::string list;
    for (int i = 0; i < 62; ++i)
        list += std::to_string(i) + ":a.wav\n";
    // Only entries 0..59 are handed on.
    EXPECT_EQ(read_list(list).size(), 60U);
    const std::vector<std::string> all = read_list(list, true);
    ASSERT_EQ(all.size(), 62U);
    EXPECT_EQ(all[59], "60 60 E 59 [a.wav]");
    // The sixty-first read, entry 60, is the first marked past.
    EXPECT_EQ(all[60], "61 61 past E 60 [a.wav]");
}

int stop_at_second(const ListLine& line, void*)
{
    // Ends the reading at the second read with a code the test can recognise.
    return line.read == 2 ? UPLOAD_ECHO_DIFFERED : 0;
}

TEST(ListReader, AVisitorStopsTheReadingWithItsResult)
{
    ScratchDir dir;
    dir.write("lista.cfg", "1:a\n2:b\n3:c\n");
    EXPECT_EQ(read_message_list("lista.cfg", false, stop_at_second, nullptr), UPLOAD_ECHO_DIFFERED);
    // A list that cannot be opened gives UPLOAD_OPEN_FAILED without any visit.
    EXPECT_EQ(read_message_list("falta.cfg", false, stop_at_second, nullptr), UPLOAD_OPEN_FAILED);
}

}  // namespace

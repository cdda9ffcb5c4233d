/*
 * Runs load_message_list against the simulated board. The fixture resets the world, opens the
 * board, clears the call log and writes a shared set of message files into a scratch directory.
 * The board's store hook appends each upload's number, format and payload size to stored. Each
 * test compares stored and the captured terminal text with text built from gsm_shown, wav_shown
 * and the helpers below. Parameterised tables cover how list lines are read, and which board
 * faults end a run with which code. Further tests check that the MessageReport callbacks hear what
 * the console would print, plus each message's outcome, payload and progress.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/board_link.h"
#include "list/message_list.h"
#include "sim/sim_world.h"
#include "tests/message_files.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

// One upload as the board stored it.
struct Stored {
    int number;  // the board's message number, 0..255
    int format;
    std::size_t size;
    bool operator==(const Stored&) const = default;
};

// Lets gtest print a mismatched Stored as its three numbers.
std::ostream& operator<<(std::ostream& out, const Stored& s)
{
    return out << "{" << s.number << ", " << s.format << ", " << s.size << "}";
}

// Short names keep the case tables readable.
constexpr int GSM = FORMAT_GSM;
constexpr int WAV = FORMAT_MULAW;

// Every list test has these files at hand: one-record GSM files and a small
// mu-law WAV under several names, no two of which differ only in case (one
// file on Windows).
const std::string ONE_FRAME = "G";
// This WAV is stored with 20 payload bytes, the count wav_shown is given. A one-character GSM file
// is stored as one 34-byte record.
const std::string SMALL_WAV = mulaw_wav(20);
// Names that fill an entry line of 99, 98 and 99 characters.
const std::string NAME_97 = std::string(93, 'n') + ".gsm";
const std::string NAME_96 = std::string(92, 'n') + ".gsm";
const std::string OTHER_97 = std::string(93, 'm') + ".gsm";
// " a.gsm" starts with a space and is reached by the entry "8: a.gsm". ruim.wav is refused as a
// format. big.gsm is the one file long enough for the faults in MessageListStops to reach.
const std::vector<std::pair<std::string, std::string>> FILES = {
    {"a.gsm", ONE_FRAME},    {"b.gsm", ONE_FRAME},     {" a.gsm", ONE_FRAME},
    {"menu.gsm", ONE_FRAME}, {"espera.GSM", ONE_FRAME}, {"bomdia.wav", SMALL_WAV},
    {"repete.wav", SMALL_WAV}, {"antiga.wav", SMALL_WAV}, {"fim.wav", SMALL_WAV},
    {"a.gsm.wav", SMALL_WAV}, {"c.Gsm", SMALL_WAV},    {"ruim.wav", "not a wave file"},
    {"big.gsm", std::string(330, 'g')}, {NAME_97, ONE_FRAME}, {NAME_96, ONE_FRAME},
    {OTHER_97, ONE_FRAME},
};

// records is the number of GSM records the loader should report, 2 for a.gsm.wav.
std::string ok_gsm(const std::string& name, int records = 1)
{
    return gsm_shown(name, records) + "OK";
}

std::string ok_wav(const std::string& name)
{
    return wav_shown(name, 20) + "OK";
}

// The entry is printed with a carried number filled in: "  :nada.gsm" after entry 4 prints as
// "4:nada.gsm".
std::string not_sent(int code, const std::string& entry)
{
    return "\nErro: " + std::to_string(code) + "\n" + entry + " nao enviado";
}

// Printed at the end of a run in which entries failed, with the count of failed entries.
std::string summary(int errors)
{
    return "\n\n  Ocorreu ERRO em " + std::to_string(errors) + " mensagens !!!!\n\n";
}

class MessageList : public testing::Test {
protected:
    // The order matters. The world is reset, and the board is opened with its output captured so
    // nothing reaches the test's terminal. The call log is then cleared, so tests see only the
    // load's calls. Last, storing is hooked: every message the board accepts is appended to
    // stored.
    void SetUp() override
    {
        sim_reset();
        run_with_terminal("", [&] { return open_board(link); });
        sim_world().calls.clear();
        sim_world().board.on_store = [this](int number, const SimMessage& message) {
            stored.push_back({number, message.format, message.payload.size()});
            return true;
        };
        for (const auto& [name, bytes] : FILES)
            dir.write(name, bytes);
    }
    void TearDown() override { close_board(link); }

    // The list is rewritten on each call, so one test can run several lists.
    CapturedRun load(const std::string& list_text)
    {
        dir.write("lista.cfg", list_text);
        return run_with_terminal("", [&] { return load_message_list(link, "lista.cfg"); });
    }

    ScratchDir dir;
    BoardLink link;
    std::vector<Stored> stored;
};

struct ListCase {
    std::string name;
    std::string list;
    std::vector<Stored> stored;
    std::string printed;
};

// A failing parameter is shown by its case name instead of all its strings.
void PrintTo(const ListCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageListCases : public MessageList, public testing::WithParamInterface<ListCase> {};

TEST_P(MessageListCases, UploadsEachEntryAndReports)
{
    const ListCase& c = GetParam();
    // Counting open descriptors before and after shows whether load_message_list closed the list
    // file.
    const std::size_t descriptors = open_descriptors();
    const CapturedRun run = load(c.list);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(run.output, c.printed);
    EXPECT_EQ(open_descriptors(), descriptors) << "the list file stayed open";
}

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

// In TheExampleList, comment lines, "*3:antiga.wav" and the blank line are skipped. "Mensagem
// 11:fim.wav" leaves no trace, and ":repete.wav" carries number 10. A final "3:a.gsm\r" with no
// line feed keeps its carriage return, so that name fails to open.
std::vector<ListCase> list_cases()
{
    // Numbers wrap into the board's 0..255: 1234 is stored as 210 (1234 - 1024) and -3 as 253,
    // while the error lines keep "1234:" and "-3:". a.gsm.wav is sent as GSM with two records (68
    // bytes), while c.Gsm goes as WAV.
    std::vector<ListCase> cases = {
        {"TheExampleList",
         "* lista de mensagens\n1:bomdia.wav\n2:menu.gsm\n*3:antiga.wav\n\n10:espera.GSM\n"
         "Mensagem 11:fim.wav\n:repete.wav\n",
         {{1, WAV, 20}, {2, GSM, 34}, {10, GSM, 34}, {10, WAV, 20}},
         ok_wav("bomdia.wav") + ok_gsm("menu.gsm") + ok_gsm("espera.GSM") + ok_wav("repete.wav")},
        {"EmptyList", "", {}, ""},
        {"CommentsOnly", "* um\n*1:a.gsm\n**\n*", {}, ""},
        {"FailedEntriesAreCountedAndTheListGoesOn", "1:nada.gsm\n2:ruim.wav\n3:a.gsm\n",
         {{3, GSM, 34}},
         not_opened("nada.gsm") + not_sent(1, "1:nada.gsm") + "\nAbriu arquivo \"ruim.wav\"\nFormato invalido" +
             not_sent(2, "2:ruim.wav") + ok_gsm("a.gsm") + summary(2)},
        {"FourDigitNumberIsHandedOnWhole", "1234:a.gsm\n1234:nada.gsm\n", {{210, GSM, 34}},
         ok_gsm("a.gsm") + not_opened("nada.gsm") + not_sent(1, "1234:nada.gsm") + summary(1)},
        {"FiveDigitNumberIsNoEntry", "12345:a.gsm\n", {}, ""},
        {"SignedNumbers", "+5:a.gsm\n-3:a.gsm\n-3:nada.gsm\n", {{5, GSM, 34}, {253, GSM, 34}},
         ok_gsm("a.gsm") + ok_gsm("a.gsm") + not_opened("nada.gsm") + not_sent(1, "-3:nada.gsm") + summary(1)},
        {"SpaceBeforeNumberIsSkippedSpaceAfterColonIsNamed", " 7:a.gsm\n8: a.gsm\n",
         {{7, GSM, 34}, {8, GSM, 34}}, ok_gsm("a.gsm") + ok_gsm(" a.gsm")},
        {"NumberAndColonAloneAsksWavForAnEmptyName", "5:\n", {},
         not_opened("") + not_sent(1, "5:") + summary(1)},
        {"NoNumberBeforeAnyGivesMessageZero", ":a.gsm\n", {{0, GSM, 34}}, ok_gsm("a.gsm")},
        {"NoNumberCarriesTheLastOne", " :a.gsm\n4:b.gsm\n-:a.gsm\n+x:b.gsm\n  :nada.gsm\n",
         {{0, GSM, 34}, {4, GSM, 34}, {4, GSM, 34}, {4, GSM, 34}},
         ok_gsm("a.gsm") + ok_gsm("b.gsm") + ok_gsm("a.gsm") + ok_gsm("b.gsm") + not_opened("nada.gsm") +
             not_sent(1, "4:nada.gsm") + summary(1)},
        {"CarriageReturnsBeforeLineFeedsNeverReachTheEntry", "1:a.gsm\r\n\r\n2:b.gsm\r\n3:a.gsm\r",
         {{1, GSM, 34}, {2, GSM, 34}},
         ok_gsm("a.gsm") + ok_gsm("b.gsm") + not_opened("a.gsm\r") + not_sent(1, "3:a.gsm\r") + summary(1)},
        {"GsmByTheTwoSpellingsOnly", "1:a.gsm.wav\n2:c.Gsm\n", {{1, GSM, 68}, {2, WAV, 20}},
         ok_gsm("a.gsm.wav", 2) + ok_wav("c.Gsm")},
    };

    // 61 entries: the 61st line, a missing file, is never read.
    std::string sixty_one;
    // Entries 1 to 60 each store one 34-byte a.gsm.
    std::vector<Stored> sixty;
    std::string sixty_ok;
    for (int i = 1; i <= 60; ++i) {
        sixty_one += std::to_string(i) + ":a.gsm\n";
        sixty.push_back({i, GSM, 34});
        sixty_ok += ok_gsm("a.gsm");
    }
    cases.push_back({"SixtyLinesAtMost", sixty_one + "61:nada.gsm\n", sixty, sixty_ok});

    // A line of 99 characters and its line feed are two lines: with 57 more
    // before it, entry 2 is the 60th line and entry 3 the 61st.
    cases.push_back({"LineOfNinetyNineCharactersCountsTwice",
                     "1:" + NAME_97 + "\n" + repeated("x\n", 57) + "2:a.gsm\n3:a.gsm\n",
                     {{1, GSM, 34}, {2, GSM, 34}}, ok_gsm(NAME_97) + ok_gsm("a.gsm")});
    // CR LF is one line end: 98 characters and CR LF are one line.
    cases.push_back({"CarriageReturnAndLineFeedCountAsOneCharacter",
                     "1:" + NAME_96 + "\r\n" + repeated("x\r\n", 57) + "2:a.gsm\r\n3:a.gsm\r\n",
                     {{1, GSM, 34}, {2, GSM, 34}, {3, GSM, 34}},
                     ok_gsm(NAME_96) + ok_gsm("a.gsm") + ok_gsm("a.gsm")});
    // The rest of an overlong line is a line of its own.
    cases.push_back({"LongLinesAreReadInPieces",
                     "2:" + NAME_97 + "3:b.gsm\n4:" + NAME_97 + "*5:b.gsm\n6:" + NAME_97 + "abcde:b.gsm\n" +
                         "7:" + OTHER_97 + std::string(99, 'x') + "8:a.gsm\n",
                     {{2, GSM, 34}, {3, GSM, 34}, {4, GSM, 34}, {6, GSM, 34}, {7, GSM, 34}, {8, GSM, 34}},
                     ok_gsm(NAME_97) + ok_gsm("b.gsm") + ok_gsm(NAME_97) + ok_gsm(NAME_97) + ok_gsm(OTHER_97) +
                         ok_gsm("a.gsm")});
    // In LongLinesAreReadInPieces, each 99-character head is one piece, and what follows it starts
    // a new line. "3:b.gsm" becomes an entry, "*5:b.gsm" a comment, and "abcde:b.gsm" leaves no
    // trace. The 99 x's are a piece of their own, so "8:a.gsm" still loads.
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Lists, MessageListCases, testing::ValuesIn(list_cases()),
                         [](const testing::TestParamInfo<ListCase>& param_info) { return param_info.param.name; });

TEST_F(MessageList, ListThatDoesNotOpenReturnsOneAndTouchesNothing)
{
    // A directory under a list's name must fail to open just as a missing file and the empty name
    // do.
    std::filesystem::create_directory(dir.path + "/pasta.cfg");
    for (const char* name : {"nada.cfg", "pasta.cfg", ""}) {
        sim_world().calls.clear();
        const CapturedRun run =
            run_with_terminal("", [&] { return load_message_list(link, name); });
        EXPECT_EQ(run.result, 1) << name;
        EXPECT_EQ(run.output, not_opened(name)) << name;
        // A list that fails to open makes no board call at all.
        EXPECT_TRUE(sim_world().calls.empty()) << name;
    }
}

// code is both the expected run result and the code in the last "Erro" line, and failed_entry is
// the entry named there.
struct StopCase {
    const char* name;
    std::function<void(SimUploadFaults&)> fault;
    std::string list;
    int code;
    std::string failed_entry;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageListStops : public MessageList, public testing::WithParamInterface<StopCase> {};

TEST_P(MessageListStops, LinkAndBoardFailuresEndTheList)
{
    const StopCase& c = GetParam();
    // Faults are set on the board before the run, so they act on the first upload that reaches
    // them.
    c.fault(sim_world().board.faults);
    const std::size_t descriptors = open_descriptors();
    // The two lines added after the failing entry show that nothing after it runs.
    const CapturedRun run = load(c.list + "5:nada.gsm\n6:a.gsm\n");
    EXPECT_EQ(run.result, c.code);
    // Two small files are stored before the stop in every case: a.gsm and b.gsm, even under number
    // 9.
    EXPECT_EQ(stored.size(), 2u);
    const std::string ending = not_sent(c.code, c.failed_entry);
    ASSERT_GE(run.output.size(), ending.size());
    EXPECT_EQ(run.output.substr(run.output.size() - ending.size()), ending) << run.output;
    // An earlier entry failed to open, yet no summary is printed: a stop ends the run before the
    // summary.
    EXPECT_EQ(run.output.find("Ocorreu"), std::string::npos);
    EXPECT_EQ(run.output.find("5:nada.gsm"), std::string::npos);
    EXPECT_EQ(open_descriptors(), descriptors) << "the list file stayed open";
}

// Small files pass; the big one's payload reaches the faulty byte.
const std::string UP_TO_THE_BIG_ONE = "1:a.gsm\n2:nada.gsm\n3:b.gsm\n4:big.gsm\n";

// Each fault maps to its code: a link that stops echoing gives 3, a changed echo 4, and a changed
// number echo in the header 5.
INSTANTIATE_TEST_SUITE_P(
    Codes, MessageListStops,
    testing::Values(
        StopCase{"LinkFailed", [](SimUploadFaults& f) { f.stop_echo_at = 100; }, UP_TO_THE_BIG_ONE, 3,
                 "4:big.gsm"},
        StopCase{"EchoDiffered", [](SimUploadFaults& f) { f.change_echo_at = 100; }, UP_TO_THE_BIG_ONE, 4,
                 "4:big.gsm"},
        // The board echoes 9 for every number, so only entry 4 fails.
        StopCase{"HeaderEchoDiffered", [](SimUploadFaults& f) { f.number_echo = 9; },
                 "9:a.gsm\n9:nada.gsm\n9:b.gsm\n4:a.gsm\n", 5, "4:a.gsm"}),
    [](const testing::TestParamInfo<StopCase>& param_info) { return param_info.param.name; });

// The number carried from the first run does not reach the second: ":nada.gsm" prints as 0, not 7.
// The failure count starts again at 1. A failed open leaves the result 0.
TEST_F(MessageList, RunsAreIndependent)
{
    const CapturedRun first = load("7:nada.gsm\n");
    EXPECT_EQ(first.output, not_opened("nada.gsm") + not_sent(1, "7:nada.gsm") + summary(1));
    const CapturedRun second = load(":nada.gsm\n:a.gsm\n");
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.output, not_opened("nada.gsm") + not_sent(1, "0:nada.gsm") + ok_gsm("a.gsm") + summary(1));
    EXPECT_EQ(stored, (std::vector<Stored>{{0, GSM, 34}}));
}

// What a load's report hears, kept.
struct Heard {
    std::string lines;
    std::vector<MessageResult> messages;
    std::vector<std::string> files;  // the name and bytes live as long as the report only
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
};

// Each callback is a capture-free lambda that finds its Heard through the context pointer. The
// message callback copies the file name and the payload bytes from payload to payload + bytes
// while the result is still valid.
MessageReport keeping(Heard& heard)
{
    MessageReport report;
    report.context = &heard;
    report.write = [](void* context, const char* text) { static_cast<Heard*>(context)->lines += text; };
    report.progress = [](void* context, std::int64_t sent, std::int64_t total) {
        static_cast<Heard*>(context)->progress.emplace_back(sent, total);
    };
    report.message = [](void* context, const MessageResult& result) {
        auto& kept = *static_cast<Heard*>(context);
        kept.messages.push_back(result);
        kept.files.emplace_back(result.file_name);
        kept.payloads.emplace_back(result.payload, result.payload + result.bytes);
    };
    return report;
}

// A caller other than the console hears every message's outcome and the
// console's very lines, and nothing reaches the terminal.
TEST_F(MessageList, ReportsEachMessageThroughTheSink)
{
    // The board takes 200 bytes of the 340 announced: a success whose length
    // answer differs.
    sim_world().board.capacity = 200;
    // One upload succeeds whole. Number 300 fails to open, ruim.wav is refused, and big.gsm is cut
    // short by the board's capacity.
    const std::string list = "1:bomdia.wav\n300:nada.gsm\n2:ruim.wav\n4:big.gsm\n";
    // The console run gives the reference text and the board's stored payloads. The report run
    // that follows must print nothing itself and hear exactly that text.
    const CapturedRun console = load(list);
    std::vector<std::vector<std::uint8_t>> on_board;
    for (const auto& [number, message] : sim_world().board.messages)
        on_board.push_back(message.payload);

    Heard heard;
    const CapturedRun run = run_with_terminal("", [&] { return load_message_list(link, "lista.cfg", keeping(heard)); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(heard.lines, console.output);

    struct Expected {
        int number;
        const char* file;
        int result;
        std::int32_t bytes;
        bool answered;
        std::int32_t length_answer;
    };
    // The result keeps the list's number, so 300 is reported as 300. Failed entries carry no bytes
    // and no length answer. big.gsm announces 340 bytes, and the board answers 200.
    const Expected expected[] = {{1, "bomdia.wav", UPLOAD_OK, 20, true, 20},
                                 {300, "nada.gsm", UPLOAD_OPEN_FAILED, 0, false, 0},
                                 {2, "ruim.wav", UPLOAD_REFUSED, 0, false, 0},
                                 {4, "big.gsm", UPLOAD_OK, 340, true, 200}};
    ASSERT_EQ(heard.messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].file);
        const MessageResult& got = heard.messages[i];
        EXPECT_EQ(got.number, expected[i].number);
        EXPECT_EQ(heard.files[i], expected[i].file);
        EXPECT_EQ(got.result, expected[i].result);
        EXPECT_EQ(got.bytes, expected[i].bytes);
        EXPECT_EQ(heard.payloads[i].size(), static_cast<std::size_t>(expected[i].bytes));
        EXPECT_EQ(got.answered, expected[i].answered);
        EXPECT_EQ(got.length_answer, expected[i].length_answer);
    }
    // The payload as the board received it: message 1 whole, and the part of
    // message 4 the board took.
    ASSERT_EQ(on_board.size(), 2u);
    EXPECT_EQ(heard.payloads[0], on_board[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(heard.payloads[3].begin(), heard.payloads[3].begin() + 200), on_board[1]);
    // Progress counts the bytes the board takes, a block at a time.
    std::vector<std::pair<std::int64_t, std::int64_t>> progress = {{16, 20}, {20, 20}};
    for (std::int64_t sent = 16; sent < 200; sent += 16)
        progress.emplace_back(sent, 200);
    progress.emplace_back(200, 200);
    EXPECT_EQ(heard.progress, progress);
}

// The changed echo stops the load at big.gsm, so 5:a.gsm is never reported. Progress ends at 96,
// six 16-byte blocks, the last full block before the faulty byte. The total stays at 340, since no
// capacity limit is set.
TEST_F(MessageList, ReportsTheMessageThatStopsTheLoad)
{
    sim_world().board.faults.change_echo_at = 100;
    dir.write("lista.cfg", "4:big.gsm\n5:a.gsm\n");
    Heard heard;
    const CapturedRun run = run_with_terminal("", [&] { return load_message_list(link, "lista.cfg", keeping(heard)); });
    EXPECT_EQ(run.result, UPLOAD_ECHO_DIFFERED);
    ASSERT_EQ(heard.messages.size(), 1u);
    EXPECT_EQ(heard.messages[0].result, UPLOAD_ECHO_DIFFERED);
    EXPECT_EQ(heard.messages[0].bytes, 340);
    EXPECT_EQ(heard.progress.back(), (std::pair<std::int64_t, std::int64_t>{96, 340}));
}

}  // namespace

/*
 * Tests the per-board record. record_event appends one JSON line per event to a file named after
 * the board's serial, and read_record reads that file back, passes each damaged line to a warning
 * callback and keeps the rest. Helpers build events of the three kinds, read a file raw and
 * collect what read_record returns. Tests that touch files each work in their own ScratchDir. The
 * last test checks board_holdings, which folds a board's events, in order, into the messages it
 * holds and its last erase.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "record/board_record.h"
#include "test_support.h"

namespace {

// Sixty-four characters, the length of a SHA-256 digest in hex, so these pass the reader's check
// on sha256; a value such as "xyz" is rejected in the damaged-line test.
const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');

// Only the fields the caller chooses are set; time, host, tool and board come from record_event,
// as the line matched in the first Record test shows.
RecordEvent loaded(int number, const std::string& file, std::int64_t bytes, const std::string& sha256)
{
    RecordEvent event;
    event.event = RecordKind::Loaded;
    event.number = number;
    event.file = file;
    event.bytes = bytes;
    event.sha256 = sha256;
    return event;
}

// A failure carries a number and a file but no size or digest; the reader rejects a failed line
// that has no number.
RecordEvent failed(int number, const std::string& file)
{
    RecordEvent event;
    event.event = RecordKind::Failed;
    event.number = number;
    event.file = file;
    return event;
}

// An erase carries no number, file, size or digest, so its written line ends right after the event
// field.
RecordEvent erased()
{
    RecordEvent event;
    event.event = RecordKind::Erased;
    return event;
}

// Opened in binary so the bytes compare exactly as written; a file that can't be opened gives an
// empty string.
std::string read_all(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// What one read_record call gives: its result code, the events it kept and every warning line it
// passed to the callback, in order.
struct ReadBack {
    int result = -1;
    std::vector<RecordEvent> events;
    std::vector<std::string> warnings;
};

ReadBack read_back(const std::string& path)
{
    ReadBack back;
    // The callback captures back by reference, so the warnings land in the same struct that is
    // returned.
    back.result = read_record(path, back.events, [&](const std::string& line) { back.warnings.push_back(line); });
    return back;
}

// A set option wins, then the environment variable; the third argument only chooses the fallback
// when neither is set.
TEST(RecordFolder, OptionThenEnvironmentThenThePlatformsOwn)
{
    EXPECT_EQ(choose_record_folder("opt", "env", false), "opt");
    EXPECT_EQ(choose_record_folder(nullptr, "env", true), "env");
    // An empty option falls through to the environment just as a null one does.
    EXPECT_EQ(choose_record_folder("", "env", false), "env");
    // Unset and empty are alike; the simulator's folder is never the boards'.
    const std::string real = choose_record_folder(nullptr, "", false);
    const std::string simulated = choose_record_folder(nullptr, nullptr, true);
    EXPECT_NE(real, simulated);
    EXPECT_NE(simulated.find("mensagens-sim"), std::string::npos);
}

// Letters, digits, '-', '_' and '.' pass through, any other byte becomes '%' and two uppercase hex
// digits, and ".jsonl" is appended. A space, 0x20, becomes %20 and '%' itself %25; '/' becomes
// %2F, so "../etc/x" stays one file name.
TEST(RecordFileName, EveryByteButLettersDigitsAndThreeMarksIsEncoded)
{
    const struct {
        std::string serial;
        std::string name;
    } cases[] = {
        {"FT5X9ABC", "FT5X9ABC.jsonl"},
        {"a-b_c.d", "a-b_c.d.jsonl"},
        {"../etc/x", "..%2Fetc%2Fx.jsonl"},
        {"a b%", "a%20b%25.jsonl"},
        {"\xC3\xA9\\:", "%C3%A9%5C%3A.jsonl"},
        {std::string("a\0b", 3), "a%00b.jsonl"},
    };
    // The NUL case is built with an explicit length of three, since the literal alone would end at
    // the NUL; streaming c.serial names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(record_file_name(c.serial), c.name) << c.serial;
}

// The folder is two levels below the scratch directory and doesn't exist yet, so these appends
// must create it; the tool field joins the given name and MENSAGENS_VERSION with a space.
TEST(Record, EventsAppendedInAMissingFolderReadBackWithEveryField)
{
    ScratchDir scratch;
    const RecordWriter writer = record_writer(scratch.path + "/state/boards", "mensagens");
    EXPECT_EQ(writer.tool, std::string("mensagens ") + MENSAGENS_VERSION);
    std::string error;
    ASSERT_EQ(record_event(writer, "FT/1", loaded(3, "menu.wav", 1001, SHA_A), error), 0) << error;
    ASSERT_EQ(record_event(writer, "FT/1", failed(4, "fim.gsm"), error), 0) << error;
    ASSERT_EQ(record_event(writer, "FT/1", erased(), error), 0) << error;

    // Twelve characters is the length of FT%2F1.jsonl, the serial FT/1 with its slash encoded.
    const std::string path = record_path(writer.folder, "FT/1");
    ASSERT_EQ(path.substr(0, scratch.path.size()), scratch.path);
    // The file name, behind the platform's separator.
    ASSERT_EQ(path.substr(path.size() - 12), "FT%2F1.jsonl");
    const std::string text = read_all(path);
    // The first line in the order operators read it.
    const std::string first = text.substr(0, text.find('\n'));
    // The pattern pins the key order: time in UTC to the second with a trailing Z, then host,
    // tool, board and event, then the event's own fields.
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","host":".*",)"
                                                   R"("tool":"mensagens [0-9.]+","board":"FT/1","event":"loaded",)"
                                                   R"("number":3,"file":"menu.wav","bytes":1001,"sha256":"a{64}"\})")))
        << first;

    // Reading back fills board and host from the line, as record_event wrote them from the serial
    // and the writer.
    const ReadBack back = read_back(path);
    ASSERT_EQ(back.result, RECORD_READ);
    EXPECT_TRUE(back.warnings.empty());
    ASSERT_EQ(back.events.size(), 3u);
    EXPECT_EQ(back.events[0].event, RecordKind::Loaded);
    EXPECT_EQ(back.events[0].board, "FT/1");
    EXPECT_EQ(back.events[0].host, writer.host);
    EXPECT_EQ(back.events[0].bytes, 1001);
    EXPECT_EQ(back.events[0].sha256, SHA_A);
    EXPECT_EQ(back.events[1].event, RecordKind::Failed);
    EXPECT_EQ(back.events[1].number, 4);
    EXPECT_EQ(back.events[1].file, "fim.gsm");
    EXPECT_EQ(back.events[2].event, RecordKind::Erased);
    // An erase names no message.
    EXPECT_EQ(text.substr(text.rfind("\"event\"")), "\"event\":\"erased\"}\n");
}

// The 0xFF byte is not valid UTF-8; the append still succeeds, and on reading it comes back as EF
// BF BD, the UTF-8 replacement character.
TEST(Record, ANameThatIsNotUtf8IsWrittenAndReadBack)
{
    ScratchDir scratch;
    std::string error;
    ASSERT_EQ(record_event(record_writer(scratch.path, "mensagens"), "S", loaded(1, "a\xFF.wav", 2, SHA_A), error),
              0);
    const ReadBack back = read_back(record_path(scratch.path, "S"));
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0].file, "a\xEF\xBF\xBD.wav");
}

TEST(Record, DamagedLinesAreSkippedWithAWarningAndTheRestKept)
{
    ScratchDir scratch;
    const std::string good = record_line(loaded(1, "a.wav", 10, SHA_A));
    // Each entry breaks one rule: not JSON, cut off, not an object, an unknown event, a number of
    // 256, negative bytes, a sha256 that isn't 64 hex digits, a loaded event without sha256, a
    // failed event without number, text after the object, and a line without time.
    const std::string damaged[] = {
        "not json",
        R"({"time":"t","host":"h","board":"S","event":"loaded","number":1,"file":"a.wav","bytes":10,"sha256":)",
        "[1,2]",
        R"({"time":"t","host":"h","board":"S","event":"played"})",
        R"({"time":"t","host":"h","board":"S","event":"loaded","number":256,"file":"a","bytes":1,"sha256":")" +
            SHA_A + "\"}",
        R"({"time":"t","host":"h","board":"S","event":"loaded","number":1,"file":"a","bytes":-1,"sha256":")" +
            SHA_A + "\"}",
        R"({"time":"t","host":"h","board":"S","event":"loaded","number":1,"file":"a","bytes":1,"sha256":"xyz"})",
        R"({"time":"t","host":"h","board":"S","event":"loaded","number":1,"file":"a","bytes":1})",
        R"({"time":"t","host":"h","board":"S","event":"failed","file":"a"})",
        R"({"time":"t","host":"h","board":"S","event":"erased","number":"1"}x)",
        R"({"host":"h","board":"S","event":"erased"})",
    };
    for (const std::string& line : damaged) {
        SCOPED_TRACE(line);
        // The good line already ends in its newline, so this one adds an empty line, which the
        // reader skips without a warning.
        std::string text = good;
        text += "\n";
        text += line;
        text += "\n";
        text += good;
        // The same file is rewritten for every case, so each read meets exactly one damaged line
        // between two good ones.
        scratch.write("S.jsonl", text);
        const ReadBack back = read_back(scratch.path + "/S.jsonl");
        EXPECT_EQ(back.result, RECORD_READ);
        EXPECT_EQ(back.events.size(), 2u);
        ASSERT_EQ(back.warnings.size(), 1u);
        // The blank line counts: the damaged one is the third.
        EXPECT_NE(back.warnings[0].find("S.jsonl:3:"), std::string::npos) << back.warnings[0];
    }
}

TEST(Record, ALastLineWithoutItsEndDoesNotSwallowTheNextOne)
{
    ScratchDir scratch;
    const std::string cut = record_line(loaded(1, "a.wav", 10, SHA_A));
    // Dropping the last five characters removes the newline and the end of the object, leaving a
    // last line that never ends.
    scratch.write("S.jsonl", cut.substr(0, cut.size() - 5));
    std::string error;
    // For the new event to read back, the append has to begin on a fresh line; run on to the cut
    // text, both would form one damaged line and no event would survive.
    ASSERT_EQ(record_event(record_writer(scratch.path, "mensagens"), "S", loaded(2, "b.wav", 4, SHA_B), error), 0);
    const ReadBack back = read_back(scratch.path + "/S.jsonl");
    ASSERT_EQ(back.events.size(), 1u);
    EXPECT_EQ(back.events[0].number, 2);
    EXPECT_EQ(back.warnings.size(), 1u);
}

TEST(Record, MissingUnreadableAndUnwritable)
{
    ScratchDir scratch;
    // A file that isn't there gives its own result, distinct from one that can't be read.
    EXPECT_EQ(read_back(scratch.path + "/none.jsonl").result, RECORD_MISSING);
    // A folder where the record file should be makes reading fail as unreadable with one warning,
    // and appending fail with an error that names the file.
    std::filesystem::create_directory(scratch.path + "/S.jsonl");
    const ReadBack back = read_back(scratch.path + "/S.jsonl");
    EXPECT_EQ(back.result, RECORD_UNREADABLE);
    EXPECT_EQ(back.warnings.size(), 1u);

    std::string error;
    EXPECT_NE(record_event(record_writer(scratch.path, "mensagens"), "S", erased(), error), 0);
    EXPECT_NE(error.find("S.jsonl"), std::string::npos) << error;
    // A file where the folder should be.
    scratch.write("plain", "x");
    // Creating boards below a plain file fails, and that file's content is left as it was.
    EXPECT_NE(record_event(record_writer(scratch.path + "/plain/boards", "mensagens"), "S", erased(), error), 0);
    EXPECT_EQ(read_all(scratch.path + "/plain"), "x");
    // An empty folder name is refused as well.
    EXPECT_NE(record_event(record_writer("", "mensagens"), "S", erased(), error), 0);
}

TEST(Record, ThreadsAppendingAtOnceLoseNoLine)
{
    ScratchDir scratch;
    const RecordWriter writer = record_writer(scratch.path, "mensagens");
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    // Each thread writes 200 loaded events numbered with its index and named with 300 copies of
    // one letter, so lines are long; an interleaved write would leave a damaged line and a
    // warning, and a lost one a count below 200.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&writer, t] {
            std::string error;
            for (int i = 0; i < LINES; ++i)
                (void)record_event(writer, "S", loaded(t, std::string(300, static_cast<char>('a' + t)), i, SHA_A),
                                   error);
        });
    for (std::thread& thread : threads)
        thread.join();
    const ReadBack back = read_back(scratch.path + "/S.jsonl");
    EXPECT_TRUE(back.warnings.empty());
    // Kept events are counted by number, which is the index of the thread that wrote them.
    std::vector<int> count(THREADS);
    for (const RecordEvent& event : back.events)
        ++count[static_cast<std::size_t>(event.number)];
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(count[static_cast<std::size_t>(t)], LINES);
}

TEST(BoardHoldings, TheLastLoadSinceTheLastEraseUnlessAFailureFollowed)
{
    std::vector<RecordEvent> events = {
        loaded(9, "old.wav", 1, SHA_A),  // before the erase: gone
        erased(),
        loaded(2, "a.wav", 10, SHA_A),
        loaded(1, "b.wav", 20, SHA_A),
        loaded(2, "c.wav", 30, SHA_B),  // replaces a.wav
        loaded(3, "d.wav", 40, SHA_A),
        failed(3, "d.wav"),  // the upload was broken off: 3 holds nothing known
        failed(1, "e.wav"),
        loaded(1, "b.wav", 20, SHA_A),  // sent again after the failure
    };
    // Only the erase gets a time, so last_erase can be told to be that very event.
    events[1].time = "T1";
    const BoardHoldings holdings = board_holdings(events);
    // Messages come back sorted by number, each holding the last load that no later erase or
    // failure of that number followed.
    ASSERT_EQ(holdings.messages.size(), 2u);
    EXPECT_EQ(holdings.messages[0].number, 1);
    EXPECT_EQ(holdings.messages[0].file, "b.wav");
    EXPECT_EQ(holdings.messages[1].number, 2);
    EXPECT_EQ(holdings.messages[1].file, "c.wav");
    EXPECT_EQ(holdings.messages[1].sha256, SHA_B);
    // Null for a number whose last load a failure followed, and for one loaded only before the
    // erase.
    EXPECT_EQ(held_message(holdings, 3), nullptr);
    EXPECT_EQ(held_message(holdings, 9), nullptr);
    ASSERT_TRUE(holdings.erased);
    EXPECT_EQ(holdings.last_erase.time, "T1");

    // With no events nothing is held and erased stays false.
    const BoardHoldings none = board_holdings({});
    EXPECT_TRUE(none.messages.empty());
    EXPECT_FALSE(none.erased);
}

}  // namespace

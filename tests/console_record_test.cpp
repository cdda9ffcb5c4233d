/*
 * Checks that the console's record of board events matches what the simulated board really
 * received, and that recording leaves the console's printed output unchanged. run_recording resets
 * the simulation and lets a test install a store hook or upload faults. It then drives the console
 * with the given keys followed by ESC, and reads back the record kept for board SIM0. A record is
 * expected only when recording was turned on. The fixture's list holds a good wav, a GSM file
 * under number 258, a malformed wav and a file that does not exist.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "record/board_record.h"
#include "sim/sim_world.h"
#include "tests/message_files.h"
#include "tests/test_support.h"
#include "upload/payload_hash.h"

namespace {

const std::string ESC = "\x1b";

struct RecordedRun {
    CapturedRun console;
    std::vector<RecordEvent> events;
};

// The console with keys, on a fresh simulated board whose upload faults are
// set by `set_up`, recording into the scratch folder's "rec" or not at all.
RecordedRun run_recording(const ScratchDir& dir, const std::string& keys, bool recording,
                          const std::function<void(SimBoard&)>& set_up = {})
{
    sim_reset();
    if (set_up)
        set_up(sim_world().board);
    ConsoleRecordSettings settings;
    if (recording)
        settings.folder = dir.path + "/rec";
    RecordedRun run;
    // Every key sequence ends with ESC, so each run finishes the same way.
    run.console = run_with_terminal(keys + ESC, [&] { return run_console({}, settings); });
    const std::string path = record_path(dir.path + "/rec", "SIM0");
    // Without a folder no record file may appear at all; each line read_record rejects fails the
    // test through the callback.
    EXPECT_EQ(read_record(path, run.events, [](const std::string& line) { ADD_FAILURE() << line; }),
              recording ? RECORD_READ : RECORD_MISSING);
    return run;
}

class ConsoleRecording : public testing::Test {
protected:
    void SetUp() override
    {
        dir.write("a.wav", mulaw_wav(20));
        dir.write("g.gsm", std::string(33, 'g'));
        dir.write("bad.wav", "RIFF");
        // The number 258 checks wrapping to the board's number 2; bad.wav is refused and
        // missing.wav is absent, so neither should produce an event.
        dir.write("kiru.cfg", "1:a.wav\n258:g.gsm\n3:bad.wav\n4:missing.wav\n");
    }
    ScratchDir dir;
};

TEST_F(ConsoleRecording, KeysOneAndEightRecordWhatReachedTheBoardAndTheOutputIsUnchanged)
{
    const RecordedRun plain = run_recording(dir, "18", false);
    std::map<int, std::vector<std::uint8_t>> stored;
    // The hook keeps each stored payload by board number, so the recorded hash can be checked
    // against the stored bytes.
    const RecordedRun recorded = run_recording(dir, "18", true, [&stored](SimBoard& board) {
        board.on_store = [&stored](int number, const SimMessage& message) {
            stored[number] = message.payload;
            return true;
        };
    });
    EXPECT_EQ(recorded.console.output, plain.console.output);
    // Refused and missing files never reached the board.
    ASSERT_EQ(recorded.events.size(), 3u) << recorded.console.output;
    EXPECT_EQ(recorded.events[0].event, RecordKind::Loaded);
    EXPECT_EQ(recorded.events[0].number, 1);
    EXPECT_EQ(recorded.events[0].file, "a.wav");
    EXPECT_EQ(recorded.events[0].bytes, 20);
    EXPECT_EQ(recorded.events[0].board, "SIM0");
    EXPECT_EQ(recorded.events[1].number, 2);  // the board's number: the low 8 bits of 258
    // The recorded size is what the board holds: 34 bytes, where the file on disk has 33.
    EXPECT_EQ(recorded.events[1].bytes, 34);
    // The hash is of what the board stored.
    EXPECT_EQ(recorded.events[1].sha256, sha256_hex(stored[2].data(), stored[2].size()));
    EXPECT_EQ(recorded.events[2].event, RecordKind::Erased);
}

TEST_F(ConsoleRecording, KeyThreeRecordsAFailedUploadAsFailed)
{
    const RecordedRun run = run_recording(dir, "35\na.wav\n", true,
                                          [](SimBoard& board) { board.faults.change_echo_at = 3; });
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].event, RecordKind::Failed);
    EXPECT_EQ(run.events[0].number, 5);
    EXPECT_EQ(run.events[0].file, "a.wav");
}

TEST_F(ConsoleRecording, AShortLengthAnswerIsNoLoad)
{
    // The console calls it success and sends less; the board holds less than
    // the message.
    const RecordedRun run = run_recording(dir, "35\na.wav\n", true, [](SimBoard& board) {
        // The board answers a length of 10 whatever it is sent, so the console uploads less than
        // the whole message.
        board.faults.fixed_length_answer = true;
        board.faults.length_answer = 10;
    });
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].event, RecordKind::Failed);
}

}  // namespace

/*
 * Checks how upload_gsm_file turns a file into a GSM message on the simulated board: the file is
 * cut into 33-byte frames, each followed by a zero byte, and a short last frame is padded by
 * repeating its last byte. The GsmFile fixture resets the simulation, opens the board and clears
 * the recorded calls, so each test sees only what the upload does; upload runs the call under
 * run_with_terminal and captures its result and printed text. Further tests cover the header bytes
 * written, refusals that leave the board untouched, closing the file before storing, and board
 * failures passed back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "link/board_link.h"
#include "sim/sim_world.h"
#include "tests/test_support.h"
#include "upload/upload.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives byte i the value i + 1, so every byte of a file up to 255 bytes is distinct and a
// misplaced byte shows in a comparison; numbered(3) is {1, 2, 3}.
Bytes numbered(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

// Bytes first..last of `file` (1-based, as the file's own numbering b1, b2...).
Bytes slice(const Bytes& file, std::size_t first, std::size_t last)
{
    // first - 1 gives the 0-based start and last is the exclusive end, so slice(f, 34, 66) copies
    // f[33]..f[65], 33 bytes.
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(first - 1),
                 file.begin() + static_cast<std::ptrdiff_t>(last));
}

// Takes a by value, so expected payloads chain as slice(...) + ZERO + ... without changing the
// operands.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One zero byte, the marker that ends every 33-byte frame in the expected payloads.
const Bytes ZERO{0};

class GsmFile : public testing::Test {
protected:
    void SetUp() override
    {
        sim_reset();
        // The board is opened inside run_with_terminal, so any text the open prints is captured
        // rather than mixed into the test output.
        run_with_terminal("", [&] { return open_board(link); });
        // Dropping the calls made by the open lets the refusal tests require that the upload made
        // no driver call at all.
        sim_world().calls.clear();
    }
    void TearDown() override { close_board(link); }

    // Number 5 is the message slot that most tests then look up in board.messages.
    CapturedRun upload(const std::string& name, int number = 5)
    {
        return run_with_terminal("", [&] { return upload_gsm_file(link, name.c_str(), number); });
    }

    ScratchDir dir;
    BoardLink link;
};

struct PackCase {
    const char* name;
    std::size_t file_size;
    // Builds the expected payload from the numbered file; the cases pass captureless lambdas,
    // which convert to this pointer.
    Bytes (*expected)(const Bytes& file);
};

// Makes gtest name a case by its name instead of dumping its bytes.
void PrintTo(const PackCase& c, std::ostream* os)
{
    *os << c.name;
}

class GsmPacking : public GsmFile, public testing::WithParamInterface<PackCase> {};

TEST_P(GsmPacking, SendsTheFileAsZeroEndedRecords)
{
    const PackCase& c = GetParam();
    const Bytes file = numbered(c.file_size);
    dir.write("voz.gsm", file);
    // The printed size is the payload length, not the file length: a 34-byte file shows tamanho
    // 68.
    const Bytes payload = c.expected(file);
    const CapturedRun run = upload("voz.gsm");
    EXPECT_EQ(run.result, UPLOAD_OK);
    EXPECT_EQ(run.output.substr(0, run.output.find('/')),
              "\n Enviando voz.gsm tamanho " + std::to_string(payload.size()) + " ");
    const SimBoard& board = sim_world().board;
    ASSERT_EQ(board.messages.count(5), 1u);
    EXPECT_EQ(board.messages.at(5).format, FORMAT_GSM);
    EXPECT_EQ(board.messages.at(5).payload, payload);
    const Bytes written = sim_written();
    ASSERT_GE(written.size(), 9u);
    // The first nine bytes on the wire are three 0x3E bytes, the message number 5, the format and
    // then the payload length in four bytes; every case here stays under 256, so only the last of
    // those four is non-zero.
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 9),
              (Bytes{0x3E, 0x3E, 0x3E, 5, FORMAT_GSM, 0, 0, 0, static_cast<std::uint8_t>(payload.size())}));
}

// An empty file still sends one frame of 34 zeros, and a single byte is repeated 33 times; 70
// bytes give two full frames and a third of bytes 67..70 followed by 29 copies of byte 70, f[69].
INSTANTIATE_TEST_SUITE_P(
    Files, GsmPacking,
    testing::Values(
        PackCase{"Empty", 0, [](const Bytes&) { return Bytes(34, 0); }},
        PackCase{"OneByte", 1, [](const Bytes& f) { return Bytes(33, f[0]) + ZERO; }},
        PackCase{"OneFrame", 33, [](const Bytes& f) { return f + ZERO; }},
        PackCase{"OneFrameAndAByte", 34,
                 [](const Bytes& f) { return slice(f, 1, 33) + ZERO + Bytes(33, f[33]) + ZERO; }},
        PackCase{"TwoFrames", 66,
                 [](const Bytes& f) { return slice(f, 1, 33) + ZERO + slice(f, 34, 66) + ZERO; }},
        PackCase{"SeventyBytes", 70,
                 [](const Bytes& f) {
                     return slice(f, 1, 33) + ZERO + slice(f, 34, 66) + ZERO + slice(f, 67, 70) +
                            Bytes(29, f[69]) + ZERO;
                 }}),
    [](const testing::TestParamInfo<PackCase>& param_info) { return param_info.param.name; });

TEST_F(GsmFile, EveryThirtyFourthByteIsZero)
{
    // 1000 bytes need 31 frames, since 30 frames hold only 990, so the payload is 31 * 34 = 1054
    // bytes with zeros at offsets 33, 67, ... 1053.
    dir.write("cheio.gsm", Bytes(1000, 0xFF));
    EXPECT_EQ(upload("cheio.gsm").result, UPLOAD_OK);
    const Bytes& payload = sim_world().board.messages.at(5).payload;
    ASSERT_EQ(payload.size(), 31u * 34);
    for (std::size_t i = 0; i < payload.size(); ++i)
        EXPECT_EQ(payload[i], i % 34 == 33 ? 0x00 : 0xFF) << i;
}

TEST_F(GsmFile, AnyContentIsSentAsFrames)
{
    // The length 16 is passed so the embedded zero bytes are kept; a file that looks like a WAV
    // header is still framed as GSM.
    const std::string riff = std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    dir.write("voz.wav", riff);
    const CapturedRun run = upload("voz.wav", 9);
    EXPECT_EQ(run.result, UPLOAD_OK);
    const SimMessage& message = sim_world().board.messages.at(9);
    EXPECT_EQ(message.format, FORMAT_GSM);
    const Bytes file(riff.begin(), riff.end());
    // The last of the 16 bytes is a space, so the padding is 17 spaces followed by the frame's
    // zero.
    EXPECT_EQ(message.payload, file + Bytes(17, ' ') + ZERO);
}

TEST_F(GsmFile, MissingFileTouchesNothing)
{
    const CapturedRun run = upload("nao existe .gsm");
    EXPECT_EQ(run.result, UPLOAD_OPEN_FAILED);
    EXPECT_EQ(run.output, "\nNao consegui abrir arquivo \"nao existe .gsm\"");
    EXPECT_TRUE(sim_world().calls.empty());
}

TEST_F(GsmFile, DirectoryIsNoMessageFile)
{
    // Created relative to the working directory, where the other tests' files are opened by name
    // too.
    std::filesystem::create_directory("pasta.gsm");
    const CapturedRun run = upload("pasta.gsm");
    EXPECT_EQ(run.result, UPLOAD_OPEN_FAILED);
    EXPECT_EQ(run.output, "\nNao consegui abrir arquivo \"pasta.gsm\"");
    EXPECT_TRUE(sim_world().calls.empty());
}

TEST_F(GsmFile, FileTooLongForOnePayloadIsRefused)
{
    // Sparse: its records would pass the largest length the header can carry.
    // Past 4 GiB a 32-bit file length would wrap to one small record.
    for (const std::uintmax_t size : {std::uintmax_t{2'100'000'000}, (std::uintmax_t{1} << 32) + 33}) {
        SCOPED_TRACE(size);
        dir.write("enorme.gsm", "");
        // resize_file gives the large sizes without writing their bytes.
        std::filesystem::resize_file("enorme.gsm", size);
        const std::size_t descriptors = open_descriptors();
        const CapturedRun run = upload("enorme.gsm");
        EXPECT_EQ(run.result, UPLOAD_REFUSED);
        EXPECT_EQ(run.output, "\nNao consegui alocar");
        EXPECT_TRUE(sim_world().calls.empty());
        // An unchanged descriptor count shows the refused file was closed again.
        EXPECT_EQ(open_descriptors(), descriptors);
    }
}

TEST_F(GsmFile, FileIsClosedBeforeTheBoardIsTouched)
{
    dir.write("voz.gsm", numbered(40));
    std::size_t before = 0;
    std::size_t during_upload = 0;
    std::size_t after = 0;
    // Counts descriptors at the moment the board stores the message; matching the count from
    // before the call means the file was already closed.
    sim_world().board.on_store = [&](int, const SimMessage&) {
        during_upload = open_descriptors();
        return true;
    };
    const CapturedRun run = run_with_terminal("", [&] {
        before = open_descriptors();
        const int result = upload_gsm_file(link, "voz.gsm", 5);
        after = open_descriptors();
        return result;
    });
    EXPECT_EQ(run.result, UPLOAD_OK);
    EXPECT_EQ(during_upload, before);
    EXPECT_EQ(after, before);
}

TEST_F(GsmFile, TransactionFailuresPassThrough)
{
    dir.write("voz.gsm", numbered(40));
    const std::size_t descriptors = open_descriptors();
    // The board echoes message number 6 instead of 5, which fails the header and prints the echoed
    // number.
    sim_world().board.faults.number_echo = 6;
    CapturedRun run = upload("voz.gsm");
    EXPECT_EQ(run.result, UPLOAD_HEADER_FAILED);
    EXPECT_EQ(run.output, "\nMensagem 6");

    // The second fault starts from a reset world, and the board is opened again on it.
    sim_reset();
    run_with_terminal("", [&] { return open_board(link); });
    sim_world().board.faults.change_echo_at = 40;
    sim_world().board.faults.changed_echo = 0x80;
    run = upload("voz.gsm");
    EXPECT_EQ(run.result, UPLOAD_ECHO_DIFFERED);
    // 0x28 is 40, the value of the file's last byte; the board answers it with 0x80, and both are
    // printed in hex.
    EXPECT_EQ(run.output.substr(run.output.find("\nEnviou")), "\nEnviou 28 recebeu 80 ");
    // The count taken before either upload must hold after both failures.
    EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace

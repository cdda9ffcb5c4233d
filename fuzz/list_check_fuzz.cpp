// The list check on arbitrary list text, against the console's own load of
// the same list on a healthy simulated board, beside a few message files that
// its entries may name (the list file itself among them). The check may never
// disagree with the load: the messages it says load are the ones stored, in
// order, under the same board numbers and with the same payload sizes; its
// exit status follows its verdicts; no file is left open.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "list/message_list.h"
#include "prep/list_check.h"
#include "sim/sim_world.h"
#include "upload/upload.h"

namespace {

const char LIST_NAME[] = "kiru.cfg";

std::string le16(unsigned value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string le32(unsigned value)
{
    return le16(value & 0xFFFF) + le16(value >> 16);
}

std::string small_wav(unsigned tag, unsigned rate, const std::string& data, const std::string& before_data = "")
{
    const std::string format = le16(tag) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    const std::string chunks =
        "fmt " + le32(16) + format + before_data + "data" + le32(static_cast<unsigned>(data.size())) + data;
    return "RIFF" + le32(static_cast<unsigned>(4 + chunks.size())) + "WAVE" + chunks;
}

void write_text(const char* name, const std::string& bytes)
{
    fuzz_write_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

struct Stored {
    int number;
    std::size_t size;
};
std::vector<Stored> stored;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_setup();
    write_text("a.wav", small_wav(1, 8000, std::string(40, '\x11')));
    write_text("b.wav", small_wav(6, 22050, std::string(21, '\x55')));
    write_text("l.wav", small_wav(1, 8000, std::string(8, '\x11'), "LIST" + le32(4) + "INFO"));
    write_text("c.gsm", std::string(40, '\x22'));
    write_text("c.gsm.wav", small_wav(7, 8000, std::string(6, '\x33')));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_write_file(LIST_NAME, data, size);
    const int free_before = fuzz_lowest_free_descriptor();

    fuzz_enter_scratch();
    std::vector<CheckedLine> lines;
    const int opened = check_list_lines(LIST_NAME, lines);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr)
        fuzz_fail("no /dev/null", 0);
    const int status = check_list(LIST_NAME, sink, size % 2 == 0);
    (void)std::fclose(sink);

    BoardLink link;
    fuzz_open_board(link);
    stored.clear();
    sim_world().board.on_store = [](int number, const SimMessage& message) {
        stored.push_back({number, message.payload.size()});
        return true;
    };
    const int result = load_message_list(link, LIST_NAME);
    close_board(link);
    fuzz_leave_scratch();

    if (fuzz_lowest_free_descriptor() != free_before)
        fuzz_fail("a file was left open", 0);
    if (opened != UPLOAD_OK || result != UPLOAD_OK)
        fuzz_fail("an existing list did not open", result);

    std::size_t next = 0;
    bool fails = false;
    bool warns = false;
    for (const CheckedLine& line : lines) {
        fails = fails || line.verdict == Verdict::FAIL;
        warns = warns || !line.warnings.empty();
        if (line.verdict != Verdict::LOAD)
            continue;
        if (next >= stored.size())
            fuzz_fail("the check loads a message the console did not store", static_cast<int>(next));
        const auto announced = static_cast<std::size_t>(line.message.payload_bytes);
        const std::size_t expected = announced < FUZZ_BOARD_CAPACITY ? announced : FUZZ_BOARD_CAPACITY;
        if (stored[next].number != (line.number & 0xFF) || stored[next].size != expected)
            fuzz_fail("the check and the console disagree on a stored message", static_cast<int>(next));
        ++next;
    }
    if (next != stored.size())
        fuzz_fail("the console stored a message the check does not load", static_cast<int>(next));
    const int expected_status = fails ? CHECK_FAILS : warns || stored.empty() ? CHECK_WARNINGS : CHECK_CLEAN;
    if (status != expected_status)
        fuzz_fail("the check's exit status does not follow its verdicts", status);
    return 0;
}

/*
 * Reads a GSM message file into a payload the board takes. The file is cut into frames of
 * GSM_FRAME_BYTES, and each frame is stored at the start of a zero-filled record of
 * GSM_RECORD_BYTES. A failed open or allocation sets the refusal, writes its line through the
 * report and returns with no data. Success sets n to the total record bytes and returns UPLOAD_OK.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "upload/message_report.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

namespace {

constexpr std::int64_t FRAME_SIZE = GSM_FRAME_BYTES;
constexpr std::int64_t RECORD_SIZE = GSM_RECORD_BYTES;
// The payload length travels as a signed 32-bit count.
constexpr std::int64_t MOST_RECORDS = INT32_MAX / RECORD_SIZE;

struct FileCloser {
    // Read only: a close that fails loses nothing.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};

}  // namespace

int read_gsm_file(const char* file_name, MessagePayload& payload, const MessageReport& report)
{
    // Resetting first means no field from an earlier read survives a refusal.
    payload = MessagePayload{};
    payload.kind = FileKind::GSM;
    payload.board_format = FORMAT_GSM;
    std::unique_ptr<std::FILE, FileCloser> file(open_regular_file(file_name, "rb"));
    if (!file) {
        payload.refusal = Refusal::CANNOT_OPEN;
        payload.result = UPLOAD_OPEN_FAILED;
        report_line(report, "\n%s", refusal_line(payload.refusal, payload.kind, file_name).c_str());
        return payload.result;
    }
    struct stat info {};
    const bool known = fstat(fileno(file.get()), &info) == 0;

    // An unknown size (fstat failed) leaves length at -1, which skips the allocation and ends as a
    // NO_MEMORY refusal.
    const std::int64_t length = known ? static_cast<std::int64_t>(info.st_size) : -1;
    // Rounds up to whole frames, and an empty file still gets one record. Were the frame size 33,
    // a 70-byte file would give (70+32)/33 = 3 records.
    const std::int64_t records = length <= 0 ? 1 : (length + FRAME_SIZE - 1) / FRAME_SIZE;
    // The MOST_RECORDS cap keeps records * RECORD_SIZE within the signed 32-bit n.
    if (length >= 0 && records <= MOST_RECORDS)
        payload.bytes.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(records), RECORD_SIZE)));
    if (!payload.bytes) {
        file.reset();
        payload.refusal = Refusal::NO_MEMORY;
        payload.result = UPLOAD_REFUSED;
        report_line(report, "\n%s", refusal_line(payload.refusal, payload.kind, file_name).c_str());
        return payload.result;
    }

    // A read that brings nothing repeats the last byte read, so a short last
    // frame is completed with it; the record's last byte stays zero.
    std::uint8_t fill = 0;
    std::uint8_t* record = payload.bytes.get();
    for (std::int64_t r = 0; r < records; ++r, record += RECORD_SIZE) {
        for (std::int64_t i = 0; i < FRAME_SIZE; ++i) {
            const int byte = std::getc(file.get());
            if (byte != EOF)
                fill = static_cast<std::uint8_t>(byte);
            record[i] = fill;
        }
    }
    file.reset();

    // Cannot overflow, because records was capped at MOST_RECORDS before allocating.
    payload.n = static_cast<std::int32_t>(records * RECORD_SIZE);
    payload.result = UPLOAD_OK;
    return UPLOAD_OK;
}

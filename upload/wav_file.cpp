#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>

#include "upload/alaw.h"
#include "upload/message_report.h"
#include "upload/regular_file.h"
#include "upload/riff.h"
#include "upload/upload.h"

namespace {

// The first 16 bytes of a "fmt " chunk.
struct WavFormat {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
};

// The transaction counts the payload in a signed 32-bit number and rounds an
// odd count up, so a longer payload could not be announced.
constexpr std::uint64_t MAX_PAYLOAD = 0x7FFFFFFE;

struct FileCloser {
    // Read only: a close that fails loses nothing.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool read_exactly(std::FILE* file, void* bytes, std::size_t count)
{
    return std::fread(bytes, 1, count, file) == count;
}

// Reads and drops count bytes; false when the file ends first.
bool skip_bytes(std::FILE* file, std::uint64_t count)
{
    std::uint8_t scratch[4096];
    while (count > 0) {
        const std::size_t step = count < sizeof scratch ? static_cast<std::size_t>(count) : sizeof scratch;
        if (!read_exactly(file, scratch, step))
            return false;
        count -= step;
    }
    return true;
}

// Walks the chunks in front of the audio and leaves the file at the first
// data byte, with the size its header claims. Returns Refusal::NONE there,
// or why the file is refused; an unknown chunk's name is kept in unknown.
Refusal find_data(std::FILE* file, WavFormat& format, bool& has_format, std::uint64_t& data_claim,
                      char (&unknown)[5])
{
    for (;;) {
        std::uint8_t header[8];
        if (!read_exactly(file, header, sizeof header))
            return Refusal::INCOMPLETE;
        const std::uint64_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 16)
                return Refusal::SHORT_FORMAT;
            std::uint8_t bytes[16];
            if (!read_exactly(file, bytes, sizeof bytes))
                return Refusal::INCOMPLETE;
            format.format_tag = le16(bytes);
            format.channels = le16(bytes + 2);
            format.sample_rate = le32(bytes + 4);
            format.byte_rate = le32(bytes + 8);
            format.block_align = le16(bytes + 12);
            format.bits_per_sample = le16(bytes + 14);
            has_format = true;
            if (!skip_bytes(file, riff_padded(size - 16)))
                return Refusal::INCOMPLETE;
        } else if (std::memcmp(header, "fact", 4) == 0) {
            if (!skip_bytes(file, riff_padded(size)))
                return Refusal::INCOMPLETE;
        } else if (std::memcmp(header, "data", 4) == 0) {
            data_claim = size;
            return Refusal::NONE;
        } else {
            // Kept printable: the name goes into the operator's hints.
            for (int i = 0; i < 4; ++i)
                unknown[i] = header[i] >= 0x20 && header[i] < 0x7F ? static_cast<char>(header[i]) : '?';
            unknown[4] = '\0';
            return Refusal::UNKNOWN_CHUNK;
        }
    }
}

// A zero-filled buffer, or none when the payload it would carry is too long
// for the transaction or the memory is not there.
PayloadBuffer allocate_payload(std::uint64_t payload_length, std::uint64_t size)
{
    if (payload_length > MAX_PAYLOAD || size > std::numeric_limits<std::size_t>::max())
        return nullptr;
    return PayloadBuffer(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1)));
}

// The bytes from where the file stands to its end.
std::uint64_t bytes_left(std::FILE* file)
{
    struct stat info {};
    const long at = std::ftell(file);
    if (at < 0 || fstat(fileno(file), &info) != 0 || info.st_size < at)
        return 0;
    return static_cast<std::uint64_t>(info.st_size - at);
}

// The data_size bytes of the data read into a new buffer of size bytes, the
// file closed, and the audio found mono (said on the console).
// payload_length is what the upload would announce for it.
Refusal read_mono_data(File& file, const WavFormat& format, std::uint64_t data_size, std::uint64_t payload_length,
                       std::uint64_t size, PayloadBuffer& buffer, const MessageReport& report)
{
    buffer = allocate_payload(payload_length, size);
    if (!buffer) {
        file.reset();
        return Refusal::NO_MEMORY;
    }
    const std::size_t got = std::fread(buffer.get(), 1, static_cast<std::size_t>(data_size), file.get());
    file.reset();
    // The file was cut while it was read.
    if (got < data_size)
        return Refusal::SIZE_ERROR;
    if (format.channels != 1)
        return Refusal::NOT_MONO;
    report_line(report, "mono ");
    return Refusal::NONE;
}

// Linear PCM: the data read into the buffer and converted to A-law in place.
// Returns Refusal::NONE with the payload length in n, or why it refuses.
Refusal load_linear(File& file, const WavFormat& format, std::uint64_t data_claim, PayloadBuffer& buffer,
                    std::uint64_t& n, const MessageReport& report)
{
    report_line(report, "\nFormato PCM Linear ");
    // A claim past the end of the file would be padded with silence: a
    // truncated recording, or a header that asks for gigabytes. Only the pad
    // byte of an odd claim may be missing.
    if (bytes_left(file.get()) < data_claim) {
        file.reset();
        return Refusal::SIZE_ERROR;
    }
    const std::uint64_t data_size = data_claim & ~std::uint64_t{1};
    const Refusal refusal = read_mono_data(file, format, data_size, data_size / 2, data_size + 256, buffer, report);
    if (refusal != Refusal::NONE)
        return refusal;
    if (format.block_align / format.channels != 2)
        return Refusal::NOT_16_BITS;
    report_line(report, "16 bits ");
    n = data_size / format.block_align;
    std::uint8_t* bytes = buffer.get();
    // Byte i is written after sample i has been read, and i <= 2i, so the
    // A-law bytes never land on a sample still to be read.
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto sample = static_cast<std::int16_t>(le16(bytes + 2 * i));
        bytes[i] = linear_to_alaw(sample);
    }
    if (n % 2 != 0)
        bytes[n] = 0;
    return Refusal::NONE;
}

// A-law or mu-law: the data bytes as they stand. Returns Refusal::NONE with
// the payload length in n, or why it refuses.
Refusal load_companded(File& file, const WavFormat& format, std::uint64_t data_size, PayloadBuffer& buffer,
                       std::uint64_t& n, const MessageReport& report)
{
    report_line(report, "\nFormato CCITT ");
    const Refusal refusal = read_mono_data(file, format, data_size, data_size, data_size + 128, buffer, report);
    if (refusal != Refusal::NONE)
        return refusal;
    n = data_size;
    return Refusal::NONE;
}

// The reader's refusal: its line reported, and the record says why and
// holds no payload.
int refuse(MessagePayload& payload, Refusal refusal, const char* file_name, const MessageReport& report)
{
    report_line(report, "\n%s", refusal_line(refusal, payload.kind, file_name).c_str());
    payload.result = refusal == Refusal::CANNOT_OPEN ? UPLOAD_OPEN_FAILED : UPLOAD_REFUSED;
    payload.refusal = refusal;
    payload.bytes.reset();
    payload.n = 0;
    return payload.result;
}

}  // namespace

int read_wav_file(const char* file_name, MessagePayload& payload, const MessageReport& report)
{
    payload = MessagePayload{};
    payload.kind = FileKind::WAV;
    File file(open_regular_file(file_name, "rb"));
    if (!file)
        return refuse(payload, Refusal::CANNOT_OPEN, file_name, report);
    report_line(report, "\nAbriu arquivo \"%s\"", file_name);

    std::uint8_t header[12];
    if (!read_exactly(file.get(), header, sizeof header) || std::memcmp(header + 8, "WAVE", 4) != 0) {
        file.reset();
        return refuse(payload, Refusal::INVALID_FORMAT, file_name, report);
    }

    WavFormat format;
    bool has_format = false;
    std::uint64_t data_claim = 0;
    const Refusal refusal = find_data(file.get(), format, has_format, data_claim, payload.unknown_chunk);
    payload.has_format = has_format;
    payload.format_tag = format.format_tag;
    payload.channels = format.channels;
    payload.sample_rate = format.sample_rate;
    payload.bits_per_sample = format.bits_per_sample;
    if (refusal != Refusal::NONE) {
        file.reset();
        return refuse(payload, refusal, file_name, report);
    }
    // Without a "fmt " chunk there is no format tag to go by.
    const std::uint16_t tag = has_format ? format.format_tag : 0;
    if (tag != WAV_TAG_PCM && tag != WAV_TAG_ALAW && tag != WAV_TAG_MULAW) {
        file.reset();
        return refuse(payload, Refusal::INVALID_FORMAT, file_name, report);
    }

    std::uint64_t n = 0;
    const Refusal loaded = tag == WAV_TAG_PCM
                           ? load_linear(file, format, data_claim, payload.bytes, n, report)
                           : load_companded(file, format, data_claim & ~std::uint64_t{1}, payload.bytes, n, report);
    if (loaded != Refusal::NONE)
        return refuse(payload, loaded, file_name, report);

    // The board takes every pair of samples the other way round; an odd
    // payload's last pair takes in the zero pad byte behind it.
    std::uint8_t* bytes = payload.bytes.get();
    for (std::uint64_t j = 0; j < n; j += 2) {
        const std::uint8_t first = bytes[j];
        bytes[j] = bytes[j + 1];
        bytes[j + 1] = first;
    }
    // The first 16 bytes of a WAV message always travel as zeros, past the
    // end of a shorter payload too; the buffer has room for them.
    std::memset(bytes, 0, 16);

    payload.n = static_cast<std::int32_t>(n);
    payload.board_format = tag == WAV_TAG_MULAW ? FORMAT_MULAW : FORMAT_ALAW;
    payload.label = tag == WAV_TAG_PCM ? "(PCM 16 bits) " : tag == WAV_TAG_ALAW ? "(PCM lei-a) " : "(PCM lei-u) ";
    payload.result = UPLOAD_OK;
    return UPLOAD_OK;
}

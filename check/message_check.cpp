#include "check/message_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "check/message_names.h"
#include "check/recording_limits.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "upload/message_advice.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

namespace {

// A GSM record is one 20 ms frame.
constexpr double SECONDS_PER_GSM_RECORD = double(GSM_FRAME_SAMPLES) / BOARD_SAMPLE_RATE;


std::string quoted(const char* name)
{
    std::string shown = "\"";
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '\r')
            shown += "\\r";
        else if (*c == '\t')
            shown += "\\t";
        else if (*c == '"' || *c == '\\')
            shown += std::string("\\") + *c;
        else
            shown += *c;
    }
    return shown + "\"";
}

// Where convert puts the message made from name: its folder, then the name
// less a leading message number ("05-comlist.wav": convertidas/comlist.wav).
std::string converted_name(const char* name)
{
    int number = -1;
    std::string stem;
    split_recording_name(name, number, stem);
    return std::string(CONVERTED_FOLDER) + "/" + (stem.empty() ? std::string("message") : stem) + ".wav";
}

// What follows a convert of name: the entry pointed at what convert wrote,
// since a list that still names the old file loads it as before.
std::string entry_after_convert(const char* name, int list_number)
{
    if (list_number >= 0)
        return term_format(", then change the entry to %d:%s", list_number, printable(converted_name(name)).c_str());
    return ", and load " + printable(converted_name(name));
}

// The fix that converts name, and then points the entry at what convert wrote.
std::string convert_fix(const char* lead, const char* name, int list_number)
{
    return std::string(lead) + convert_command(name) + entry_after_convert(name, list_number);
}

std::string wav_kind(const MessagePayload& payload)
{
    if (!payload.has_format)
        return "WAV";
    const char* channels = payload.channels == 1 ? "" : payload.channels == 2 ? " stereo" : " multichannel";
    switch (payload.format_tag) {
    case WAV_TAG_PCM:
        return term_format("PCM %u-bit%s", unsigned{payload.bits_per_sample}, channels);
    case WAV_TAG_FLOAT:
        return term_format("float %u-bit%s", unsigned{payload.bits_per_sample}, channels);
    case WAV_TAG_ALAW:
        return std::string("A-law") + channels;
    case WAV_TAG_MULAW:
        return std::string("mu-law") + channels;
    case WAV_TAG_EXTENSIBLE:
        return std::string("EXTENSIBLE") + channels;
    default:
        return term_format("WAV tag %u%s", unsigned{payload.format_tag}, channels);
    }
}

}  // namespace

std::string open_problem(const char* file_name)
{
    namespace fs = std::filesystem;
    if (file_name[0] == '\0')
        return "the entry names no file";
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(file_name), error);
    if (error == std::errc::no_such_file_or_directory)
        return "no such file in the folder the console runs in";
    if (error)
        return "it cannot be opened: " + error.message();
    if (fs::is_directory(status))
        return "it is a folder";
    if (fs::is_fifo(status))
        return "it is a FIFO (named pipe), not a regular file";
    if (fs::is_socket(status))
        return "it is a socket, not a regular file";
    if (fs::is_character_file(status) || fs::is_block_file(status))
        return "it is a device, not a regular file";
    return "it cannot be read";
}

namespace {

// True when name opens as a regular file of 0 bytes.
bool is_empty_file(const char* name)
{
    std::FILE* file = open_regular_file(name, "rb");
    if (file == nullptr)
        return false;
    struct stat info {};
    const bool empty = fstat(fileno(file), &info) == 0 && info.st_size == 0;
    (void)std::fclose(file);
    return empty;
}

// file_name as the list names it; path where it is looked at from here.
void note_refusal(const char* file_name, const char* path, const MessagePayload& payload, int list_number,
                  MessageCheck& check)
{
    const std::string convert = convert_fix("convert it: ", file_name, list_number);
    if (payload.result == UPLOAD_OPEN_FAILED) {
        std::string fix = "check the name: it is taken verbatim, spaces included, and looked up "
                          "in the folder the console runs in";
        std::error_code error;
        (void)std::filesystem::status(std::filesystem::path(path), error);
        check.missing = file_name[0] != '\0' && error == std::errc::no_such_file_or_directory;
        check.fixes.push_back({open_problem(path), fix});
        return;
    }
    switch (payload.refusal) {
    case Refusal::UNKNOWN_CHUNK:
        check.fixes.push_back({term_format("a \"%s\" chunk stands before the audio; the console takes only "
                                             "\"fmt \", \"fact\" and \"data\"",
                                             payload.unknown_chunk),
                               convert_fix("make a clean copy: ", file_name, list_number)});
        return;
    case Refusal::INVALID_FORMAT: {
        const AudioKind kind = recognised_audio(path);
        if (is_empty_file(path)) {
            check.fixes.push_back({"the file is empty (0 bytes)", "copy it again from its source, or record it again"});
        } else if (needs_ffmpeg(kind)) {
            // convert reads none of these: ffmpeg makes a FLAC copy it reads.
            std::string flac;
            std::string fix = "make a FLAC copy with ffmpeg first, then convert that: " +
                              ffmpeg_first_command(file_name, flac);
            if (!flac.empty())
                fix += entry_after_convert(flac.c_str(), list_number);
            check.fixes.push_back({std::string("it is ") + audio_kind_name(kind) +
                                       ", which neither the console nor mensagens-prep reads",
                                   fix});
        } else if (kind != AudioKind::NONE) {
            check.fixes.push_back({std::string("it is ") + audio_kind_name(kind) + ", not a WAV file the console takes",
                                   convert});
        } else if (payload.has_format) {
            check.fixes.push_back({"the console takes PCM 16-bit, A-law or mu-law WAV only; this is " +
                                       wav_kind(payload),
                                   convert});
        } else {
            check.fixes.push_back({"it is no WAV file the console takes", convert});
        }
        return;
    }
    case Refusal::NOT_MONO:
        check.fixes.push_back({"the board plays mono only; this is " + wav_kind(payload), convert});
        return;
    case Refusal::NOT_16_BITS:
        check.fixes.push_back({"linear PCM must be 16-bit; this is " + wav_kind(payload), convert});
        return;
    case Refusal::SIZE_ERROR:
        check.fixes.push_back({"the data chunk claims more bytes than the file holds: the file is cut short",
                               "copy it again from its source, or " + convert});
        return;
    case Refusal::NO_MEMORY:
        check.fixes.push_back({"the payload is too large to hold in memory", "shorten it, or " + convert});
        return;
    case Refusal::NONE:
    case Refusal::CANNOT_OPEN:
    case Refusal::INCOMPLETE:
    case Refusal::SHORT_FORMAT:
        break;
    }
    check.fixes.push_back({"the file is damaged (" + check.refusal + ")", convert});
}

bool ends_with(const char* text, const char* tail)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tail_length = std::strlen(tail);
    return length >= tail_length && std::strcmp(text + length - tail_length, tail) == 0;
}

bool ends_with_any_case(const char* text, const char* tail)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tail_length = std::strlen(tail);
    if (length < tail_length)
        return false;
    for (std::size_t i = 0; i < tail_length; ++i) {
        const char c = text[length - tail_length + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != tail[i])
            return false;
    }
    return true;
}

bool holds_wave(const char* file_name)
{
    std::FILE* file = open_regular_file(file_name, "rb");
    if (file == nullptr)
        return false;
    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    (void)std::fclose(file);
    return got == sizeof head && std::memcmp(head + 8, "WAVE", 4) == 0;
}

void note_name(const char* file_name, const char* path, MessageCheck& check)
{
    const std::size_t length = std::strlen(file_name);
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    if (length > 0 && (is_blank(file_name[0]) || is_blank(file_name[length - 1]))) {
        const char* where = is_blank(file_name[0]) ? (is_blank(file_name[length - 1]) ? "begins and ends" : "begins")
                                                   : "ends";
        check.warnings.push_back({term_format("the name %s with a space: the console opens %s", where,
                                                quoted(file_name).c_str()),
                                  "remove the spaces around the name (after the colon, at the line's end)"});
    }
    if (is_gsm_name(file_name) && !ends_with(file_name, ".gsm") && !ends_with(file_name, ".GSM")) {
        std::string problem = "the name holds \".gsm\" before its end, so the console sends the file as raw GSM frames";
        if (holds_wave(path))
            problem += "; it is a WAV file and would play as noise";
        check.warnings.push_back({problem, "rename it so that \".gsm\" is only ever the extension of a GSM file"});
    } else if (is_gsm_name(file_name) && holds_wave(path)) {
        check.warnings.push_back({"a WAV file with a GSM name: the console sends it as raw GSM frames, noise",
                                  "rename it to end in .wav"});
    } else if (!is_gsm_name(file_name) && ends_with_any_case(file_name, ".gsm")) {
        check.warnings.push_back({"only \".gsm\" and \".GSM\" make a GSM name: the console reads this one as a WAV",
                                  "write the extension as .gsm"});
    }
}

}  // namespace

std::string format_seconds(double seconds)
{
    if (seconds < 10)
        return term_format("%.2f s", seconds);
    if (seconds < 60)
        return term_format("%.1f s", seconds);
    const long whole = std::lround(seconds);
    if (whole < 3600)
        return term_format("%ld min %02ld s", whole / 60, whole % 60);
    return term_format("%ld h %02ld min", whole / 3600, whole / 60 % 60);
}

std::string looked_up(const std::string& folder, const char* file_name)
{
    if (folder.empty() || file_name[0] == '\0' || std::filesystem::path(file_name).is_absolute())
        return file_name;
    return (std::filesystem::path(folder) / file_name).string();
}

void check_message_file(const char* file_name, MessageCheck& check, int list_number, const std::string& folder)
{
    const std::string looked = looked_up(folder, file_name);
    const char* path = looked.c_str();
    check = MessageCheck{};
    MessagePayload payload;
    MessageReport silent;
    silent.write = [](void*, const char*) {};
    // The reader the console takes by the name, whatever folder it stands in.
    check.result = is_gsm_name(file_name) ? read_gsm_file(path, payload, silent) : read_wav_file(path, payload, silent);
    note_name(file_name, path, check);
    if (check.result != UPLOAD_OK) {
        check.refusal = refusal_line(payload.refusal, payload.kind, file_name);
        check.format = payload.kind == FileKind::GSM ? "GSM" : payload.has_format ? wav_kind(payload) : "";
        note_refusal(file_name, path, payload, list_number, check);
        return;
    }

    check.payload_bytes = std::int64_t{payload.n} + (payload.n & 1);
    check.line_seconds = seconds_on_line(static_cast<std::uint64_t>(check.payload_bytes));
    if (payload.kind == FileKind::GSM) {
        check.format = "GSM";
        const std::int64_t records = payload.n / static_cast<std::int64_t>(GSM_RECORD_BYTES);  // n is whole records
        check.seconds = static_cast<double>(records) * SECONDS_PER_GSM_RECORD;
        // The console sends an empty file as one silent frame.
        if (is_empty_file(path))
            check.warnings.push_back({"the file is empty (0 bytes): the console stores it as a message of 20 ms "
                                      "of silence",
                                      "copy it again from its source, or record it again"});
        return;
    }
    check.format = payload.format_tag == WAV_TAG_PCM ? "PCM16>A-law" : wav_kind(payload);
    check.seconds = static_cast<double>(payload.n) / BOARD_SAMPLE_RATE;
    if (payload.n == 0)
        check.warnings.push_back({"it holds no audio (its data chunk is empty): the console stores an empty message",
                                  "copy it again from its source, or record it again"});
    const std::uint32_t rate = payload.sample_rate;
    if (rate != BOARD_SAMPLE_RATE) {
        std::string problem;
        if (rate == 0) {
            problem = "its header gives 0 Hz as the sample rate; the board plays 8000 Hz";
        } else {
            const double recorded = check.seconds * BOARD_SAMPLE_RATE / rate;
            bool slower = false;
            const double factor = playback_factor(rate, slower);
            problem = term_format("recorded at %u Hz: the board plays 8000 Hz, %.2f times %s (%s sounds as %s)",
                                    unsigned{rate}, factor, slower ? "slower" : "faster", format_seconds(recorded).c_str(),
                                    format_seconds(check.seconds).c_str());
        }
        // A rate or a length that convert refuses is a damaged header, not
        // something a convert mends.
        const double recorded_minutes = rate == 0 ? 0 : check.seconds * BOARD_SAMPLE_RATE / rate / 60;
        if (rate < MIN_RECORDING_RATE)
            check.warnings.push_back({problem, "its header is damaged (no recording is made under " +
                                                   std::to_string(MIN_RECORDING_RATE) +
                                                   " Hz): make the file again from its source"});
        else if (recorded_minutes > DEFAULT_MAX_MINUTES)
            check.warnings.push_back({problem, "shorten it to a message of at most " +
                                                   std::to_string(DEFAULT_MAX_MINUTES) +
                                                   " minutes, then make an 8000 Hz copy with mensagens-prep convert"});
        else
            check.warnings.push_back({problem, convert_fix("make an 8000 Hz copy: ", file_name, list_number)});
    }
}

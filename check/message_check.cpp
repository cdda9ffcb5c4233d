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
#include "terminal/translation.h"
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
// since a list that still names the old file loads it as before. done is the
// advice so far, which ends in the convert command.
std::string entry_after_convert(const std::string& done, const char* name, int list_number)
{
    if (list_number >= 0)
        // TRANSLATORS: the first %s is advice ending in a command; then a list entry, NUMBER:FILE.
        return term_format(tr("%s, then change the entry to %d:%s"), done.c_str(), list_number,
                           printable(converted_name(name)).c_str());
    // TRANSLATORS: the first %s is advice ending in a command; the second, the file that command writes.
    return term_format(tr("%s, and load %s"), done.c_str(), printable(converted_name(name)).c_str());
}

// The fix that converts name, lead's %s being the convert command, and then
// points the entry at what convert wrote.
std::string convert_fix(const char* lead, const char* name, int list_number)
{
    return entry_after_convert(term_format(lead, convert_command(name).c_str()), name, list_number);
}

std::string wav_kind(const MessagePayload& payload)
{
    if (!payload.has_format)
        return "WAV";
    // TRANSLATORS: follows a WAV format's name, as in "PCM 16-bit stereo".
    const char* channels = payload.channels == 1 ? "" : payload.channels == 2 ? tr(" stereo") : tr(" multichannel");
    switch (payload.format_tag) {
    case WAV_TAG_PCM:
        // TRANSLATORS: a WAV format: its bits per sample, then " stereo", " multichannel" or nothing.
        return term_format(tr("PCM %u-bit%s"), unsigned{payload.bits_per_sample}, channels);
    case WAV_TAG_FLOAT:
        // TRANSLATORS: a WAV format: its bits per sample, then " stereo", " multichannel" or nothing.
        return term_format(tr("float %u-bit%s"), unsigned{payload.bits_per_sample}, channels);
    case WAV_TAG_ALAW:
        return std::string("A-law") + channels;
    case WAV_TAG_MULAW:
        return std::string("mu-law") + channels;
    case WAV_TAG_EXTENSIBLE:
        return std::string("EXTENSIBLE") + channels;
    default:
        // TRANSLATORS: a WAV format known only by the number in its header's format tag.
        return term_format(tr("WAV tag %u%s"), unsigned{payload.format_tag}, channels);
    }
}

}  // namespace

std::string open_problem(const char* file_name)
{
    namespace fs = std::filesystem;
    if (file_name[0] == '\0')
        return tr("the entry names no file");
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(file_name), error);
    if (error == std::errc::no_such_file_or_directory)
        return tr("no such file in the folder the console runs in");
    if (error)
        // TRANSLATORS: %s is the system's reason.
        return term_format(tr("it cannot be opened: %s"), error.message().c_str());
    if (fs::is_directory(status))
        return tr("it is a folder");
    if (fs::is_fifo(status))
        return tr("it is a FIFO (named pipe), not a regular file");
    if (fs::is_socket(status))
        return tr("it is a socket, not a regular file");
    if (fs::is_character_file(status) || fs::is_block_file(status))
        return tr("it is a device, not a regular file");
    return tr("it cannot be read");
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
    // TRANSLATORS: %s is a command.
    const std::string convert = convert_fix(tr("convert it: %s"), file_name, list_number);
    if (payload.result == UPLOAD_OPEN_FAILED) {
        std::string fix = tr("check the name: it is taken verbatim, spaces included, and looked up "
                             "in the folder the console runs in");
        std::error_code error;
        (void)std::filesystem::status(std::filesystem::path(path), error);
        check.missing = file_name[0] != '\0' && error == std::errc::no_such_file_or_directory;
        check.fixes.push_back({open_problem(path), fix});
        return;
    }
    const std::string kind_of_wav = wav_kind(payload);
    switch (payload.refusal) {
    case Refusal::UNKNOWN_CHUNK:
        // TRANSLATORS: %s is a chunk's four-character name; "fmt ", "fact" and "data" are names too.
        check.fixes.push_back({term_format(tr("a \"%s\" chunk stands before the audio; the console takes only "
                                              "\"fmt \", \"fact\" and \"data\""),
                                           payload.unknown_chunk),
                               // TRANSLATORS: %s is a command.
                               convert_fix(tr("make a clean copy: %s"), file_name, list_number)});
        return;
    case Refusal::INVALID_FORMAT: {
        const AudioKind kind = recognised_audio(path);
        if (is_empty_file(path)) {
            check.fixes.push_back(
                {tr("the file is empty (0 bytes)"), tr("copy it again from its source, or record it again")});
        } else if (needs_ffmpeg(kind)) {
            // convert reads none of these: ffmpeg makes a FLAC copy it reads.
            std::string flac;
            // TRANSLATORS: %s is a command, or the advice to rename the file first.
            std::string fix = term_format(tr("make a FLAC copy with ffmpeg first, then convert that: %s"),
                                          ffmpeg_first_command(file_name, flac).c_str());
            if (!flac.empty())
                fix = entry_after_convert(fix, flac.c_str(), list_number);
            // TRANSLATORS: %s is a kind of recording, such as "an MP3 file".
            check.fixes.push_back({term_format(tr("it is %s, which neither the console nor mensagens-prep reads"),
                                               audio_kind_name(kind)),
                                   fix});
        } else if (kind != AudioKind::NONE) {
            // TRANSLATORS: %s is a kind of recording, such as "a FLAC file".
            check.fixes.push_back(
                {term_format(tr("it is %s, not a WAV file the console takes"), audio_kind_name(kind)), convert});
        } else if (payload.has_format) {
            // TRANSLATORS: %s is a WAV format, such as "PCM 8-bit" or "float 32-bit stereo".
            check.fixes.push_back(
                {term_format(tr("the console takes PCM 16-bit, A-law or mu-law WAV only; this is %s"),
                             kind_of_wav.c_str()),
                 convert});
        } else {
            check.fixes.push_back({tr("it is no WAV file the console takes"), convert});
        }
        return;
    }
    case Refusal::NOT_MONO:
        // TRANSLATORS: %s is a WAV format, such as "PCM 16-bit stereo".
        check.fixes.push_back({term_format(tr("the board plays mono only; this is %s"), kind_of_wav.c_str()), convert});
        return;
    case Refusal::NOT_16_BITS:
        // TRANSLATORS: %s is a WAV format, such as "PCM 8-bit".
        check.fixes.push_back({term_format(tr("linear PCM must be 16-bit; this is %s"), kind_of_wav.c_str()), convert});
        return;
    case Refusal::SIZE_ERROR:
        check.fixes.push_back(
            {tr("the data chunk claims more bytes than the file holds: the file is cut short"),
             // TRANSLATORS: %s is a command.
             convert_fix(tr("copy it again from its source, or convert it: %s"), file_name, list_number)});
        return;
    case Refusal::NO_MEMORY:
        check.fixes.push_back({tr("the payload is too large to hold in memory"),
                               // TRANSLATORS: %s is a command.
                               convert_fix(tr("shorten it, or convert it: %s"), file_name, list_number)});
        return;
    case Refusal::NONE:
    case Refusal::CANNOT_OPEN:
    case Refusal::INCOMPLETE:
    case Refusal::SHORT_FORMAT:
        break;
    }
    // TRANSLATORS: %s is the console's own line for the refusal, in its own language.
    check.fixes.push_back({term_format(tr("the file is damaged (%s)"), check.refusal.c_str()), convert});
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
        // TRANSLATORS: %s is the name as the console opens it, quoted.
        const char* problem = is_blank(file_name[0])
                                  ? (is_blank(file_name[length - 1]) ? tr("the name begins and ends with a space: "
                                                                          "the console opens %s")
                                                                     : tr("the name begins with a space: the console "
                                                                          "opens %s"))
                                  : tr("the name ends with a space: the console opens %s");
        check.warnings.push_back({term_format(problem, quoted(file_name).c_str()),
                                  tr("remove the spaces around the name (after the colon, at the line's end)")});
    }
    if (is_gsm_name(file_name) && !ends_with(file_name, ".gsm") && !ends_with(file_name, ".GSM")) {
        const char* problem =
            holds_wave(path) ? tr("the name holds \".gsm\" before its end, so the console sends the file as raw GSM "
                                  "frames; it is a WAV file and would play as noise")
                             : tr("the name holds \".gsm\" before its end, so the console sends the file as raw GSM "
                                  "frames");
        check.warnings.push_back({problem, tr("rename it so that \".gsm\" is only ever the extension of a GSM file")});
    } else if (is_gsm_name(file_name) && holds_wave(path)) {
        check.warnings.push_back({tr("a WAV file with a GSM name: the console sends it as raw GSM frames, noise"),
                                  tr("rename it to end in .wav")});
    } else if (!is_gsm_name(file_name) && ends_with_any_case(file_name, ".gsm")) {
        check.warnings.push_back({tr("only \".gsm\" and \".GSM\" make a GSM name: the console reads this one as a WAV"),
                                  tr("write the extension as .gsm")});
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
            check.warnings.push_back({tr("the file is empty (0 bytes): the console stores it as a message of 20 ms "
                                         "of silence"),
                                      tr("copy it again from its source, or record it again")});
        return;
    }
    check.format = payload.format_tag == WAV_TAG_PCM ? "PCM16>A-law" : wav_kind(payload);
    check.seconds = static_cast<double>(payload.n) / BOARD_SAMPLE_RATE;
    if (payload.n == 0)
        check.warnings.push_back({tr("it holds no audio (its data chunk is empty): the console stores an empty message"),
                                  tr("copy it again from its source, or record it again")});
    const std::uint32_t rate = payload.sample_rate;
    if (rate != BOARD_SAMPLE_RATE) {
        std::string problem;
        if (rate == 0) {
            problem = tr("its header gives 0 Hz as the sample rate; the board plays 8000 Hz");
        } else {
            const double recorded = check.seconds * BOARD_SAMPLE_RATE / rate;
            bool slower = false;
            const double factor = playback_factor(rate, slower);
            // TRANSLATORS: the rate, how many times slower, then two lengths ("2.76 s", "1 min 05 s"):
            // what was recorded sounds as long as the second on the board.
            const char* format = slower ? tr("recorded at %u Hz: the board plays 8000 Hz, %.2f times slower "
                                             "(%s sounds as %s)")
                                        : tr("recorded at %u Hz: the board plays 8000 Hz, %.2f times faster "
                                             "(%s sounds as %s)");
            problem = term_format(format, unsigned{rate}, factor, format_seconds(recorded).c_str(),
                                  format_seconds(check.seconds).c_str());
        }
        // A rate or a length that convert refuses is a damaged header, not
        // something a convert mends.
        const double recorded_minutes = rate == 0 ? 0 : check.seconds * BOARD_SAMPLE_RATE / rate / 60;
        if (rate < MIN_RECORDING_RATE)
            check.warnings.push_back({problem, term_format(tr("its header is damaged (no recording is made under %d "
                                                              "Hz): make the file again from its source"),
                                                           MIN_RECORDING_RATE)});
        else if (recorded_minutes > DEFAULT_MAX_MINUTES)
            check.warnings.push_back({problem, term_format(tr("shorten it to a message of at most %d minutes, then "
                                                              "make an 8000 Hz copy with mensagens-prep convert"),
                                                           DEFAULT_MAX_MINUTES)});
        else
            // TRANSLATORS: %s is a command.
            check.warnings.push_back({problem, convert_fix(tr("make an 8000 Hz copy: %s"), file_name, list_number)});
    }
}

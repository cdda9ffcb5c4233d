/*
 * Checks a message file the way the console reads it and turns the outcome into a format name, a
 * playing time, an upload time, warnings and fixes. check_message_file runs read_message_file with
 * keep_last as its report, so that the console's last line is kept, and then note_name adds
 * warnings about the name. On a refusal, note_refusal matches that line against the refusals it
 * knows and, for a file of another kind, reads its first bytes to suggest a convert or ffmpeg
 * command. On success the payload size gives the time on the line, and an empty data chunk or a
 * sample rate other than the board's adds a warning.
 */
#include "prep/message_check.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

#include "prep/message_names.h"
#include "prep/recording_limits.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

namespace {

// The upload moves 16-byte blocks, each taking about 2 ms with its echo.
constexpr double SECONDS_PER_BLOCK = 0.002;
// Payload bytes go up in whole blocks: 1002 bytes make 63 blocks, about 0.126 s on the line.
constexpr std::int64_t BLOCK_SIZE = 16;
// A GSM record is one 20 ms frame of 160 samples.
constexpr std::int64_t GSM_RECORD_SIZE = 34;
constexpr double SECONDS_PER_GSM_RECORD = 160.0 / BOARD_SAMPLE_RATE;

const char CONVERT[] = "mensagens-prep convert";


// Wraps name in double quotes, writes carriage return and tab as escapes and puts a backslash
// before a quote or a backslash, so that blanks at either end show: " a.wav" comes out as "\"
// a.wav\"". Other characters, newlines included, pass unchanged.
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

const char CONVERTED_FOLDER[] = "convertidas";

// The fixed words and the name go to suggested_command as separate pieces, so the name is handled
// apart from the command around it.
std::string convert_command(const char* name)
{
    return suggested_command(std::string(CONVERT) + " ", name, std::string(" -o ") + CONVERTED_FOLDER);
}

// Where convert puts the message made from name: its folder, then the name
// less a leading message number ("05-comlist.wav": convertidas/comlist.wav).
std::string converted_name(const char* name)
{
    // Only the stem is used. When split_recording_name leaves the stem empty, the file becomes
    // convertidas/message.wav.
    int number = -1;
    std::string stem;
    split_recording_name(name, number, stem);
    return std::string(CONVERTED_FOLDER) + "/" + (stem.empty() ? std::string("message") : stem) + ".wav";
}

// The fix that converts name, and then points the entry at what convert
// wrote: a list that still names the old file loads it as before.
std::string convert_fix(const char* lead, const char* name, int list_number)
{
    // A negative list_number gives no entry to change, so the fix asks for the converted file to
    // be loaded instead. For example, 5 and "05-comlist.wav" end with ", then change the entry to
    // 5:convertidas/comlist.wav".
    std::string fix = std::string(lead) + convert_command(name);
    if (list_number >= 0)
        fix += term_format(", then change the entry to %d:%s", list_number, printable(converted_name(name)).c_str());
    else
        fix += ", and load " + printable(converted_name(name));
    return fix;
}

// Keeps the last line a reader reports: the refusal, when it refuses.
void keep_last(void* context, const char* text)
{
    // context is the std::string that check_message_file puts in report.context. Each call
    // overwrites it, so only the last line is kept.
    auto& last = *static_cast<std::string*>(context);
    last = text;
}

// What the first bytes of a refused file say it is, or an empty text.
std::string recognised_kind(const char* file_name)
{
    // A file that cannot be opened gives an empty text, which note_refusal treats as a kind it
    // does not recognise.
    std::FILE* file = open_regular_file(file_name, "rb");
    if (file == nullptr)
        return {};
    // Twelve bytes reach the deepest test, "AIFF" or "WAVE" at bytes 8 to 11. In a shorter file,
    // got is smaller, and starts() rejects any magic that runs past it.
    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    (void)std::fclose(file);
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return got >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    // An MP3 starts with an ID3 tag or with a frame sync: 0xFF followed by a byte whose top three
    // bits are set.
    if (starts("ID3") || (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0))
        return "an MP3 file";
    if (starts("fLaC"))
        return "a FLAC file";
    if (starts("OggS"))
        return "an Ogg (Vorbis or Opus) file";
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        return "an AIFF file";
    // An MP4 box starts with a 4-byte size, so "ftyp" is looked for at offset 4.
    if (starts("ftyp", 4))
        return "an MP4/M4A file";
    if (starts("#!AMR"))
        return "an AMR file";
    // All 12 bytes are needed, so a truncated RIFF is not named. A RIFF file that does say WAVE
    // falls through to the empty text.
    if (got == sizeof head && starts("RIFF") && !starts("WAVE", 8))
        return "a RIFF file that is no WAVE";
    return {};
}

// Names the encoding from its format tag and sample width, with a suffix for the channel count.
// Tag 1 with 8 bits and 2 channels gives "PCM 8-bit stereo", and tag 6 mono gives "A-law". Any
// count other than 1 or 2, zero included, reads as multichannel.
std::string wav_kind(const MessagePayload& payload)
{
    if (!payload.has_format)
        return "WAV";
    const char* channels = payload.channels == 1 ? "" : payload.channels == 2 ? " stereo" : " multichannel";
    switch (payload.format_tag) {
    case 1:
        return term_format("PCM %u-bit%s", unsigned{payload.bits_per_sample}, channels);
    case 3:
        return term_format("float %u-bit%s", unsigned{payload.bits_per_sample}, channels);
    case 6:
        return std::string("A-law") + channels;
    case 7:
        return std::string("mu-law") + channels;
    case 0xFFFE:
        return std::string("EXTENSIBLE") + channels;
    default:
        return term_format("WAV tag %u%s", unsigned{payload.format_tag}, channels);
    }
}

}  // namespace

// Uses std::filesystem::status with an error_code, so nothing throws. file_name must not be null,
// because its first character is read. A regular file that still failed to open gets the general
// "it cannot be read".
std::string open_problem(const char* file_name)
{
    namespace fs = std::filesystem;
    if (file_name[0] == '\0')
        return "the entry names no file";
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(file_name), error);
    // Any other error, such as a folder on the way that may not be searched, is reported with the
    // system's message.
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
    // fstat works on the descriptor of the stream just opened, so the size is that of the file
    // that was opened. A file that fails to open counts as not empty.
    std::FILE* file = open_regular_file(name, "rb");
    if (file == nullptr)
        return false;
    struct stat info {};
    const bool empty = fstat(fileno(file), &info) == 0 && info.st_size == 0;
    (void)std::fclose(file);
    return empty;
}

// Adds one fix, chosen by matching check.refusal word for word against the console's lines, so it
// must run after check.refusal is set. An unmatched line is reported as damage, with the line
// itself in parentheses.
void note_refusal(const char* file_name, const MessagePayload& payload, int list_number, MessageCheck& check)
{
    const std::string& line = check.refusal;
    // Built once up front, because most branches below offer the same convert command.
    const std::string convert = convert_fix("convert it: ", file_name, list_number);
    if (payload.result == UPLOAD_OPEN_FAILED) {
        std::string fix = "check the name: it is taken verbatim, spaces included, and looked up "
                          "in the folder the console runs in";
        struct stat info {};
        // missing is set only when stat fails with ENOENT. A name that exists but cannot be
        // opened, and an empty name, are never counted as missing.
        check.missing = file_name[0] != '\0' && stat(file_name, &info) != 0 && errno == ENOENT;
        check.fixes.push_back({open_problem(file_name), fix});
        return;
    }
    if (line == "Chunk desconhecido") {
        check.fixes.push_back({term_format("a \"%s\" chunk stands before the audio; the console takes only "
                                             "\"fmt \", \"fact\" and \"data\"",
                                             payload.unknown_chunk),
                               convert_fix("make a clean copy: ", file_name, list_number)});
        return;
    }
    if (line == "Formato invalido") {
        const std::string kind = recognised_kind(file_name);
        if (is_empty_file(file_name)) {
            check.fixes.push_back({"the file is empty (0 bytes)", "copy it again from its source, or record it again"});
        } else if (kind == "an MP4/M4A file" || kind == "an AMR file") {
            // convert reads neither: ffmpeg makes a FLAC copy it reads.
            std::string flac = file_name;
            // The extension is dropped only when the last dot comes after the last slash. "a.m4a"
            // becomes "a.flac", and "dir.v2/msg" becomes "dir.v2/msg.flac" and keeps its folder.
            const std::size_t dot = flac.rfind('.');
            if (dot != std::string::npos && flac.find('/', dot) == std::string::npos)
                flac.erase(dot);
            flac += ".flac";
            // When shell_word gives no word for either name, the fix falls back to a general
            // ffmpeg command with NEWNAME.flac.
            const std::optional<std::string> source_word = shell_word(file_name, command_shell());
            const std::optional<std::string> flac_word = shell_word(flac, command_shell());
            check.fixes.push_back({"it is " + kind + ", which neither the console nor mensagens-prep reads",
                                   "make a FLAC copy with ffmpeg first, then convert that: " +
                                       (source_word && flac_word
                                            ? "ffmpeg -i " + *source_word + " " + *flac_word + " && " +
                                                  convert_fix("", flac.c_str(), list_number)
                                            : suggested_command("ffmpeg -i ", file_name, " NEWNAME.flac"))});
        } else if (!kind.empty()) {
            check.fixes.push_back({"it is " + kind + ", not a WAV file the console takes", convert});
        } else if (payload.has_format) {
            check.fixes.push_back({"the console takes PCM 16-bit, A-law or mu-law WAV only; this is " +
                                       wav_kind(payload),
                                   convert});
        } else {
            check.fixes.push_back({"it is no WAV file the console takes", convert});
        }
        return;
    }
    if (line == "Nao eh mono") {
        check.fixes.push_back({"the board plays mono only; this is " + wav_kind(payload), convert});
        return;
    }
    if (line == "Nao eh 16 bits") {
        check.fixes.push_back({"linear PCM must be 16-bit; this is " + wav_kind(payload), convert});
        return;
    }
    if (line == "Tamanho com erro") {
        check.fixes.push_back({"the data chunk claims more bytes than the file holds: the file is cut short",
                               "copy it again from its source, or " + convert});
        return;
    }
    // Both spellings of the allocation refusal are matched.
    if (line == "Nao conseguiu alocar" || line == "Nao consegui alocar") {
        check.fixes.push_back({"the payload is too large to hold in memory", "shorten it, or " + convert});
        return;
    }
    check.fixes.push_back({"the file is damaged (" + line + ")", convert});
}

// A case-sensitive test of the end of text; an empty tail always matches.
bool ends_with(const char* text, const char* tail)
{
    const std::size_t length = std::strlen(text);
    const std::size_t tail_length = std::strlen(tail);
    return length >= tail_length && std::strcmp(text + length - tail_length, tail) == 0;
}

// Only A to Z are folded to lower case, so tail must be given in lower case.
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
    // Only "WAVE" at offset 8 is checked, not the "RIFF" in front of it.
    return got == sizeof head && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The three GSM warnings exclude one another. The first covers a GSM name that does not end
// exactly in ".gsm" or ".GSM", such as "x.gsm.wav". The second covers a GSM name holding a WAV
// file. The third covers a non-GSM name ending in another case, such as ".Gsm".
void note_name(const char* file_name, MessageCheck& check)
{
    const std::size_t length = std::strlen(file_name);
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    // Only spaces and tabs count as blank, and only at the first and last character.
    if (length > 0 && (is_blank(file_name[0]) || is_blank(file_name[length - 1]))) {
        const char* where = is_blank(file_name[0]) ? (is_blank(file_name[length - 1]) ? "begins and ends" : "begins")
                                                   : "ends";
        check.warnings.push_back({term_format("the name %s with a space: the console opens %s", where,
                                                quoted(file_name).c_str()),
                                  "remove the spaces around the name (after the colon, at the line's end)"});
    }
    if (is_gsm_name(file_name) && !ends_with(file_name, ".gsm") && !ends_with(file_name, ".GSM")) {
        std::string problem = "the name holds \".gsm\" before its end, so the console sends the file as raw GSM frames";
        if (holds_wave(file_name))
            problem += "; it is a WAV file and would play as noise";
        check.warnings.push_back({problem, "rename it so that \".gsm\" is only ever the extension of a GSM file"});
    } else if (is_gsm_name(file_name) && holds_wave(file_name)) {
        check.warnings.push_back({"a WAV file with a GSM name: the console sends it as raw GSM frames, noise",
                                  "rename it to end in .wav"});
    } else if (!is_gsm_name(file_name) && ends_with_any_case(file_name, ".gsm")) {
        check.warnings.push_back({"only \".gsm\" and \".GSM\" make a GSM name: the console reads this one as a WAV",
                                  "write the extension as .gsm"});
    }
}

}  // namespace

// 3.456 gives "3.46 s", 42.34 gives "42.3 s", 125.6 rounds to 126 and gives "2 min 06 s", and 3725
// gives "1 h 02 min".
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

void check_message_file(const char* file_name, MessageCheck& check, int list_number)
{
    // The reset clears warnings and fixes left from an earlier check held in the same object.
    check = MessageCheck{};
    MessagePayload payload;
    std::string last;
    MessageReport report;
    report.write = keep_last;
    report.context = &last;
    check.result = read_message_file(file_name, payload, report);
    // Runs before the result is looked at, so name warnings appear on refused files too.
    note_name(file_name, check);
    if (check.result != UPLOAD_OK) {
        // The console's line without the line break in front.
        check.refusal = !last.empty() && last[0] == '\n' ? last.substr(1) : last;
        check.format = payload.kind == FileKind::GSM ? "GSM" : payload.has_format ? wav_kind(payload) : "";
        note_refusal(file_name, payload, list_number, check);
        return;
    }

    // An odd payload is counted with its pad byte: n = 1001 counts as 1002 bytes.
    check.payload_bytes = std::int64_t{payload.n} + (payload.n & 1);
    const std::int64_t blocks = (check.payload_bytes + BLOCK_SIZE - 1) / BLOCK_SIZE;
    check.line_seconds = static_cast<double>(blocks) * SECONDS_PER_BLOCK;
    if (payload.kind == FileKind::GSM) {
        check.format = "GSM";
        // For example, 3400 bytes are 100 records, which is 2 s.
        const std::int64_t records = payload.n / GSM_RECORD_SIZE;  // n is whole records
        check.seconds = static_cast<double>(records) * SECONDS_PER_GSM_RECORD;
        // The console sends an empty file as one silent frame.
        if (is_empty_file(file_name))
            check.warnings.push_back({"the file is empty (0 bytes): the console stores it as a message of 20 ms "
                                      "of silence",
                                      "copy it again from its source, or record it again"});
        return;
    }
    check.format = payload.format_tag == 1 ? "PCM16>A-law" : wav_kind(payload);
    // The time is the one the board plays at its own rate, whatever the header's rate. For
    // example, n = 16000 gives 2 s.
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
            // This is the time as recorded. A file at 16000 Hz that plays 2 s on the board was 1 s
            // long, so the warning reads "2.00 times slower (1.00 s sounds as 2.00 s)".
            const double recorded = check.seconds * BOARD_SAMPLE_RATE / rate;
            const bool slower = rate > BOARD_SAMPLE_RATE;
            problem = term_format("recorded at %u Hz: the board plays 8000 Hz, %.2f times %s (%s sounds as %s)",
                                    unsigned{rate}, slower ? double(rate) / BOARD_SAMPLE_RATE
                                                           : double(BOARD_SAMPLE_RATE) / rate,
                                    slower ? "slower" : "faster", format_seconds(recorded).c_str(),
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

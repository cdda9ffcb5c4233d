#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

namespace {

// One line for the operator: what is wrong with a message file, and the
// command that mends it.
void hint(const char* file_name, const char* problem)
{
    term_note("\nmensagens: \"%s\" %s; fix: %s", printable(file_name).c_str(), problem,
              suggested_command("mensagens-prep convert ", file_name, " -o convertidas").c_str());
}

// A recording in a format the board does not take, known by its first bytes.
struct AudioKind {
    const char* name;
    bool needs_ffmpeg;  // mensagens-prep convert does not read it
};

std::optional<AudioKind> recognised_audio(const char* file_name)
{
    std::FILE* file = open_regular_file(file_name, "rb");
    if (file == nullptr)
        return std::nullopt;
    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    (void)std::fclose(file);
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return got >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    // An MPEG audio frame begins with 11 set bits; its layer bits are never
    // 00, which is how an AAC (ADTS) frame shows.
    const bool frame_sync = got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    if (starts("ID3") || (frame_sync && (head[1] & 0x06) != 0))
        return AudioKind{"an MP3 file", false};
    if (frame_sync)
        return AudioKind{"an AAC file", true};
    if (starts("fLaC"))
        return AudioKind{"a FLAC file", false};
    if (starts("OggS"))
        return AudioKind{"an Ogg file", false};
    if (starts("ftyp", 4))
        return AudioKind{"an M4A (MP4) file", true};
    if (starts("#!AMR"))
        return AudioKind{"an AMR file", true};
    return std::nullopt;
}

// The command for a recording ffmpeg has to decode first: to FLAC beside it,
// then converted.
std::string ffmpeg_first(const char* file_name)
{
    std::string flac = file_name;
    const std::size_t folder = flac.find_last_of("/\\");
    const std::size_t dot = flac.rfind('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder))
        flac.erase(dot);
    flac += ".flac";
    const std::optional<std::string> flac_word = shell_word(flac, command_shell());
    if (!flac_word)
        return suggested_command("ffmpeg -i ", file_name, " NEWNAME.flac");
    return suggested_command("ffmpeg -i ", file_name,
                             " " + *flac_word + " && mensagens-prep convert " + *flac_word + " -o convertidas");
}

void hint_audio_format(const char* file_name)
{
    const std::optional<AudioKind> kind = recognised_audio(file_name);
    if (!kind)
        return;
    if (!kind->needs_ffmpeg) {
        std::string problem = std::string("is ") + kind->name + ", not a WAV the board plays";
        hint(file_name, problem.c_str());
        return;
    }
    term_note("\nmensagens: \"%s\" is %s, not a WAV the board plays; fix: %s", printable(file_name).c_str(),
              kind->name, ffmpeg_first(file_name).c_str());
}

// How much slower or faster the board plays a recording made at another rate.
void hint_sample_rate(const char* file_name, std::uint32_t rate)
{
    char problem[160];
    if (rate == 0) {
        (void)std::snprintf(problem, sizeof problem, "says 0 Hz, the board plays %u Hz",
                            unsigned{BOARD_SAMPLE_RATE});
    } else {
        const bool slower = rate > BOARD_SAMPLE_RATE;
        const double factor = slower ? double(rate) / BOARD_SAMPLE_RATE : double(BOARD_SAMPLE_RATE) / rate;
        (void)std::snprintf(problem, sizeof problem, "is %u Hz: the board plays it %.2f times %s (%u Hz)",
                            unsigned{rate}, factor, slower ? "slower" : "faster", unsigned{BOARD_SAMPLE_RATE});
    }
    hint(file_name, problem);
}

// A message that was not read, as the load's report hears of it.
int report_unread(const MessageReport& report, int number, const char* file_name, int result)
{
    if (report.message != nullptr) {
        MessageResult message;
        message.number = number;
        message.file_name = file_name;
        message.result = result;
        report.message(report.context, message);
    }
    return result;
}

}  // namespace

int upload_gsm_file(BoardLink& link, const char* file_name, int number, const MessageReport& report)
{
    MessagePayload payload;
    const int read = read_gsm_file(file_name, payload, report);
    if (read != UPLOAD_OK)
        return report_unread(report, number, file_name, read);
    return send_payload(link, payload, number, file_name, report);
}

int upload_wav_file(BoardLink& link, const char* file_name, int number, const MessageReport& report)
{
    MessagePayload payload;
    const int read = read_wav_file(file_name, payload, report);
    if (read == UPLOAD_REFUSED && payload.unknown_chunk[0] != '\0') {
        char problem[64];
        (void)std::snprintf(problem, sizeof problem, "has a \"%s\" chunk the loader does not take",
                            payload.unknown_chunk);
        hint(file_name, problem);
    } else if (read == UPLOAD_REFUSED && !payload.has_format) {
        hint_audio_format(file_name);
    }
    if (read != UPLOAD_OK)
        return report_unread(report, number, file_name, read);
    if (payload.sample_rate != BOARD_SAMPLE_RATE)
        hint_sample_rate(file_name, payload.sample_rate);
    return send_payload(link, payload, number, file_name, report);
}

int upload_message_file(BoardLink& link, const char* file_name, int number, const MessageReport& report)
{
    if (is_gsm_name(file_name))
        return upload_gsm_file(link, file_name, number, report);
    return upload_wav_file(link, file_name, number, report);
}

int send_payload(BoardLink& link, const MessagePayload& payload, int number, const char* file_name,
                 const MessageReport& report)
{
    MessageResult message;
    message.number = number;
    message.file_name = file_name;
    message.payload = payload.bytes.get();
    message.bytes = payload.n;
    message.result = send_message(link, payload.kind, number, payload.board_format, payload.bytes.get(), payload.n,
                                  file_name, payload.label, report, &message);
    if (report.message != nullptr)
        report.message(report.context, message);
    return message.result;
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "upload/message_advice.h"
#include "upload/upload.h"

namespace {

// One line for the operator: what is wrong with a message file, and the
// command that mends it.
void hint(const char* file_name, const char* problem, const std::string& fix)
{
    term_note("\nmensagens: \"%s\" %s; fix: %s", printable(file_name).c_str(), problem, fix.c_str());
}

void hint(const char* file_name, const char* problem)
{
    hint(file_name, problem, convert_command(file_name));
}

void hint_audio_format(const char* file_name)
{
    const AudioKind kind = recognised_audio(file_name);
    if (kind == AudioKind::NONE)
        return;
    const std::string problem = std::string("is ") + audio_kind_name(kind) + ", not a WAV the board plays";
    std::string flac;
    hint(file_name, problem.c_str(), needs_ffmpeg(kind) ? ffmpeg_first_command(file_name, flac)
                                                        : convert_command(file_name));
}

// How much slower or faster the board plays a recording made at another rate.
void hint_sample_rate(const char* file_name, std::uint32_t rate)
{
    char problem[160];
    if (rate == 0) {
        (void)std::snprintf(problem, sizeof problem, "says 0 Hz, the board plays %u Hz",
                            unsigned{BOARD_SAMPLE_RATE});
    } else {
        bool slower = false;
        const double factor = playback_factor(rate, slower);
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
    if (payload.refusal == Refusal::UNKNOWN_CHUNK) {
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

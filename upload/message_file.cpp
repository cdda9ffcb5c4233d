/*
 * Uploads one message file to the board. It reads the file as GSM or WAV by its name, sends the
 * payload, and tells the report's message callback the outcome even when reading failed. WAV reads
 * also print notes for the operator through term_note: an unknown chunk, a recognised non-WAV
 * recording, or a sample rate other than the board's, each with a command that mends it. The notes
 * are only advice; the result codes come from the readers and send_message.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/message_advice.h"
#include "upload/upload.h"

namespace {

// One note for the operator, beside the console's output: what is wrong with
// a message file, and the command that mends it.
void hint(const std::string& text)
{
    term_note("\nmensagens: %s", text.c_str());
}

void hint_audio_format(const char* file_name)
{
    const AudioKind kind = recognised_audio(file_name);
    if (kind == AudioKind::NONE)
        return;
    std::string flac;
    // Formats that convert cannot decode get the two-step ffmpeg command. flac receives the copy's
    // name but is not used further here.
    const std::string fix =
        needs_ffmpeg(kind) ? ffmpeg_first_command(file_name, flac) : convert_command(file_name);
    // TRANSLATORS: the second %s is the kind of recording, such as "an MP3
    // file"; the last, a command.
    hint(term_format(tr("\"%s\" is %s, not a WAV the board plays; fix: %s"), printable(file_name).c_str(),
                     audio_kind_name(kind), fix.c_str()));
}

// How much slower or faster the board plays a recording made at another rate.
void hint_sample_rate(const char* file_name, std::uint32_t rate)
{
    const std::string name = printable(file_name);
    const std::string fix = convert_command(file_name);
    // A zero rate gets its own note, since playback_factor would divide by it.
    if (rate == 0) {
        hint(term_format(tr("\"%s\" says 0 Hz, the board plays %u Hz; fix: %s"), name.c_str(),
                         unsigned{BOARD_SAMPLE_RATE}, fix.c_str()));
        return;
    }
    bool slower = false;
    const double factor = playback_factor(rate, slower);
    if (slower)
        hint(term_format(tr("\"%s\" is %u Hz: the board plays it %.2f times slower (%u Hz); fix: %s"), name.c_str(),
                         unsigned{rate}, factor, unsigned{BOARD_SAMPLE_RATE}, fix.c_str()));
    else
        hint(term_format(tr("\"%s\" is %u Hz: the board plays it %.2f times faster (%u Hz); fix: %s"), name.c_str(),
                         unsigned{rate}, factor, unsigned{BOARD_SAMPLE_RATE}, fix.c_str()));
}

// A message that was not read, as the load's report hears of it.
int report_unread(const MessageReport& report, int number, const char* file_name, int result)
{
    // Without a message callback the result is still returned; only the report is skipped.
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
    // On failure the reader has already written its refusal line where it applies; here only the
    // message callback is told.
    const int read = read_gsm_file(file_name, payload, report);
    if (read != UPLOAD_OK)
        return report_unread(report, number, file_name, read);
    return send_payload(link, payload, number, file_name, report);
}

int upload_wav_file(BoardLink& link, const char* file_name, int number, const MessageReport& report)
{
    MessagePayload payload;
    const int read = read_wav_file(file_name, payload, report);
    // An unknown chunk gets its note whatever the result. The format sniff runs only on a refusal
    // with no format chunk, since then the file may not be a WAV at all.
    if (payload.refusal == Refusal::UNKNOWN_CHUNK) {
        hint(term_format(tr("\"%s\" has a \"%s\" chunk the loader does not take; fix: %s"),
                         printable(file_name).c_str(), payload.unknown_chunk,
                         convert_command(file_name).c_str()));
    } else if (read == UPLOAD_REFUSED && !payload.has_format) {
        hint_audio_format(file_name);
    }
    if (read != UPLOAD_OK)
        return report_unread(report, number, file_name, read);
    // A rate mismatch does not stop the upload: the note is given and the payload is still sent.
    if (payload.sample_rate != BOARD_SAMPLE_RATE)
        hint_sample_rate(file_name, payload.sample_rate);
    return send_payload(link, payload, number, file_name, report);
}

int upload_message_file(BoardLink& link, const char* file_name, int number, const MessageReport& report)
{
    // The choice rests on the name alone, through is_gsm_name.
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
    // The record being built is passed on to send_message, and the callback then receives it
    // carrying the send's result.
    message.result = send_message(link, payload.kind, number, payload.board_format, payload.bytes.get(), payload.n,
                                  file_name, payload.label, report, &message);
    if (report.message != nullptr)
        report.message(report.context, message);
    return message.result;
}

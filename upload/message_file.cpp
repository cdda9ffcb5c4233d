#include <cstring>

#include "terminal/terminal.h"
#include "upload/upload.h"

namespace {

// The line that says how much slower or faster the board plays a recording
// made at another rate, and how to mend it.
void hint_sample_rate(const char* file_name, std::uint32_t rate)
{
    if (rate == 0) {
        term_note("\nmensagens: \"%s\" says 0 Hz; the board plays it at %u Hz. "
                  "Make a proper copy with: mensagens-prep convert \"%s\" -o convertidas",
                  file_name, unsigned{BOARD_SAMPLE_RATE}, file_name);
        return;
    }
    const double factor = rate > BOARD_SAMPLE_RATE ? double(rate) / BOARD_SAMPLE_RATE
                                                   : double(BOARD_SAMPLE_RATE) / rate;
    term_note("\nmensagens: \"%s\" is recorded at %u Hz; the board plays %u Hz, so it will sound "
              "%.2f times %s. Make an %u Hz copy with: mensagens-prep convert \"%s\" -o convertidas",
              file_name, unsigned{rate}, unsigned{BOARD_SAMPLE_RATE}, factor,
              rate > BOARD_SAMPLE_RATE ? "slower" : "faster", unsigned{BOARD_SAMPLE_RATE}, file_name);
}

}  // namespace

int upload_gsm_file(BoardLink& link, const char* file_name, int number)
{
    MessagePayload payload;
    const int read = read_gsm_file(file_name, payload);
    if (read != UPLOAD_OK)
        return read;
    return send_payload(link, payload, number, file_name);
}

int upload_wav_file(BoardLink& link, const char* file_name, int number)
{
    MessagePayload payload;
    const int read = read_wav_file(file_name, payload);
    if (read == UPLOAD_REFUSED && payload.unknown_chunk[0] != '\0')
        term_note("\nmensagens: \"%s\" holds a \"%s\" chunk before its audio, which the board's loader "
                  "does not take. Make a clean copy with: mensagens-prep convert \"%s\" -o convertidas",
                  file_name, payload.unknown_chunk, file_name);
    if (read != UPLOAD_OK)
        return read;
    if (payload.sample_rate != BOARD_SAMPLE_RATE)
        hint_sample_rate(file_name, payload.sample_rate);
    return send_payload(link, payload, number, file_name);
}

int upload_message_file(BoardLink& link, const char* file_name, int number)
{
    if (is_gsm_name(file_name))
        return upload_gsm_file(link, file_name, number);
    return upload_wav_file(link, file_name, number);
}

int send_payload(BoardLink& link, const MessagePayload& payload, int number, const char* file_name)
{
    return send_message(link, payload.kind, number, payload.board_format, payload.bytes.get(), payload.n,
                        file_name, payload.label);
}

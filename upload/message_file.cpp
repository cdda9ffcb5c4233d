#include <cstring>

#include "upload/upload.h"

bool is_gsm_name(const char* file_name)
{
    return std::strstr(file_name, ".gsm") != nullptr || std::strstr(file_name, ".GSM") != nullptr;
}

int read_message_file(const char* file_name, MessagePayload& payload, const MessageReport& report)
{
    if (is_gsm_name(file_name))
        return read_gsm_file(file_name, payload, report);
    return read_wav_file(file_name, payload, report);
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

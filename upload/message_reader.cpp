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

#include <cstring>

#include "upload/upload.h"

int upload_message_file(BoardLink& link, const char* file_name, int number)
{
    if (std::strstr(file_name, ".gsm") != nullptr || std::strstr(file_name, ".GSM") != nullptr)
        return upload_gsm_file(link, file_name, number);
    return upload_wav_file(link, file_name, number);
}

/*
 * Chooses a reader by file name, turns refusals into the operator's lines, and estimates how long
 * a payload takes on the line.
 */
#include <cstring>
#include <string>

#include "upload/upload.h"

bool is_gsm_name(const char* file_name)
{
    // Matches ".gsm" anywhere in the name, all lower or all upper case. So "a.gsm.wav" counts as
    // GSM, while "a.Gsm" does not.
    return std::strstr(file_name, ".gsm") != nullptr || std::strstr(file_name, ".GSM") != nullptr;
}

int read_message_file(const char* file_name, MessagePayload& payload, const MessageReport& report)
{
    if (is_gsm_name(file_name))
        return read_gsm_file(file_name, payload, report);
    return read_wav_file(file_name, payload, report);
}

std::string refusal_line(Refusal refusal, FileKind kind, const char* file_name)
{
    switch (refusal) {
    case Refusal::NONE:
        break;
    case Refusal::CANNOT_OPEN:
        return std::string("Nao consegui abrir arquivo \"") + file_name + "\"";
    case Refusal::INVALID_FORMAT:
        return "Formato invalido";
    case Refusal::UNKNOWN_CHUNK:
        return "Chunk desconhecido";
    case Refusal::INCOMPLETE:
        return "Arquivo incompleto";
    case Refusal::SHORT_FORMAT:
        return "Chunk de formato curto";
    case Refusal::NO_MEMORY:
        // NO_MEMORY is the only refusal whose wording depends on the file kind.
        return kind == FileKind::GSM ? "Nao consegui alocar" : "Nao conseguiu alocar";
    case Refusal::NOT_MONO:
        return "Nao eh mono";
    case Refusal::NOT_16_BITS:
        return "Nao eh 16 bits";
    case Refusal::SIZE_ERROR:
        return "Tamanho com erro";
    }
    return {};
}

double seconds_on_line(std::uint64_t payload)
{
    // Counts 16-byte blocks, rounded up, at 2 ms each. For example, 33 bytes give 3 blocks and
    // 0.006 s.
    const std::uint64_t blocks = (payload + 15) / 16;
    return static_cast<double>(blocks) * 0.002;
}

/*
 * Carries one payload to the board as a handshake followed by echoed blocks. Three start markers
 * go out, then the number byte and the format byte, and each of the two must come back unchanged.
 * The payload length, rounded up to even, then goes out big-endian, and the board's four-byte
 * answer caps how much is sent. The payload travels in 16-byte blocks and a final even tail, with
 * every byte read back and compared. MessageReport receives the console lines, a spinner, progress
 * after each echoed part and a chance to stop before each block.
 */
#include <cstdint>
#include <cstring>

#include "upload/message_report.h"
#include "upload/upload.h"

namespace {

constexpr std::uint32_t UPLOAD_TIMEOUT_MS = 1000;
constexpr std::uint8_t START_MARKER = 0x3E;
constexpr std::int64_t BLOCK_SIZE = 16;

const char USB_FAILURE_LINE[] = "\nFalha na comunicacao USB - verifique a instalacao";

// Full blocks and tail of a payload of n bytes; the tail takes the byte after
// an odd payload so that an even count travels. 64 bits so that n + 1 cannot
// overflow.
struct PayloadShape {
    std::int64_t blocks;
    std::int64_t tail;
};

PayloadShape shape_of(std::int64_t n)
{
    const std::int64_t rest = n % BLOCK_SIZE;
    // For n = 37 there are two blocks and a rest of 5, which becomes a tail of 6 that carries
    // payload[37]; for n = 32 the tail is 0.
    return PayloadShape{n / BLOCK_SIZE, rest + (rest & 1)};
}

// Index of the first byte where the echo differs from what was sent, or -1.
std::int64_t first_difference(const std::uint8_t* sent, const std::uint8_t* echo, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        if (sent[i] != echo[i])
            return i;
    return -1;
}

}  // namespace

int send_message(BoardLink& link, FileKind kind, int number, std::uint8_t format,
                 const std::uint8_t* payload, std::int32_t n, const char* file_name,
                 const char* label, const MessageReport& report, MessageResult* outcome)
{
    const bool wav = kind == FileKind::WAV;
    const auto number_byte = static_cast<std::uint8_t>(number);
    std::uint8_t command[4];
    // Filled with what the number echo can never be, so that an echo that does
    // not arrive is always a mismatch.
    std::uint8_t received[BLOCK_SIZE];
    std::memset(received, static_cast<std::uint8_t>(~number_byte), sizeof received);
    std::uint32_t count = 0;

    board_set_timeouts(link, UPLOAD_TIMEOUT_MS, UPLOAD_TIMEOUT_MS);
    board_purge_rx(link);

    // Three START_MARKER bytes open the transaction; no echo is read for them.
    std::memset(command, START_MARKER, 3);
    board_write(link, command, 3);

    command[0] = number_byte;
    board_write(link, command, 1);
    DriverStatus status = board_read(link, received, 1, &count);
    if (received[0] != number_byte) {
        if (wav)
            report_line(report, "\nErro escrevendo o numero da mensagem %d != %d ", received[0], number_byte);
        else
            report_line(report, "\nMensagem %d", received[0]);
        // The USB hint is added only with the WAV wording, and only when the read itself did not
        // report DRV_OK.
        if (wav && status != DRV_OK)
            report_line(report, "%s", USB_FAILURE_LINE);
        return UPLOAD_HEADER_FAILED;
    }

    command[0] = format;
    board_write(link, command, 1);
    status = board_read(link, received, 1, &count);
    if (received[0] != format) {
        if (wav)
            report_line(report, "\nErro recebendo formato da mensagem %d != %d", received[0], format);
        else
            report_line(report, "\nFormato %d", received[0]);
        if (wav && status != DRV_OK)
            report_line(report, "%s", USB_FAILURE_LINE);
        return UPLOAD_HEADER_FAILED;
    }

    std::int64_t length = n;
    // The length goes out as the payload rounded up to even, most significant byte first: n = 37
    // announces 38 as 00 00 00 26.
    const std::int64_t announced = length + (length & 1);
    const auto announced_bytes = static_cast<std::uint32_t>(announced);
    command[0] = static_cast<std::uint8_t>(announced_bytes >> 24);
    command[1] = static_cast<std::uint8_t>(announced_bytes >> 16);
    command[2] = static_cast<std::uint8_t>(announced_bytes >> 8);
    command[3] = static_cast<std::uint8_t>(announced_bytes);
    board_write(link, command, 4);

    // The answer's status and count do not matter: R is whatever the receive
    // buffer holds once the read is over.
    board_read(link, received, 4, &count);
    // The answer is read back in the same byte order and taken as signed, so an answer with its
    // top bit set is negative.
    const auto answer = static_cast<std::int32_t>(
        (std::uint32_t{received[0]} << 24) | (std::uint32_t{received[1]} << 16) |
        (std::uint32_t{received[2]} << 8) | std::uint32_t{received[3]});
    if (outcome != nullptr) {
        outcome->answered = true;
        outcome->length_answer = answer;
    }
    // A negative answer describes no part of the payload; nothing of it may go out.
    if (answer < 0) {
        report_line(report, "\nTamanho recusado pela placa %d", answer);
        return UPLOAD_HEADER_FAILED;
    }
    // Only a smaller answer cuts the payload. With n = 37, an answer of 20 sends one block and a
    // tail of 4. An answer of 37 keeps 37 bytes and a tail of 6. An answer of 38 or more changes
    // nothing.
    if (answer < announced)
        length = answer;
    const PayloadShape shape = shape_of(length);

    // The line shows the board's answer, not the length actually sent.
    report_line(report, "\n Enviando %s tamanho %ld ", file_name, static_cast<long>(answer));
    if (label != nullptr)
        report_line(report, "%s", label);
    report_char(report, '/');

    for (std::int64_t block = 0; block < shape.blocks; ++block) {
        if (report.stop != nullptr && report.stop(report.context))
            return UPLOAD_STOPPED;
        report_char(report, '\b');
        // A backspace and then the other slash turn the spinner once per block.
        report_char(report, block % 2 == 0 ? '/' : '\\');
        const std::uint8_t* sent = payload + block * BLOCK_SIZE;
        if (board_write(link, sent, BLOCK_SIZE) != DRV_OK) {
            report_line(report, wav ? "\nNao conseguiu enviar amostra" : "\nNao conseguiu enviar");
            return UPLOAD_LINK_FAILED;
        }
        status = board_read(link, received, BLOCK_SIZE, &count);
        // A block counts as echoed only when all 16 bytes came back with DRV_OK.
        if (status != DRV_OK || count != BLOCK_SIZE) {
            report_line(report, "\nNao recebeu eco %d  %d", static_cast<int>(status), static_cast<int>(count));
            return UPLOAD_LINK_FAILED;
        }
        const std::int64_t at = first_difference(sent, received, BLOCK_SIZE);
        if (at >= 0) {
            report_line(report, "\nEnviou %x recebeu %x ", unsigned{sent[at]}, unsigned{received[at]});
            return UPLOAD_ECHO_DIFFERED;
        }
        if (report.progress != nullptr)
            report.progress(report.context, (block + 1) * BLOCK_SIZE, length);
    }

    // The tail goes out even when it is 0 bytes long, as a write and a read of length 0.
    const std::uint8_t* tail = payload + shape.blocks * BLOCK_SIZE;
    const auto tail_length = static_cast<std::uint32_t>(shape.tail);
    if (board_write(link, tail, tail_length) != DRV_OK) {
        report_line(report, "\nNao conseguiu enviar");
        return UPLOAD_LINK_FAILED;
    }
    status = board_read(link, received, tail_length, &count);
    if (status != DRV_OK || count != tail_length) {
        report_line(report, "\nNao recebeu eco");
        return UPLOAD_LINK_FAILED;
    }
    const std::int64_t at = first_difference(tail, received, shape.tail);
    if (at >= 0) {
        report_line(report, "\nEnviou %x recebeu %x ", unsigned{tail[at]}, unsigned{received[at]});
        return UPLOAD_ECHO_DIFFERED;
    }
    // The last progress call reports length of length, also when the tail was empty.
    if (report.progress != nullptr)
        report.progress(report.context, length, length);
    return UPLOAD_OK;
}

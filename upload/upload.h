#pragma once
// The upload transaction and the two file uploaders.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/board_link.h"
#include "upload/riff.h"

// Outcome of one message upload.
enum UploadResult : int {
    UPLOAD_OK = 0,
    UPLOAD_OPEN_FAILED = 1,    // the message file did not open
    UPLOAD_REFUSED = 2,        // content refused or no payload buffer
    UPLOAD_LINK_FAILED = 3,    // a block write failed or its echo was short
    UPLOAD_ECHO_DIFFERED = 4,  // an echoed payload byte differed
    UPLOAD_HEADER_FAILED = 5,  // the number or format echo differed
    UPLOAD_STOPPED = 6,        // the caller stopped it between blocks (never the console)
};

// Which uploader calls: it selects the wording of some failure messages.
enum class FileKind { GSM, WAV };

// Why a reader refused a file. Callers judge by it; refusal_line gives the
// console's line for it.
enum class Refusal : std::uint8_t {
    NONE,
    CANNOT_OPEN,     // "Nao consegui abrir arquivo \"NAME\""
    INVALID_FORMAT,  // no RIFF WAVE header, or a format tag the board does not take
    UNKNOWN_CHUNK,   // a chunk other than "fmt ", "fact" and "data" before the audio
    INCOMPLETE,      // the chunks end before the audio
    SHORT_FORMAT,    // a "fmt " chunk under 16 bytes
    NO_MEMORY,       // the payload cannot be held
    NOT_MONO,
    NOT_16_BITS,     // linear PCM of another width
    SIZE_ERROR,      // the data chunk claims more than the file holds
};

// The console's line for a refusal, without the line break in front of it;
// file_name goes into CANNOT_OPEN's line. The two readers spell NO_MEMORY's
// line each its own way.
std::string refusal_line(Refusal refusal, FileKind kind, const char* file_name);

// What became of one message of a load.
struct MessageResult {
    int number = 0;  // as the list gives it; the board keeps its low 8 bits
    const char* file_name = nullptr;  // valid during the report only
    int result = UPLOAD_OK;           // an UploadResult
    // The n payload bytes as the board receives them, without a pad byte;
    // nullptr and 0 when the file was not read. Valid during the report only.
    const std::uint8_t* payload = nullptr;
    std::int32_t bytes = 0;
    bool answered = false;           // the upload got as far as the board's length answer
    std::int32_t length_answer = 0;  // that answer, which may differ from bytes
};

// Where an upload and a load report. Lines go to the console's terminal
// (nullptr write) or to a caller that keeps them, such as the list check; the
// other hooks are for callers that follow a load without reading its lines.
struct MessageReport {
    void (*write)(void* context, const char* text) = nullptr;
    void* context = nullptr;
    // After each echoed part of a payload: sent of total bytes have travelled.
    void (*progress)(void* context, std::int64_t sent, std::int64_t total) = nullptr;
    // Asked before each block: true abandons the upload there (UPLOAD_STOPPED),
    // as a board left without its next block abandons it.
    bool (*stop)(void* context) = nullptr;
    // Once for each message uploaded, or refused before it was.
    void (*message)(void* context, const MessageResult& result) = nullptr;
};

// Moves payload[0..n), n >= 0, into the board under number's low 8 bits.
// When n is odd payload[n] travels too. label may be nullptr. Returns 0, 3, 4,
// 5 or 6. When outcome is given, its answered and length_answer are filled in.
int send_message(BoardLink& link, FileKind kind, int number, std::uint8_t format,
                 const std::uint8_t* payload, std::int32_t n, const char* file_name,
                 const char* label, const MessageReport& report = {}, MessageResult* outcome = nullptr);

struct PayloadRelease {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};
using PayloadBuffer = std::unique_ptr<std::uint8_t[], PayloadRelease>;

// A message file read and laid out for the board, or refused. The reader has
// reported its lines; nothing has touched the board.
struct MessagePayload {
    int result = UPLOAD_OK;  // UPLOAD_OK, or UPLOAD_OPEN_FAILED or UPLOAD_REFUSED
    Refusal refusal = Refusal::NONE;  // why, when refused
    FileKind kind = FileKind::WAV;
    std::uint8_t board_format = 0;
    const char* label = nullptr;  // the progress label
    PayloadBuffer bytes;          // n bytes, and the pad byte behind an odd n
    std::int32_t n = 0;
    // What the file showed on the way, for the operator's hints.
    bool has_format = false;  // WAV: a "fmt " chunk was read
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
    char unknown_chunk[5] = {};  // WAV: the chunk that refused the file
};

// The readers: open, validate and lay out one file, reporting the lines the
// console shows for them. They return payload.result.
int read_gsm_file(const char* file_name, MessagePayload& payload, const MessageReport& report = {});
int read_wav_file(const char* file_name, MessagePayload& payload, const MessageReport& report = {});
// True when the console takes the file for GSM: its name holds ".gsm" or
// ".GSM" anywhere.
bool is_gsm_name(const char* file_name);
// The reader the name calls for.
int read_message_file(const char* file_name, MessagePayload& payload, const MessageReport& report = {});

// Seconds a payload of this many bytes takes on the line: 2 ms for each
// block of 16 bytes and its echo.
double seconds_on_line(std::uint64_t payload);

// Sends a payload that was read without refusal and reports it as a message;
// returns 0, 3, 4 or 5.
int send_payload(BoardLink& link, const MessagePayload& payload, int number, const char* file_name,
                 const MessageReport& report = {});

// Read and send one file, reporting it as a message whatever becomes of it.
int upload_gsm_file(BoardLink& link, const char* file_name, int number, const MessageReport& report = {});
int upload_wav_file(BoardLink& link, const char* file_name, int number, const MessageReport& report = {});

// Uploads one message file with the uploader its name calls for: GSM when the
// name holds ".gsm" or ".GSM" anywhere, WAV otherwise. Returns its UploadResult.
int upload_message_file(BoardLink& link, const char* file_name, int number, const MessageReport& report = {});

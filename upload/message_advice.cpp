/*
 * Sniffs a message file's first twelve bytes to name the audio format it holds, and builds the
 * commands suggested to mend it. The fix is either a direct mensagens-prep convert or, for formats
 * that tool does not read, an ffmpeg step to a FLAC copy beside the file followed by convert.
 * Names are quoted for the operator's command shell through shell_word and suggested_command.
 * playback_factor turns a sample rate into how much slower or faster the board plays it.
 */
#include "upload/message_advice.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "terminal/shell_words.h"
#include "terminal/translation.h"
#include "upload/regular_file.h"
#include "upload/upload.h"

AudioKind recognised_audio(const char* file_name)
{
    // A file that cannot be opened shows no kind, so no format advice follows.
    std::FILE* file = open_regular_file(file_name, "rb");
    if (file == nullptr)
        return AudioKind::NONE;
    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    (void)std::fclose(file);
    // True only when enough bytes were read to hold magic at offset at, so a short file never
    // matches past its end.
    auto starts = [&](const char* magic, std::size_t at = 0) {
        const std::size_t length = std::strlen(magic);
        return got >= at + length && std::memcmp(head + at, magic, length) == 0;
    };
    // An MPEG audio frame begins with 11 set bits; its layer bits are never
    // 00, which is how an AAC (ADTS) frame shows.
    const bool frame_sync = got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
    // MP3 must be tested before AAC: both share the sync bits, and AAC is whatever sync remains.
    if (starts("ID3") || (frame_sync && (head[1] & 0x06) != 0))
        return AudioKind::MP3;
    if (frame_sync)
        return AudioKind::AAC;
    if (starts("fLaC"))
        return AudioKind::FLAC;
    if (starts("OggS"))
        return AudioKind::OGG;
    if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
        return AudioKind::AIFF;
    // "ftyp" at offset 4 marks an MP4-family container, named M4A here.
    if (starts("ftyp", 4))
        return AudioKind::M4A;
    if (starts("#!AMR"))
        return AudioKind::AMR;
    if (starts("\x30\x26\xB2\x75"))
        return AudioKind::WMA;
    // Requiring all 12 bytes keeps a short RIFF file from passing the WAVE test at offset 8 by
    // default; such a file stays NONE.
    if (got == sizeof head && starts("RIFF") && !starts("WAVE", 8))
        return AudioKind::RIFF_NOT_WAVE;
    return AudioKind::NONE;
}

const char* audio_kind_name(AudioKind kind)
{
    switch (kind) {
    case AudioKind::NONE:
        break;
    case AudioKind::MP3:
        // TRANSLATORS: the kinds of recording, each said in a note as in
        // "\"x.mp3\" is an MP3 file, not a WAV the board plays".
        return tr("an MP3 file");
    case AudioKind::AAC:
        return tr("an AAC file");
    case AudioKind::FLAC:
        return tr("a FLAC file");
    case AudioKind::OGG:
        return tr("an Ogg file");
    case AudioKind::AIFF:
        return tr("an AIFF file");
    case AudioKind::M4A:
        return tr("an M4A (MP4) file");
    case AudioKind::AMR:
        return tr("an AMR file");
    case AudioKind::WMA:
        return tr("a Windows Media audio file");
    case AudioKind::RIFF_NOT_WAVE:
        return tr("a RIFF file that is no WAVE");
    }
    // NONE, and any value outside the enum, gives the empty name.
    return "";
}

bool needs_ffmpeg(AudioKind kind)
{
    return kind == AudioKind::AAC || kind == AudioKind::M4A || kind == AudioKind::AMR || kind == AudioKind::WMA;
}

std::string convert_command(const char* file_name)
{
    return suggested_command("mensagens-prep convert ", file_name, std::string(" -o ") + CONVERTED_FOLDER);
}

std::string flac_copy_name(const char* file_name)
{
    std::string flac = file_name;
    // Only a dot after the last folder separator starts an extension. "x.wma" becomes "x.flac",
    // and "a.b/c" becomes "a.b/c.flac".
    const std::size_t folder = flac.find_last_of("/\\");
    const std::size_t dot = flac.rfind('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder))
        flac.erase(dot);
    return flac + ".flac";
}

std::string ffmpeg_first_command(const char* file_name, std::string& flac)
{
    flac = flac_copy_name(file_name);
    const std::optional<std::string> flac_word = shell_word(flac, command_shell());
    // If the copy's name cannot be quoted, the command uses the placeholder NEWNAME.flac and flac
    // is left empty.
    if (!flac_word) {
        flac.clear();
        return suggested_command("ffmpeg -i ", file_name, " NEWNAME.flac");
    }
    // A name that cannot be quoted makes the command the advice to rename it.
    if (!shell_word(file_name, command_shell()))
        flac.clear();
    return suggested_command("ffmpeg -i ", file_name, " " + *flac_word + " && " + convert_command(flac.c_str()));
}

double playback_factor(std::uint32_t rate, bool& slower)
{
    slower = rate > BOARD_SAMPLE_RATE;
    // The factor is never below 1. Were the board rate 8000, 16000 would give 2.0 slower and 4000
    // would give 2.0 faster. A rate of 0 must be caught by the caller, as hint_sample_rate does.
    return slower ? double(rate) / BOARD_SAMPLE_RATE : double(BOARD_SAMPLE_RATE) / rate;
}

#pragma once
// What an operator does about a message file the board does not take: the
// kind of recording its first bytes show, and the commands that mend it. The
// console's notes and the list check both give this advice.

#include <cstdint>
#include <string>

// A recording in a format the board does not take, known by its first bytes.
enum class AudioKind { NONE, MP3, AAC, FLAC, OGG, AIFF, M4A, AMR, WMA, RIFF_NOT_WAVE };

AudioKind recognised_audio(const char* file_name);
// "an MP3 file", in the operator's language; empty for NONE.
const char* audio_kind_name(AudioKind kind);
// mensagens-prep convert does not read it: ffmpeg decodes it first.
bool needs_ffmpeg(AudioKind kind);

// The folder convert writes its messages to in the commands we suggest.
inline constexpr const char CONVERTED_FOLDER[] = "convertidas";

// "mensagens-prep convert NAME -o convertidas", NAME quoted.
std::string convert_command(const char* file_name);

// The name of the FLAC copy ffmpeg makes beside a recording: its extension
// replaced by ".flac".
std::string flac_copy_name(const char* file_name);

// For a recording ffmpeg has to decode first: the FLAC copy beside it, then
// converted. flac is set to the copy's name when both names can be quoted;
// otherwise the command is the advice to rename, and flac is left empty.
std::string ffmpeg_first_command(const char* file_name, std::string& flac);

// How a recording made at rate plays at the board's rate: factor times
// slower (rate above it) or faster. rate is not 0.
double playback_factor(std::uint32_t rate, bool& slower);

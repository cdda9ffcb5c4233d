#pragma once
// Any recording libsndfile reads, brought to the board's 8 kHz mono, trimmed
// and set to one loudness.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the recording was.
struct SourceInfo {
    std::string format;  // container and encoding, as libsndfile names them
    int sample_rate = 0;
    int channels = 0;
    std::int64_t frames = 0;
};

// Opens path to learn what it holds. False with the reason in error (and, for
// a kind libsndfile does not read, the ffmpeg command that converts it).
bool probe_recording(const char* path, SourceInfo& info, std::string& error);

// Called now and then while a recording is read, with the frames read so far.
using ReadProgress = void (*)(void* context, std::int64_t frames_read);

// Reads path, mixes its channels down and resamples it to 8 kHz into samples
// (full scale is 1.0). False with the reason in error.
bool read_recording(const char* path, SourceInfo& info, std::vector<float>& samples, std::string& error,
                    ReadProgress progress, void* progress_context);

// Where the sound starts and ends: [first, last) after leading and trailing
// silence are taken off, with a short margin kept on each side. first == last
// when nothing stands above the silence threshold.
void find_sound(const std::vector<float>& samples, std::size_t& first, std::size_t& last);

// Integrated loudness in LUFS (EBU R128) of 8 kHz mono samples, and their
// sample peak (1.0 is full scale). loudness is -HUGE_VAL when too short or
// too quiet to measure. False when the meter cannot be had.
bool measure_loudness(const float* samples, std::size_t count, double& loudness, double& peak);

// out = samples times gain (linear), with every peak held at or under
// ceiling (linear) by a look-ahead limiter: the gain comes down smoothly over
// the 10 ms before a peak and goes back up over the 50 ms after. Returns the
// deepest cut it made, in dB (0 when none was needed).
double apply_limited_gain(const float* samples, std::size_t count, double gain, double ceiling,
                          std::vector<float>& out);

// Samples times gain (linear) as 16-bit, rounded and clipped; returns how many
// had to be clipped.
std::size_t to_linear16(const float* samples, std::size_t count, double gain, std::vector<std::int16_t>& out);

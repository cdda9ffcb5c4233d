#pragma once
// Any recording libsndfile reads, brought to the board's 8 kHz mono, trimmed
// and set to one loudness. The recording streams through in blocks; only the
// 8 kHz message is kept.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prep/message_encoding.h"

// What the recording was.
struct SourceInfo {
    std::string format;  // container and encoding, as libsndfile names them
    int sample_rate = 0;
    int channels = 0;
    std::int64_t frames = 0;     // as the header gives them; once read, what it held when the header did not say
    bool length_known = false;   // whether the header gives the length
    float full_scale = 0;        // the level at which its encoding clips; 0: not told (lossy codecs)
};

// Opens path to learn what it holds, and refuses what convert will not take:
// "-", a rate under 1000 Hz, a message longer than max_minutes. False with the
// reason in error (and, for a kind libsndfile does not read, the ffmpeg
// command that converts it).
bool probe_recording(const char* path, int max_minutes, SourceInfo& info, std::string& error);

// 8 kHz samples (full scale is 1.0) in blocks of a fixed size, so that memory
// follows what is kept and growing never copies.
constexpr std::size_t MESSAGE_BLOCK = 65536;
struct MessageSamples {
    std::vector<std::vector<float>> blocks;
    std::size_t count = 0;
};

void append_samples(MessageSamples& samples, const float* more, std::size_t count);

inline float sample_at(const MessageSamples& samples, std::size_t index)
{
    return samples.blocks[index / MESSAGE_BLOCK][index % MESSAGE_BLOCK];
}

// Calls use(pointer, count) for the stretches of samples [first, last).
template <typename Use>
void for_each_stretch(const MessageSamples& samples, std::size_t first, std::size_t last, Use use)
{
    while (first < last) {
        const std::size_t offset = first % MESSAGE_BLOCK;
        const std::size_t count = std::min(last - first, MESSAGE_BLOCK - offset);
        use(samples.blocks[first / MESSAGE_BLOCK].data() + offset, count);
        first += count;
    }
}

// What reading a recording found besides its samples.
struct RecordingRead {
    MessageSamples samples;
    float peak = 0;                // the samples' largest magnitude
    double loudness = -HUGE_VAL;   // integrated (EBU R128) over all of them; -HUGE_VAL when not measurable
    std::size_t clipped_runs = 0;  // runs of 3 or more samples at the source's full scale, in any channel
    double first_clip_seconds = 0;
};

// Called now and then while a recording is read, with the frames read so far;
// may be empty.
using ReadProgress = std::function<void(std::int64_t frames_read)>;

// Reads path, mixes its channels down, resamples it to 8 kHz, measures its
// loudness and looks for clipping, block by block. Refuses a recording that
// holds a sample that is not a number or infinite, one whose message would
// last more than max_minutes, and one that ends well before its header says.
// False with the reason in error.
bool read_recording(const char* path, int max_minutes, SourceInfo& info, RecordingRead& read, std::string& error,
                    const ReadProgress& progress);

// Where the sound starts and ends: [first, last) after leading and trailing
// silence are taken off, with a short margin kept on each side. peak is the
// samples' largest magnitude. first == last when nothing stands above the
// silence threshold.
void find_sound(const MessageSamples& samples, float peak, std::size_t& first, std::size_t& last);

// Integrated loudness in LUFS (EBU R128) of 8 kHz mono audio given block by
// block; -HUGE_VAL when too short or too quiet to measure.
struct LoudnessMeter {
    void* state = nullptr;  // libebur128's
};
bool start_meter(LoudnessMeter& meter);
bool add_to_meter(LoudnessMeter& meter, const float* samples, std::size_t count);
bool meter_loudness(LoudnessMeter& meter, double& loudness);
void stop_meter(LoudnessMeter& meter);

// Samples times gain (linear), with every peak held at or under ceiling
// (linear) by a look-ahead limiter: the gain comes down smoothly over the
// 10 ms before a peak and goes back up over the 50 ms after. The audio goes
// through in blocks of any size and comes out LIMIT_AHEAD - 1 samples later.
constexpr std::size_t LIMIT_AHEAD = BOARD_SAMPLE_RATE / 100;
// The limiter's rings hold more than LIMIT_AHEAD + 1 values, a power of two
// so that a mask finds the place.
constexpr std::size_t LIMIT_RING = 128;
constexpr std::size_t LIMIT_RING_MASK = LIMIT_RING - 1;
static_assert(LIMIT_RING > LIMIT_AHEAD + 1 && (LIMIT_RING & LIMIT_RING_MASK) == 0);
struct Limiter {
    double gain = 1;
    double ceiling = 1;
    std::size_t taken = 0;           // samples given so far
    float scaled[LIMIT_RING] = {};   // the last samples times gain, by index
    float need[LIMIT_RING] = {};     // the gain each of them alone would need
    float held[LIMIT_RING] = {};     // the gain held for the last samples given out
    std::size_t rising_index[LIMIT_RING] = {};  // a queue of rising needs: a window minimum
    float rising_need[LIMIT_RING] = {};
    std::size_t rising_first = 0;
    std::size_t rising_count = 0;
    double sum = 0;                  // of the held gains being averaged
    double deepest = 1;
};
void start_limiter(Limiter& limiter, double gain, double ceiling);
// Takes samples[0..count) and puts into out what is ready (out holds count);
// returns how many.
std::size_t limit_samples(Limiter& limiter, const float* samples, std::size_t count, float* out);
// Puts the rest into out (which holds LIMIT_AHEAD); returns how many.
std::size_t finish_limiter(Limiter& limiter, float* out);
// The deepest cut made so far, in dB (0 when none was needed).
double limiter_cut(const Limiter& limiter);

// The limiter over a whole buffer. Returns the deepest cut it made, in dB.
double apply_limited_gain(const float* samples, std::size_t count, double gain, double ceiling,
                          std::vector<float>& out);

// Samples times gain (linear) as 16-bit, rounded and clipped; returns how many
// had to be clipped.
std::size_t to_linear16(const float* samples, std::size_t count, double gain, std::int16_t* out);

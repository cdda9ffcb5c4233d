#include "prep/message_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include <ebur128.h>
#include <sndfile.h>
#include <soxr.h>

#include "prep/message_encoding.h"

namespace {

// Frames read from the file at a time: big enough for few calls, small
// enough that the block costs nothing next to the audio.
constexpr sf_count_t READ_BLOCK = 16384;

// Silence: a 10 ms window whose peak stays below both -60 dBFS and 40 dB under
// the recording's own peak. Margins keep the breath before a word and the
// decay after the last.
constexpr std::size_t WINDOW = MESSAGE_RATE / 100;
constexpr double SILENCE_FLOOR = 0.001;
constexpr double SILENCE_BELOW_PEAK = 0.01;
constexpr std::size_t LEAD_MARGIN = MESSAGE_RATE / 10;
constexpr std::size_t TAIL_MARGIN = MESSAGE_RATE / 5;

// The limiter's look-ahead (10 ms) and its release back to full gain (50 ms).
constexpr std::size_t LIMIT_AHEAD = MESSAGE_RATE / 100;
constexpr float LIMIT_RELEASE_STEP = 20.0F / MESSAGE_RATE;

std::string quoted(const char* text)
{
    std::string out = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\'')
            out += "'\\''";
        else
            out += *c;
    }
    return out + "'";
}

// What the first bytes of a file libsndfile refused say it is, or nullptr.
const char* recognise(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return nullptr;
    unsigned char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    (void)std::fclose(file);
    if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0)
        return "MPEG-4 audio (M4A/AAC)";
    if (got >= 5 && std::memcmp(head, "#!AMR", 5) == 0)
        return "AMR";
    if (got >= 2 && head[0] == 0xFF && (head[1] & 0xF6) == 0xF0)
        return "AAC (ADTS)";
    if (got >= 4 && std::memcmp(head, "\x30\x26\xB2\x75", 4) == 0)
        return "Windows Media audio";
    return nullptr;
}

void refusal(const char* path, SNDFILE* handle, std::string& error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string("cannot open it: ") + std::strerror(errno);
        return;
    }
    (void)std::fclose(file);
    const char* kind = recognise(path);
    error = kind != nullptr ? std::string(kind) + " is not a format libsndfile reads"
                            : std::string("libsndfile cannot read it (") + sf_strerror(handle) + ")";
    std::string flac = path;
    const std::size_t slash = flac.rfind('/');
    const std::size_t dot = flac.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        flac.erase(dot);
    flac += ".flac";
    error += "; convert it with ffmpeg first:\n    ffmpeg -i " + quoted(path) + " " + quoted(flac.c_str()) +
             "\n  then convert that file";
}

std::string describe(SNDFILE* handle, const SF_INFO& sf_info)
{
    SF_FORMAT_INFO major{};
    major.format = sf_info.format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO subtype{};
    subtype.format = sf_info.format & SF_FORMAT_SUBMASK;
    std::string text;
    if (sf_command(handle, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name != nullptr)
        text = major.name;
    if (sf_command(handle, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0 && subtype.name != nullptr)
        text += (text.empty() ? "" : ", ") + std::string(subtype.name);
    return text.empty() ? "unknown" : text;
}

SNDFILE* open_recording(const char* path, SourceInfo& info, std::string& error)
{
    SF_INFO sf_info{};
    SNDFILE* handle = sf_open(path, SFM_READ, &sf_info);
    if (handle == nullptr) {
        refusal(path, handle, error);
        return nullptr;
    }
    info.format = describe(handle, sf_info);
    info.sample_rate = sf_info.samplerate;
    info.channels = sf_info.channels;
    info.frames = sf_info.frames;
    if (sf_info.channels < 1 || sf_info.samplerate < 1) {
        error = "it holds no audio channel";
        (void)sf_close(handle);
        return nullptr;
    }
    return handle;
}

// Appends the resampler's output for input[0..count) (none: the end) to out.
bool resample(soxr_t resampler, const float* input, std::size_t count, std::vector<float>& out,
              std::string& error)
{
    float block[8192];
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t failed = soxr_process(resampler, input, count, &used, block, std::size(block), &made);
        if (failed != nullptr) {
            error = std::string("resampling failed: ") + failed;
            return false;
        }
        out.insert(out.end(), block, block + made);
        if (input != nullptr) {
            input += used;
            count -= used;
            if (count == 0)
                return true;
        } else if (made == 0) {
            return true;
        }
    }
}

bool read_all(SNDFILE* handle, const SourceInfo& info, std::vector<float>& samples, std::string& error,
              ReadProgress progress, void* progress_context)
{
    soxr_t resampler = nullptr;
    if (info.sample_rate != MESSAGE_RATE) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failed = nullptr;
        resampler = soxr_create(info.sample_rate, MESSAGE_RATE, 1, &failed, &io, &quality, nullptr);
        if (resampler == nullptr) {
            error = std::string("resampler not had: ") + (failed != nullptr ? failed : "");
            return false;
        }
    }
    if (info.frames > 0)
        samples.reserve(static_cast<std::size_t>(info.frames * MESSAGE_RATE / info.sample_rate + 64));
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(READ_BLOCK) * channels);
    std::vector<float> mono(static_cast<std::size_t>(READ_BLOCK));
    std::int64_t frames_read = 0;
    bool ok = true;
    for (;;) {
        const sf_count_t got = sf_readf_float(handle, interleaved.data(), READ_BLOCK);
        if (got <= 0)
            break;
        const auto frames = static_cast<std::size_t>(got);
        if (channels == 1) {
            std::copy_n(interleaved.begin(), frames, mono.begin());
        } else {
            const float share = 1.0F / static_cast<float>(channels);
            for (std::size_t f = 0; f < frames; ++f) {
                float sum = 0;
                for (std::size_t c = 0; c < channels; ++c)
                    sum += interleaved[f * channels + c];
                mono[f] = sum * share;
            }
        }
        if (resampler != nullptr)
            ok = resample(resampler, mono.data(), frames, samples, error);
        else
            samples.insert(samples.end(), mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(frames));
        if (!ok)
            break;
        frames_read += got;
        if (progress != nullptr)
            progress(progress_context, frames_read);
    }
    if (ok && sf_error(handle) != SF_ERR_NO_ERROR) {
        error = std::string("reading failed: ") + sf_strerror(handle);
        ok = false;
    }
    if (ok && resampler != nullptr)
        ok = resample(resampler, nullptr, 0, samples, error);
    if (resampler != nullptr)
        soxr_delete(resampler);
    return ok;
}

}  // namespace

bool probe_recording(const char* path, SourceInfo& info, std::string& error)
{
    SNDFILE* handle = open_recording(path, info, error);
    if (handle == nullptr)
        return false;
    (void)sf_close(handle);
    return true;
}

bool read_recording(const char* path, SourceInfo& info, std::vector<float>& samples, std::string& error,
                    ReadProgress progress, void* progress_context)
{
    samples.clear();
    SNDFILE* handle = open_recording(path, info, error);
    if (handle == nullptr)
        return false;
    const bool ok = read_all(handle, info, samples, error, progress, progress_context);
    (void)sf_close(handle);
    return ok;
}

void find_sound(const std::vector<float>& samples, std::size_t& first, std::size_t& last)
{
    float peak = 0;
    for (const float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    const double threshold = std::max(SILENCE_FLOOR, peak * SILENCE_BELOW_PEAK);
    const std::size_t windows = (samples.size() + WINDOW - 1) / WINDOW;
    auto loud = [&](std::size_t window) {
        const std::size_t end = std::min(samples.size(), (window + 1) * WINDOW);
        for (std::size_t i = window * WINDOW; i < end; ++i) {
            if (std::fabs(samples[i]) >= threshold)
                return true;
        }
        return false;
    };
    std::size_t start = 0;
    while (start < windows && !loud(start))
        ++start;
    if (start == windows) {
        first = last = 0;
        return;
    }
    std::size_t end = windows;
    while (!loud(end - 1))
        --end;
    const std::size_t begin_sample = start * WINDOW;
    const std::size_t end_sample = std::min(samples.size(), end * WINDOW);
    first = begin_sample > LEAD_MARGIN ? begin_sample - LEAD_MARGIN : 0;
    last = std::min(samples.size(), end_sample + TAIL_MARGIN);
}

bool measure_loudness(const float* samples, std::size_t count, double& loudness, double& peak)
{
    ebur128_state* meter = ebur128_init(1, MESSAGE_RATE, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    if (meter == nullptr)
        return false;
    bool ok = ebur128_add_frames_float(meter, samples, count) == EBUR128_SUCCESS &&
              ebur128_loudness_global(meter, &loudness) == EBUR128_SUCCESS &&
              ebur128_sample_peak(meter, 0, &peak) == EBUR128_SUCCESS;
    ebur128_destroy(&meter);
    return ok;
}

double apply_limited_gain(const float* samples, std::size_t count, double gain, double ceiling,
                          std::vector<float>& out)
{
    out.resize(count);
    bool over = false;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(samples[i] * gain);
        over = over || std::fabs(out[i]) > ceiling;
    }
    if (!over)
        return 0;
    // The gain each sample alone would need, then its least over the look-ahead
    // (a window minimum kept in a queue of rising values).
    std::vector<float> need(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double level = std::fabs(out[i]);
        need[i] = level > ceiling ? static_cast<float>(ceiling / level) : 1.0F;
    }
    std::vector<float> held(count);
    std::deque<std::size_t> rising;
    for (std::size_t i = 0; i + 1 < count + LIMIT_AHEAD; ++i) {
        if (i < count) {
            while (!rising.empty() && need[rising.back()] >= need[i])
                rising.pop_back();
            rising.push_back(i);
        }
        if (i + 1 < LIMIT_AHEAD)
            continue;
        // held[at] is the least need over [at, at + LIMIT_AHEAD), cut at the end.
        const std::size_t at = i + 1 - LIMIT_AHEAD;
        while (rising.front() < at)
            rising.pop_front();
        held[at] = need[rising.front()];
    }
    // Release: the gain climbs back at a bounded pace.
    for (std::size_t i = 1; i < count; ++i)
        held[i] = std::min(held[i], held[i - 1] + LIMIT_RELEASE_STEP);
    // Attack: the average of the LIMIT_AHEAD values up to each sample. Every
    // one of them already holds the peak's own need, so the average does too.
    double sum = 0;
    double deepest = 1;
    for (std::size_t i = 0; i < count; ++i) {
        sum += held[i];
        if (i >= LIMIT_AHEAD)
            sum -= held[i - LIMIT_AHEAD];
        const std::size_t span = std::min(i + 1, LIMIT_AHEAD);
        // Near the start the average is over the values there are; each of
        // them covers this sample as well.
        const double gain_here = std::min(sum / static_cast<double>(span), static_cast<double>(need[i]));
        deepest = std::min(deepest, gain_here);
        out[i] = static_cast<float>(std::clamp(out[i] * gain_here, -ceiling, ceiling));
    }
    return -20 * std::log10(deepest);
}

std::size_t to_linear16(const float* samples, std::size_t count, double gain, std::vector<std::int16_t>& out)
{
    out.resize(count);
    std::size_t clipped = 0;
    const double scale = gain * 32768.0;
    for (std::size_t i = 0; i < count; ++i) {
        double value = std::nearbyint(samples[i] * scale);
        if (value > 32767 || value < -32768) {
            value = value > 0 ? 32767 : -32768;
            ++clipped;
        }
        out[i] = static_cast<std::int16_t>(value);
    }
    return clipped;
}

#include "prep/message_audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <unistd.h>

#include <ebur128.h>
#include <sndfile.h>
#include <soxr.h>

#include "check/recording_limits.h"
#include "terminal/shell_words.h"
#include "terminal/terminal.h"
#include "terminal/translation.h"
#include "upload/message_advice.h"
#include "upload/regular_file.h"

namespace {

// Frames read from the file at a time: big enough for few calls, small
// enough that the block costs nothing next to the audio.
constexpr sf_count_t READ_BLOCK = 16384;

// Silence: a 10 ms window whose peak stays below both -60 dBFS and 40 dB under
// the recording's own peak. Margins keep the breath before a word and the
// decay after the last.
constexpr std::size_t WINDOW = BOARD_SAMPLE_RATE / 100;
constexpr double SILENCE_FLOOR = 0.001;
constexpr double SILENCE_BELOW_PEAK = 0.01;
constexpr std::size_t LEAD_MARGIN = BOARD_SAMPLE_RATE / 10;
constexpr std::size_t TAIL_MARGIN = BOARD_SAMPLE_RATE / 5;

// The limiter's release back to full gain (50 ms).
constexpr float LIMIT_RELEASE_STEP = 20.0F / BOARD_SAMPLE_RATE;

// A source is clipped where this many samples in a row sit at its full scale.
constexpr std::size_t CLIP_RUN = 3;

// A recording that ends short of its header by more than both of these is cut.
constexpr double CUT_SECONDS = 1.0;
constexpr double CUT_SHARE = 0.02;

// A float's magnitude as its bits: ordered as the magnitudes are, at or over
// INFINITE_BITS for infinities and NaNs; the largest of them over a block is a
// reduction the compiler turns into vector code, as it may not a float sum.
constexpr std::uint32_t INFINITE_BITS = 0x7F800000;

std::uint32_t magnitude_bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits & 0x7FFFFFFF;
}

std::uint32_t largest_bits(const float* samples, std::size_t count)
{
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < count; ++i)
        largest = std::max(largest, magnitude_bits(samples[i]));
    return largest;
}

float from_bits(std::uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}


// What the first bytes of a file libsndfile refused say it is, when it is a
// format libsndfile never reads; nullptr otherwise.
const char* recognise(const char* path)
{
    switch (recognised_audio(path)) {
    case AudioKind::M4A:
        return tr("MPEG-4 audio (M4A/AAC)");
    case AudioKind::AMR:
        return "AMR";
    case AudioKind::AAC:
        return "AAC (ADTS)";
    case AudioKind::WMA:
        return tr("Windows Media audio");
    default:
        return nullptr;
    }
}

void refusal(const char* path, SNDFILE* handle, std::string& error)
{
    const char* kind = recognise(path);
    const std::string reason = kind != nullptr ? term_format(tr("%s is not a format libsndfile reads"), kind)
                                               : term_format(tr("libsndfile cannot read it (%s)"), sf_strerror(handle));
    const std::string flac = flac_copy_name(path);
    const std::optional<std::string> from = shell_word(path, command_shell());
    const std::optional<std::string> to = shell_word(flac, command_shell());
    if (!from || !to) {
        // TRANSLATORS: the reason libsndfile does not read the file, then what to do.
        error = term_format(tr("%s; rename it to a plain name, then convert it with ffmpeg first"), reason.c_str());
        return;
    }
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
    // a literal prepended to a temporary string.
    std::string command("ffmpeg -i ");
    command += *from;
    command += ' ';
    command += *to;
    // TRANSLATORS: the reason libsndfile does not read the file, then the command that makes a file it reads.
    error = term_format(tr("%s; convert it with ffmpeg first:\n    %s\n  then convert that file"), reason.c_str(),
                        command.c_str());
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
    // TRANSLATORS: a recording's format, when libsndfile does not name it.
    return text.empty() ? tr("unknown") : text;
}

// The level at which samples of this encoding, read as float, sit when the
// source was clipped; 0 where the codec does not keep it (lossy ones).
float full_scale(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 127.0F / 128;
    case SF_FORMAT_PCM_16:
        return 32767.0F / 32768;
    case SF_FORMAT_PCM_24:
        return 8388607.0F / 8388608;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        // Full scale, or that of the 16-bit audio they were often made from.
        return 32767.0F / 32768;
    case SF_FORMAT_ALAW:
        return 32256.0F / 32768;
    case SF_FORMAT_ULAW:
        return 32124.0F / 32768;
    default:
        return 0;
    }
}

std::string limit_text(int max_minutes)
{
    return term_format(tr_plural("its message would last more than %d minute (--max-minutes raises it)",
                                 "its message would last more than %d minutes (--max-minutes raises it)",
                                 static_cast<unsigned long>(max_minutes)),
                       max_minutes);
}

SNDFILE* open_recording(const char* path, int max_minutes, SourceInfo& info, std::string& error)
{
    // libsndfile would read standard input for "-".
    if (std::strcmp(path, "-") == 0) {
        error = tr("convert reads no standard input: name the recording's file (./- for a file named -)");
        return nullptr;
    }
    // Through the one open that refuses a FIFO or a device without blocking;
    // libsndfile then reads a descriptor of its own, which it closes.
    errno = 0;
    std::FILE* file = open_regular_file(path, "rb");
    if (file == nullptr) {
        error = errno != 0 ? term_format(tr("cannot open it: %s"), std::strerror(errno))
                           : std::string(tr("cannot open it: it is not a regular file"));
        return nullptr;
    }
    const int descriptor = dup(fileno(file));
    (void)std::fclose(file);
    if (descriptor < 0) {
        error = term_format(tr("cannot open it: %s"), std::strerror(errno));
        return nullptr;
    }
    SF_INFO sf_info{};
    SNDFILE* handle = sf_open_fd(descriptor, SFM_READ, &sf_info, SF_TRUE);
    if (handle == nullptr) {  // libsndfile has closed the descriptor
        refusal(path, handle, error);
        return nullptr;
    }
    info.format = describe(handle, sf_info);
    info.sample_rate = sf_info.samplerate;
    info.channels = sf_info.channels;
    // A stream of unknown length (an Ogg cut short) says SF_COUNT_MAX.
    info.length_known = sf_info.frames > 0 && sf_info.frames < SF_COUNT_MAX;
    info.frames = info.length_known ? sf_info.frames : 0;
    info.full_scale = full_scale(sf_info.format);
    if (sf_info.channels < 1 || sf_info.samplerate < 1) {
        error = tr("it holds no audio channel");
    } else if (sf_info.samplerate < MIN_RECORDING_RATE) {
        error = term_format(tr("its header gives %d Hz as the sample rate; nothing is recorded under %d Hz: the "
                               "header is damaged"),
                            sf_info.samplerate, MIN_RECORDING_RATE);
    } else if (info.length_known &&
               static_cast<double>(info.frames) / sf_info.samplerate > max_minutes * 60.0) {
        error = term_format(tr_plural("its message would last more than %d minute (--max-minutes raises it): it "
                                      "lasts %.1f minutes",
                                      "its message would last more than %d minutes (--max-minutes raises it): it "
                                      "lasts %.1f minutes",
                                      static_cast<unsigned long>(max_minutes)),
                            max_minutes, static_cast<double>(info.frames) / sf_info.samplerate / 60);
    } else {
        return handle;
    }
    (void)sf_close(handle);
    return nullptr;
}

// Everything a read holds while the recording streams through.
struct Reading {
    RecordingRead& read;
    const SourceInfo& info;
    std::size_t max_samples;
    LoudnessMeter meter;
    soxr_t resampler = nullptr;
    std::vector<std::size_t> clip_run;  // per channel, the run at full scale so far
    std::int64_t frames_read = 0;
    std::string& error;
};

// Keeps 8 kHz samples: the message, its peak and its loudness.
bool keep(Reading& reading, const float* samples, std::size_t count)
{
    if (reading.read.samples.count + count > reading.max_samples)
        return false;
    append_samples(reading.read.samples, samples, count);
    reading.read.peak = std::max(reading.read.peak, from_bits(largest_bits(samples, count)));
    if (!add_to_meter(reading.meter, samples, count)) {
        reading.error = tr("the loudness meter failed");
        return false;
    }
    return true;
}

// Resamples input[0..count) (none: the end) and keeps what comes out.
bool resample(Reading& reading, const float* input, std::size_t count, int max_minutes)
{
    float block[8192];
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t failed =
            soxr_process(reading.resampler, input, count, &used, block, std::size(block), &made);
        if (failed != nullptr) {
            reading.error = term_format(tr("resampling failed: %s"), failed);
            return false;
        }
        if (!keep(reading, block, made)) {
            if (reading.error.empty())
                reading.error = limit_text(max_minutes);
            return false;
        }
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

// Counts the runs at full scale in a block of interleaved frames whose
// largest magnitude reaches it.
void find_clipping(Reading& reading, const float* frames, std::size_t count, float level)
{
    const auto channels = static_cast<std::size_t>(reading.info.channels);
    for (std::size_t f = 0; f < count; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            std::size_t& run = reading.clip_run[c];
            run = std::fabs(frames[f * channels + c]) >= level ? run + 1 : 0;
            if (run == CLIP_RUN && reading.read.clipped_runs++ == 0) {
                const auto start = reading.frames_read + static_cast<std::int64_t>(f + 1 - CLIP_RUN);
                reading.read.first_clip_seconds = static_cast<double>(start) / reading.info.sample_rate;
            }
        }
    }
}

// Refuses a block that holds a sample that is no finite number, naming the
// time of the first, and counts the runs at full scale in it.
bool inspect(Reading& reading, const float* frames, std::size_t count)
{
    const auto channels = static_cast<std::size_t>(reading.info.channels);
    const std::uint32_t largest = largest_bits(frames, count * channels);
    if (largest >= INFINITE_BITS) {
        std::size_t first = 0;
        while (std::isfinite(frames[first]))
            ++first;
        const double at = static_cast<double>(reading.frames_read + static_cast<std::int64_t>(first / channels)) /
                          reading.info.sample_rate;
        reading.error =
            term_format(tr("it holds a sample that is not a finite number (at %.2f s): the file is damaged"), at);
        return false;
    }
    const float level = reading.info.full_scale - 1e-6F;
    if (reading.info.full_scale > 0 && from_bits(largest) >= level)
        find_clipping(reading, frames, count, level);
    else
        std::fill(reading.clip_run.begin(), reading.clip_run.end(), std::size_t{0});
    return true;
}

// Mixes a block of interleaved frames down to mono.
void mix_down(const float* frames, std::size_t count, std::size_t channels, float* mono)
{
    if (channels == 1) {
        std::copy_n(frames, count, mono);
    } else if (channels == 2) {
        for (std::size_t f = 0; f < count; ++f)
            mono[f] = (frames[2 * f] + frames[2 * f + 1]) * 0.5F;
    } else {
        const float share = 1.0F / static_cast<float>(channels);
        for (std::size_t f = 0; f < count; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += frames[f * channels + c];
            mono[f] = sum * share;
        }
    }
}

bool read_all(SNDFILE* handle, Reading& reading, int max_minutes, const ReadProgress& progress)
{
    const SourceInfo& info = reading.info;
    if (info.sample_rate != static_cast<int>(BOARD_SAMPLE_RATE)) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t failed = nullptr;
        reading.resampler = soxr_create(info.sample_rate, BOARD_SAMPLE_RATE, 1, &failed, &io, &quality, nullptr);
        if (reading.resampler == nullptr) {
            reading.error = term_format(tr("resampler not had: %s"), failed != nullptr ? failed : "");
            return false;
        }
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    reading.clip_run.assign(channels, 0);
    std::vector<float> interleaved(static_cast<std::size_t>(READ_BLOCK) * channels);
    std::vector<float> mono(static_cast<std::size_t>(READ_BLOCK));
    for (;;) {
        const sf_count_t got = sf_readf_float(handle, interleaved.data(), READ_BLOCK);
        if (got <= 0)
            break;
        const auto frames = static_cast<std::size_t>(got);
        if (!inspect(reading, interleaved.data(), frames))
            return false;
        mix_down(interleaved.data(), frames, channels, mono.data());
        if (reading.resampler != nullptr) {
            if (!resample(reading, mono.data(), frames, max_minutes))
                return false;
        } else if (!keep(reading, mono.data(), frames)) {
            if (reading.error.empty())
                reading.error = limit_text(max_minutes);
            return false;
        }
        reading.frames_read += got;
        if (progress)
            progress(reading.frames_read);
    }
    if (sf_error(handle) != SF_ERR_NO_ERROR) {
        reading.error = term_format(tr("reading failed: %s"), sf_strerror(handle));
        return false;
    }
    if (reading.resampler != nullptr && !resample(reading, nullptr, 0, max_minutes))
        return false;
    const double declared = static_cast<double>(info.frames) / info.sample_rate;
    const double held = static_cast<double>(reading.frames_read) / info.sample_rate;
    if (info.length_known && declared - held > CUT_SECONDS && declared - held > CUT_SHARE * declared) {
        reading.error =
            term_format(tr("it is cut short: its header gives %.2f s, it holds %.2f s of audio"), declared, held);
        return false;
    }
    if (!meter_loudness(reading.meter, reading.read.loudness)) {
        reading.error = tr("the loudness meter failed");
        return false;
    }
    return true;
}

}  // namespace

bool probe_recording(const char* path, int max_minutes, SourceInfo& info, std::string& error)
{
    SNDFILE* handle = open_recording(path, max_minutes, info, error);
    if (handle == nullptr)
        return false;
    (void)sf_close(handle);
    return true;
}

void append_samples(MessageSamples& samples, const float* more, std::size_t count)
{
    while (count > 0) {
        if (samples.count == samples.blocks.size() * MESSAGE_BLOCK) {
            samples.blocks.emplace_back();
            samples.blocks.back().reserve(MESSAGE_BLOCK);
        }
        std::vector<float>& block = samples.blocks.back();
        const std::size_t taken = std::min(count, MESSAGE_BLOCK - block.size());
        block.insert(block.end(), more, more + taken);
        samples.count += taken;
        more += taken;
        count -= taken;
    }
}

bool read_recording(const char* path, int max_minutes, SourceInfo& info, RecordingRead& read, std::string& error,
                    const ReadProgress& progress)
{
    read = RecordingRead{};
    SNDFILE* handle = open_recording(path, max_minutes, info, error);
    if (handle == nullptr)
        return false;
    const double most = max_minutes * 60.0 * BOARD_SAMPLE_RATE;
    // A second to spare for the resampler's rounding.
    Reading reading{read, info, static_cast<std::size_t>(most) + BOARD_SAMPLE_RATE, {}, nullptr, {}, 0, error};
    bool ok = start_meter(reading.meter);
    if (!ok)
        error = tr("the loudness meter could not be had");
    ok = ok && read_all(handle, reading, max_minutes, progress);
    if (!info.length_known)
        info.frames = reading.frames_read;
    stop_meter(reading.meter);
    if (reading.resampler != nullptr)
        soxr_delete(reading.resampler);
    (void)sf_close(handle);
    if (!ok)
        read = RecordingRead{};
    return ok;
}

void find_sound(const MessageSamples& samples, float peak, std::size_t& first, std::size_t& last)
{
    const double threshold = std::max(SILENCE_FLOOR, peak * SILENCE_BELOW_PEAK);
    const std::size_t count = samples.count;
    const std::size_t windows = (count + WINDOW - 1) / WINDOW;
    auto loud = [&](std::size_t window) {
        const std::size_t end = std::min(count, (window + 1) * WINDOW);
        for (std::size_t i = window * WINDOW; i < end; ++i) {
            if (std::fabs(sample_at(samples, i)) >= threshold)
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
    const std::size_t end_sample = std::min(count, end * WINDOW);
    first = begin_sample > LEAD_MARGIN ? begin_sample - LEAD_MARGIN : 0;
    last = std::min(count, end_sample + TAIL_MARGIN);
}

bool start_meter(LoudnessMeter& meter)
{
    meter.state = ebur128_init(1, BOARD_SAMPLE_RATE, EBUR128_MODE_I);
    return meter.state != nullptr;
}

bool add_to_meter(LoudnessMeter& meter, const float* samples, std::size_t count)
{
    return count == 0 ||
           ebur128_add_frames_float(static_cast<ebur128_state*>(meter.state), samples, count) == EBUR128_SUCCESS;
}

bool meter_loudness(LoudnessMeter& meter, double& loudness)
{
    return ebur128_loudness_global(static_cast<ebur128_state*>(meter.state), &loudness) == EBUR128_SUCCESS;
}

void stop_meter(LoudnessMeter& meter)
{
    auto* state = static_cast<ebur128_state*>(meter.state);
    if (state != nullptr)
        ebur128_destroy(&state);
    meter.state = nullptr;
}

void start_limiter(Limiter& limiter, double gain, double ceiling)
{
    limiter = Limiter{};
    limiter.gain = gain;
    limiter.ceiling = ceiling;
}

namespace {

// Gives out the sample LIMIT_AHEAD - 1 before the last one taken (at), now
// that the needs of all LIMIT_AHEAD from it are known, or as many as there are
// at the end.
float give_out(Limiter& limiter, std::size_t at)
{
    // The least need over [at, at + LIMIT_AHEAD).
    while (limiter.rising_index[limiter.rising_first] < at) {
        limiter.rising_first = (limiter.rising_first + 1) & LIMIT_RING_MASK;
        --limiter.rising_count;
    }
    float held = limiter.rising_need[limiter.rising_first];
    // Release: the gain climbs back at a bounded pace.
    if (at > 0)
        held = std::min(held, limiter.held[(at - 1) & LIMIT_RING_MASK] + LIMIT_RELEASE_STEP);
    // Attack: the average of the LIMIT_AHEAD held values up to this sample.
    // Every one of them already holds the peak's own need, so the average does
    // too; near the start it is over the values there are, each of which
    // covers this sample as well.
    const std::size_t slot = at & LIMIT_RING_MASK;
    limiter.sum += held;
    if (at >= LIMIT_AHEAD)
        limiter.sum -= limiter.held[(at - LIMIT_AHEAD) & LIMIT_RING_MASK];
    limiter.held[slot] = held;
    const std::size_t span = std::min(at + 1, LIMIT_AHEAD);
    const double gain_here =
        std::min(limiter.sum / static_cast<double>(span), static_cast<double>(limiter.need[slot]));
    limiter.deepest = std::min(limiter.deepest, gain_here);
    return static_cast<float>(std::clamp(limiter.scaled[slot] * gain_here, -limiter.ceiling, limiter.ceiling));
}

}  // namespace

std::size_t limit_samples(Limiter& limiter, const float* samples, std::size_t count, float* out)
{
    std::size_t made = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = limiter.taken++;
        const auto scaled = static_cast<float>(samples[k] * limiter.gain);
        const double level = std::fabs(scaled);
        const float need = level > limiter.ceiling ? static_cast<float>(limiter.ceiling / level) : 1.0F;
        limiter.scaled[i & LIMIT_RING_MASK] = scaled;
        limiter.need[i & LIMIT_RING_MASK] = need;
        while (limiter.rising_count > 0) {
            const std::size_t back = (limiter.rising_first + limiter.rising_count - 1) & LIMIT_RING_MASK;
            if (limiter.rising_need[back] < need)
                break;
            --limiter.rising_count;
        }
        const std::size_t slot = (limiter.rising_first + limiter.rising_count) & LIMIT_RING_MASK;
        limiter.rising_index[slot] = i;
        limiter.rising_need[slot] = need;
        ++limiter.rising_count;
        if (i + 1 >= LIMIT_AHEAD)
            out[made++] = give_out(limiter, i + 1 - LIMIT_AHEAD);
    }
    return made;
}

std::size_t finish_limiter(Limiter& limiter, float* out)
{
    std::size_t made = 0;
    const std::size_t count = limiter.taken;
    for (std::size_t i = count; i + 1 < count + LIMIT_AHEAD; ++i) {
        if (i + 1 >= LIMIT_AHEAD)
            out[made++] = give_out(limiter, i + 1 - LIMIT_AHEAD);
    }
    return made;
}

double limiter_cut(const Limiter& limiter)
{
    return limiter.deepest < 1 ? -20 * std::log10(limiter.deepest) : 0;
}

double apply_limited_gain(const float* samples, std::size_t count, double gain, double ceiling,
                          std::vector<float>& out)
{
    out.resize(count + LIMIT_AHEAD);
    Limiter limiter;
    start_limiter(limiter, gain, ceiling);
    std::size_t made = limit_samples(limiter, samples, count, out.data());
    made += finish_limiter(limiter, out.data() + made);
    out.resize(made);
    return limiter_cut(limiter);
}

std::size_t to_linear16(const float* samples, std::size_t count, double gain, std::int16_t* out)
{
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

#include "prep/message_pipeline.h"

#include <cstdint>
#include <vector>

#include "prep/staged_file.h"
#include "terminal/translation.h"

namespace {

// Aimed a hundredth of a dB under -1 dBFS, so that rounding to 16 bits
// cannot take the peak over it.
constexpr double PEAK_CEILING_DB = -1.01;
// A quiet recording is raised no further: past this it is mostly noise.
constexpr double MAX_GAIN_DB = 40.0;
// The meter needs one 400 ms block.
constexpr std::size_t SHORTEST_MEASURED = BOARD_SAMPLE_RATE * 4 / 10;
// Encoded bytes gathered before a write.
constexpr std::size_t WRITE_BLOCK = 65536;

double linear(double db)
{
    return std::pow(10.0, db / 20);
}

// Whether any sample of the message, times gain, would stand over the ceiling.
bool over_ceiling(float peak, double gain)
{
    return std::fabs(static_cast<float>(peak * gain)) > linear(PEAK_CEILING_DB);
}

// How the samples are shaped on their way into the file.
enum class Shaping { KEPT, SCALED, LIMITED };

struct Writer {
    StagedFile file;
    MessageEncoder encoder;
    LoudnessMeter* meter = nullptr;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> linear;
    std::size_t written = 0;
    std::size_t clipped = 0;
    bool ok = true;
};

void put_samples(Writer& writer, const float* samples, std::size_t count, std::string& error)
{
    if (!writer.ok || count == 0)
        return;
    if (writer.meter != nullptr && !add_to_meter(*writer.meter, samples, count)) {
        error = tr("the loudness meter failed");
        writer.ok = false;
        return;
    }
    writer.clipped += to_linear16(samples, count, 1.0, writer.linear.data());
    encode_samples(writer.encoder, writer.linear.data(), count, writer.bytes);
    if (writer.bytes.size() >= WRITE_BLOCK) {
        writer.ok = write_staged(writer.file, writer.bytes.data(), writer.bytes.size(), error);
        writer.written += writer.bytes.size();
        writer.bytes.clear();
    }
}

// Writes samples [first, last), shaped, into a temporary file beside output,
// and feeds them to meter, when one is given. The caller commits or discards
// the file; on failure there is none.
bool write_message(const MessageSamples& samples, std::size_t first, std::size_t last, Shaping shaping,
                   double gain, const std::string& output, MessageFormat format, LoudnessMeter* meter,
                   StagedFile& file, MessageMade& made, double& cut, std::string& error)
{
    const std::size_t count = last - first;
    // An even count of A-law or mu-law bytes: the console drops an odd last one.
    const bool pad = (format == MessageFormat::ALAW || format == MessageFormat::ULAW) && count % 2 != 0;
    Writer writer;
    writer.meter = meter;
    writer.linear.resize(MESSAGE_BLOCK + LIMIT_AHEAD);
    writer.bytes.reserve(WRITE_BLOCK + MESSAGE_BLOCK * 2);
    if (!stage_file(output, writer.file, error))
        return false;
    if (!start_message(writer.encoder, format, count + (pad ? 1 : 0), writer.bytes)) {
        error = tr("the GSM encoder could not be had");
        discard_staged(writer.file);
        return false;
    }
    std::vector<float> shaped(MESSAGE_BLOCK + LIMIT_AHEAD);
    Limiter limiter;
    start_limiter(limiter, gain, linear(PEAK_CEILING_DB));
    for_each_stretch(samples, first, last, [&](const float* stretch, std::size_t length) {
        switch (shaping) {
        case Shaping::KEPT:
            put_samples(writer, stretch, length, error);
            break;
        case Shaping::SCALED:
            for (std::size_t i = 0; i < length; ++i)
                shaped[i] = static_cast<float>(stretch[i] * gain);
            put_samples(writer, shaped.data(), length, error);
            break;
        case Shaping::LIMITED:
            put_samples(writer, shaped.data(), limit_samples(limiter, stretch, length, shaped.data()), error);
            break;
        }
    });
    if (shaping == Shaping::LIMITED)
        put_samples(writer, shaped.data(), finish_limiter(limiter, shaped.data()), error);
    cut = limiter_cut(limiter);
    if (pad) {
        const std::int16_t silence = 0;
        encode_samples(writer.encoder, &silence, 1, writer.bytes);
    }
    finish_message(writer.encoder, writer.bytes);
    if (writer.ok) {
        writer.ok = write_staged(writer.file, writer.bytes.data(), writer.bytes.size(), error);
        writer.written += writer.bytes.size();
    }
    if (!writer.ok) {
        discard_staged(writer.file);
        return false;
    }
    file = writer.file;
    made.samples = count + (pad ? 1 : 0);
    made.file_bytes = writer.written;
    made.clipped = writer.clipped;
    return true;
}

}  // namespace

MessageFault make_message(const char* input, const std::string& output, const MessageSettings& settings,
                          SourceInfo& source, MessageMade& made, std::string& error,
                          const ReadProgress& progress)
{
    made = MessageMade{};
    RecordingRead read;
    const bool ok = read_recording(input, settings.max_minutes, source, read, error, progress);
    made.source_clipped_runs = read.clipped_runs;
    made.first_clip_seconds = read.first_clip_seconds;
    if (!ok)
        return MessageFault::INPUT;
    if (read.samples.count == 0) {
        error = tr("it holds no audio");
        return MessageFault::INPUT;
    }
    std::size_t first = 0;
    std::size_t last = read.samples.count;
    if (settings.trim) {
        find_sound(read.samples, read.peak, first, last);
        if (first == last) {
            error = tr("it holds no sound above -60 dBFS (--no-trim keeps it as it is)");
            return MessageFault::INPUT;
        }
    }
    // Measured as the audio came in: the silence trimmed away lies under the
    // meter's gate, so the message's loudness is the recording's.
    made.loudness = last - first < SHORTEST_MEASURED ? -HUGE_VAL : read.loudness;
    made.reached = made.loudness;
    // The file is written as the gain is tried: the limiter takes some
    // loudness off the peaks it holds down, so its output is measured on the
    // way and, when it falls short, made up in another round, a few at most.
    StagedFile file;
    bool written = false;
    Shaping shaping = Shaping::KEPT;
    double gain = 1;
    if (settings.normalise && std::isfinite(made.loudness)) {
        made.gain_db = std::min(MAX_GAIN_DB, settings.loudness - made.loudness);
        for (int round = 0; round < 4; ++round) {
            gain = linear(made.gain_db);
            made.reached = made.loudness + made.gain_db;
            made.cut_db = 0;
            shaping = over_ceiling(read.peak, gain) ? Shaping::LIMITED : Shaping::SCALED;
            if (shaping == Shaping::SCALED)
                break;
            LoudnessMeter meter;
            if (!start_meter(meter)) {
                error = tr("the loudness meter could not be had");
                return MessageFault::INPUT;
            }
            written = write_message(read.samples, first, last, shaping, gain, output, settings.format, &meter, file,
                                    made, made.cut_db, error);
            double reached = made.reached;
            const bool measured = written && meter_loudness(meter, reached);
            stop_meter(meter);
            if (!written)
                return MessageFault::OUTPUT;
            if (measured)
                made.reached = reached;
            // The gain reported is the one the last round applied.
            if (made.cut_db == 0 || !measured || !std::isfinite(made.reached) ||
                std::fabs(made.reached - settings.loudness) < 0.05 || made.gain_db >= MAX_GAIN_DB || round == 3)
                break;
            discard_staged(file);
            written = false;
            made.gain_db = std::min(MAX_GAIN_DB, made.gain_db + settings.loudness - made.reached);
        }
    }
    double cut = 0;
    if (!written &&
        !write_message(read.samples, first, last, shaping, gain, output, settings.format, nullptr, file, made, cut,
                       error))
        return MessageFault::OUTPUT;
    if (!commit_staged(file, settings.replace, error))
        return MessageFault::OUTPUT;
    return MessageFault::NONE;
}

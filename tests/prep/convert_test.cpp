/*
 * Tests the conversion side of message preparation. It covers how a recording's file name splits
 * into a number and a name, how numbers go to the unnumbered, and how list entries are checked and
 * written. It also covers encoding as A-law, mu-law or PCM WAV or as GSM, the peak limiter, the
 * silence trim and option parsing. The streaming forms (MessageEncoder, Limiter, MessageSamples)
 * are fed in blocks of several sizes and must give exactly the bytes or samples of the one-call
 * forms over the whole input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "prep/convert_command.h"
#include "prep/message_audio.h"
#include "prep/message_encoding.h"
#include "check/message_names.h"
#include "upload/mulaw.h"
#include "upload/alaw.h"

namespace {

TEST(RecordingNames, LeadingNumberAndMessageName)
{
    struct Case {
        const char* path;
        int number;
        const char* name;
    };
    // Up to three leading digits before a separator or the extension make the number, and the name
    // is the rest, trimmed, without its extension. With four digits, digits followed by letters,
    // or no digits at all, the number is -1 and the whole stem is the name. Only the last path
    // component counts.
    const Case cases[] = {
        {"01-bomdia.mp3", 1, "bomdia"},
        {"gravacoes/12_menu principal.wav", 12, "menu principal"},
        {"7 - espera.flac", 7, "espera"},
        {"003.fim.ogg", 3, "fim"},
        {"255-ultima.wav", 255, "ultima"},
        {"300-alem.wav", 300, "alem"},     // a number still, refused for a list later
        {"10.wav", 10, "10"},              // digits alone: number and name
        {"2024-05-01-recado.m4a", -1, "2024-05-01-recado"},  // four digits: a date, not a number
        {"1abc.wav", -1, "1abc"},
        {"bomdia.wav", -1, "bomdia"},
        {" espaco .wav", -1, "espaco"},
        {"semextensao", -1, "semextensao"},
        {".oculto", -1, ".oculto"},
        {"pasta.v2/voz", -1, "voz"},
    };
    for (const Case& c : cases) {
        int number = 0;
        std::string name;
        split_recording_name(c.path, number, name);
        EXPECT_EQ(number, c.number) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(RecordingNames, NumbersFromNamesOrInputOrder)
{
    // With no numbers in the names, inputs are numbered 1, 2, 3 in order; given numbers are kept
    // as they are, even out of order.
    EXPECT_EQ(assign_message_numbers({-1, -1, -1}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(assign_message_numbers({5, 2, 9}), (std::vector<int>{5, 2, 9}));
    // The unnumbered take the free numbers from 1, even those a later input
    // claims being skipped.
    EXPECT_EQ(assign_message_numbers({-1, 1, -1, 3, -1}), (std::vector<int>{2, 1, 4, 3, 5}));
    // 0 counts as a given number, so the one unnumbered input still starts from 1.
    EXPECT_EQ(assign_message_numbers({0, -1}), (std::vector<int>{0, 1}));
}

TEST(ListEntries, ProblemsTheConsoleWouldHave)
{
    // An empty string means accepted. The refused cases are numbers outside 0 to 255, a name with
    // .gsm before .wav in either case, a leading space, an empty name and a line feed inside the
    // name.
    EXPECT_EQ(list_entry_problem(1, "bomdia.wav", false), "");
    EXPECT_EQ(list_entry_problem(0, "fim.gsm", true), "");
    EXPECT_EQ(list_entry_problem(255, "sub/menu.wav", false), "");
    EXPECT_NE(list_entry_problem(256, "a.wav", false), "");
    EXPECT_NE(list_entry_problem(-1, "a.wav", false), "");
    EXPECT_NE(list_entry_problem(1, "voz.gsm.wav", false), "");
    EXPECT_NE(list_entry_problem(1, "VOZ.GSM.wav", false), "");
    EXPECT_NE(list_entry_problem(1, " a.wav", false), "");
    EXPECT_NE(list_entry_problem(1, "", false), "");
    EXPECT_NE(list_entry_problem(1, "a\nb.wav", false), "");
    // "NNN:" and the name fill 98 characters at most, the line feed the 99th.
    EXPECT_EQ(list_entry_problem(100, std::string(94, 'a'), false), "");
    EXPECT_NE(list_entry_problem(100, std::string(95, 'a'), false), "");
}

TEST(ListEntries, TextWithCommentWhileThereIsRoom)
{
    // The first line is a comment naming the format; with LIST_LINES entries it is left out, and
    // the entries alone make up every line.
    EXPECT_EQ(list_text({1, 2}, {"bomdia.wav", "fim.gsm"}),
              "* numero:arquivo (mensagens-prep convert)\n1:bomdia.wav\n2:fim.gsm\n");
    const std::vector<int> numbers(LIST_LINES, 7);
    const std::vector<std::string> names(LIST_LINES, "a.wav");
    const std::string full = list_text(numbers, names);
    // rfind from position 0 only tests whether the text starts with "* ".
    EXPECT_EQ(full.rfind("* ", 0), std::string::npos);
    EXPECT_EQ(static_cast<std::size_t>(std::count(full.begin(), full.end(), '\n')), LIST_LINES);
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // Reads a little-endian 32-bit value; the top byte is widened to uint32_t first, so shifting
    // it by 24 cannot reach the sign bit of an int.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

TEST(MessageFiles, ALawWavHeaderBytesAndData)
{
    const std::int16_t samples[] = {0, 1000, -1000, 32767, -32768, -16};
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(encode_message(samples, 6, MessageFormat::ALAW, file));
    // The A-law header is 58 bytes: 12 for RIFF, 26 for fmt with an 18-byte body, 12 for fact with
    // the sample count, and 8 for the data header. The RIFF size is the file size less 8, here 58
    // - 8 + 6 = 56.
    const std::uint8_t header[] = {
        'R', 'I', 'F', 'F', 58 - 8 + 6, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 18, 0, 0, 0,
        6, 0, 1, 0,                      // A-law, mono
        0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,  // 8000 Hz, 8000 bytes a second
        1, 0, 8, 0, 0, 0,                // one byte a sample, 8 bits, no extension
        'f', 'a', 'c', 't', 4, 0, 0, 0, 6, 0, 0, 0,
        'd', 'a', 't', 'a', 6, 0, 0, 0,
    };
    ASSERT_EQ(file.size(), sizeof header + 6);
    EXPECT_EQ(0, std::memcmp(file.data(), header, sizeof header));
    // Each data byte must equal linear_to_alaw of its sample.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(file[sizeof header + i], linear_to_alaw(samples[i])) << i;
}

TEST(MessageFiles, ALawBytesAreTheConsolesForEverySample)
{
    std::vector<std::int16_t> all;
    // All 65536 int16 values, so the A-law output matches linear_to_alaw over the whole range.
    for (int sample = -32768; sample <= 32767; ++sample)
        all.push_back(static_cast<std::int16_t>(sample));
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(encode_message(all.data(), all.size(), MessageFormat::ALAW, file));
    ASSERT_EQ(file.size(), 58 + all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(file[58 + i], linear_to_alaw(all[i])) << all[i];
}

TEST(MessageFiles, MuLawAndPcmHeaders)
{
    const std::int16_t samples[] = {0, -2, 300};
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(encode_message(samples, 3, MessageFormat::ULAW, file));
    // Byte 20 is the format tag, 7 for mu-law where A-law has 6. The odd data size of 3 gets one
    // pad byte, which the RIFF size counts and the data size does not.
    EXPECT_EQ(file[20], 7);
    EXPECT_EQ(le32(file, 46), 3U);  // fact: the sample count
    EXPECT_EQ(le32(file, 54), 3U);  // data size
    EXPECT_EQ(file.size(), 58U + 3 + 1);  // the pad byte RIFF asks for
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(file[58 + 2], linear_to_mulaw(300));

    // PCM has a 16-byte fmt body and no fact chunk, so its header is 44 bytes, with 16000 bytes a
    // second. The samples are little-endian: -2 is FE FF and 300 is 2C 01.
    ASSERT_TRUE(encode_message(samples, 3, MessageFormat::PCM, file));
    const std::uint8_t header[] = {
        'R', 'I', 'F', 'F', 36 + 6, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
        0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
        'd', 'a', 't', 'a', 6, 0, 0, 0,
        0, 0, 0xFE, 0xFF, 0x2C, 0x01,
    };
    ASSERT_EQ(file.size(), sizeof header);
    EXPECT_EQ(0, std::memcmp(file.data(), header, sizeof header));
}

TEST(MessageFiles, GsmFramesAndLineFigures)
{
    std::vector<std::int16_t> samples(161, 1000);
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(encode_message(samples.data(), samples.size(), MessageFormat::GSM, file));
    // The 161st sample starts a second frame, so the file holds two whole frames.
    ASSERT_EQ(file.size(), 2 * GSM_FRAME_BYTES);
    // Every frame of libgsm's own layout starts with the magic nibble 0xD.
    EXPECT_EQ(file[0] >> 4, 0xD);
    EXPECT_EQ(file[GSM_FRAME_BYTES] >> 4, 0xD);
    EXPECT_EQ(payload_bytes(161, MessageFormat::GSM), 68U);
    EXPECT_EQ(payload_bytes(161, MessageFormat::PCM), 161U);
    // 16 bytes take 0.002 s and 17 take 0.004 s, so the time rounds up to whole 16-byte steps of 2
    // ms; 8000 bytes make 500 steps, 1.0 s.
    EXPECT_DOUBLE_EQ(seconds_on_line(16), 0.002);
    EXPECT_DOUBLE_EQ(seconds_on_line(17), 0.004);
    EXPECT_DOUBLE_EQ(seconds_on_line(8000), 1.0);
}

// The message file is written in blocks of whatever size the stages give:
// the bytes must not depend on where the blocks end (a GSM frame or an odd
// PCM count straddles them).
TEST(MessageFiles, WrittenInBlocksAsWhole)
{
    std::vector<std::int16_t> samples(1001);
    // 1001 samples: an odd count for PCM, and six full 160-sample GSM frames plus 41 left over.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(9000 * std::sin(0.05 * static_cast<double>(i)));
    for (const MessageFormat format : {MessageFormat::ALAW, MessageFormat::ULAW, MessageFormat::PCM, MessageFormat::GSM}) {
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(encode_message(samples.data(), samples.size(), format, whole));
        // Blocks of 1, 7 and 333 cut frames at odd places, and 159 and 160 fall just under and on
        // a frame.
        for (const std::size_t block : {1U, 7U, 159U, 160U, 333U}) {
            std::vector<std::uint8_t> pieces;
            MessageEncoder encoder;
            // start_message is given the total sample count before any samples, yet the output
            // must match although the samples then arrive in pieces.
            ASSERT_TRUE(start_message(encoder, format, samples.size(), pieces));
            for (std::size_t at = 0; at < samples.size(); at += block)
                encode_samples(encoder, samples.data() + at, std::min(block, samples.size() - at), pieces);
            finish_message(encoder, pieces);
            EXPECT_EQ(pieces, whole) << static_cast<int>(format) << " in blocks of " << block;
        }
    }
}

TEST(MuLaw, G711Codes)
{
    struct Case {
        std::int16_t sample;
        std::uint8_t code;
    };
    // As the classic G.711 reference code gives them: the sample shifted down
    // to 14 bits (toward minus infinity), the bias of 33, the byte inverted.
    const Case cases[] = {
        {0, 0xFF}, {-1, 0x7E}, {4, 0xFE}, {-4, 0x7E}, {32767, 0x80}, {-32768, 0x00},
        {32635, 0x80}, {1000, 0xCE}, {-1000, 0x4E}, {128, 0xEF}, {8000, 0xA0},
    };
    // Worked for 1000: shifted down to 250, plus 33 gives 283, which is segment 3 with mantissa
    // (283 >> 4) & 0xF = 1. That is 0x31, and inverted it is 0xCE.
    for (const Case& c : cases)
        EXPECT_EQ(linear_to_mulaw(c.sample), c.code) << c.sample;
}

TEST(Limiter, HoldsPeaksAndLeavesQuietAudioAlone)
{
    std::vector<float> quiet(800, 0.1F);
    std::vector<float> out;
    // 0.1 at gain 2.0 is 0.2, under the 0.9 ceiling, so the reported cut is 0 and every sample is
    // simply doubled.
    EXPECT_EQ(apply_limited_gain(quiet.data(), quiet.size(), 2.0, 0.9, out), 0.0);
    for (const float sample : out)
        EXPECT_FLOAT_EQ(sample, 0.2F);

    // A burst twice the ceiling amid quiet audio: held under the ceiling
    // everywhere, the audio far from it untouched.
    std::vector<float> burst(8000);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<float>(0.1 * std::sin(0.3 * static_cast<double>(i)));
    for (std::size_t i = 4000; i < 4010; ++i)
        burst[i] = i % 2 == 0 ? 0.9F : -0.9F;
    const double cut = apply_limited_gain(burst.data(), burst.size(), 2.0, 0.9, out);
    // ±0.9 at gain 2.0 is 1.8, twice the ceiling, so the cut reported is 20·log10(2), about 6.02
    // dB. Samples 100 and 7900, far from the burst, keep the full gain.
    EXPECT_NEAR(cut, 20 * std::log10(2.0), 0.01);
    for (const float sample : out)
        ASSERT_LE(std::fabs(sample), 0.9F + 1e-6F);
    EXPECT_FLOAT_EQ(out[100], burst[100] * 2.0F);
    EXPECT_FLOAT_EQ(out[7900], burst[7900] * 2.0F);
}

// The limiter runs over the message in the store's stretches: fed in blocks
// of any size it gives what it gives over the whole, sample for sample.
TEST(Limiter, SameInBlocksAsWhole)
{
    std::vector<float> audio(3000);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<float>(0.3 * std::sin(0.2 * static_cast<double>(i)));
    for (std::size_t i = 1000; i < 1003; ++i)
        audio[i] = 0.95F;
    audio[2990] = -1.0F;  // a peak within the look-ahead of the end
    std::vector<float> whole;
    const double cut = apply_limited_gain(audio.data(), audio.size(), 1.5, 0.89, whole);
    ASSERT_EQ(whole.size(), audio.size());
    // The 0.95 run at gain 1.5 reaches 1.425, about 4.1 dB over 0.89, and the -1.0 at 2990 reaches
    // 1.5, about 4.5 dB over, so the cut must pass 4 dB.
    EXPECT_GT(cut, 4.0);
    for (const std::size_t block : {1U, 79U, 80U, 81U, 1000U}) {
        Limiter limiter;
        start_limiter(limiter, 1.5, 0.89);
        // Each limit_samples call returns how many samples it wrote, and finish_limiter writes the
        // rest; the buffer has LIMIT_AHEAD samples of extra room for them.
        std::vector<float> pieces(audio.size() + LIMIT_AHEAD);
        std::size_t made = 0;
        for (std::size_t at = 0; at < audio.size(); at += block)
            made += limit_samples(limiter, audio.data() + at, std::min(block, audio.size() - at), pieces.data() + made);
        made += finish_limiter(limiter, pieces.data() + made);
        pieces.resize(made);
        EXPECT_EQ(pieces, whole) << "in blocks of " << block;
        EXPECT_EQ(limiter_cut(limiter), cut);
    }
    // Shorter than the look-ahead.
    std::vector<float> short_out;
    // The ten samples from 995 include the 0.95 run, so even with less audio than the look-ahead
    // the output must stay under the ceiling.
    apply_limited_gain(audio.data() + 995, 10, 1.5, 0.89, short_out);
    ASSERT_EQ(short_out.size(), 10U);
    for (const float sample : short_out)
        EXPECT_LE(std::fabs(sample), 0.89F + 1e-6F);
}

TEST(Trim, SoundBetweenSilencesWithMargins)
{
    // Past the first of the store's blocks, so that the windows cross one.
    MessageSamples samples;
    // Appending 100 samples and then the rest also places an append boundary inside the silence
    // before the sound.
    std::vector<float> audio(MESSAGE_BLOCK + 16000, 0.0F);
    const std::size_t start = MESSAGE_BLOCK + 4000 - 4;
    for (std::size_t i = start; i < start + 4000; ++i)
        audio[i] = (i % 2 == 0) ? 0.5F : -0.5F;
    append_samples(samples, audio.data(), 100);
    append_samples(samples, audio.data() + 100, audio.size() - 100);
    ASSERT_EQ(samples.count, audio.size());
    std::size_t first = 0;
    std::size_t last = 0;
    find_sound(samples, 0.5F, first, last);
    EXPECT_EQ(first, start / 80 * 80 - 800);          // the window's start, 100 ms before
    EXPECT_EQ(last, (start + 4000 + 79) / 80 * 80 + 1600);  // the window's end, 200 ms after
    MessageSamples silence;
    std::vector<float> quiet(16000, 0.0005F);
    append_samples(silence, quiet.data(), quiet.size());
    // A level equal to the threshold all the way through counts as no sound, and find_sound then
    // gives first equal to last.
    find_sound(silence, 0.0005F, first, last);
    EXPECT_EQ(first, last);
}

TEST(ConvertOptions, ParsedAndRefused)
{
    // The program name goes first, as in argv, and const is cast away because
    // parse_convert_options takes char**.
    auto parse = [](std::vector<const char*> args, ConvertOptions& options, std::string& error) {
        args.insert(args.begin(), "convert");
        return parse_convert_options(static_cast<int>(args.size()), const_cast<char**>(args.data()), options, error);
    };
    ConvertOptions options;
    std::string error;
    // Options can come between inputs, and after "--" a word starting with "-" is taken as an
    // input.
    ASSERT_TRUE(parse({"a.mp3", "-o", "out", "--format", "gsm", "--list", "k.cfg", "b.wav", "--loudness", "-23",
                       "--no-trim", "--no-normalise", "--force", "--max-minutes", "130", "--", "-c.wav"},
                      options, error))
        << error;
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a.mp3", "b.wav", "-c.wav"}));
    EXPECT_EQ(options.out_dir, "out");
    EXPECT_EQ(options.format, MessageFormat::GSM);
    EXPECT_EQ(options.list, "k.cfg");
    EXPECT_EQ(options.loudness, -23.0);
    EXPECT_FALSE(options.trim);
    EXPECT_FALSE(options.normalise);
    EXPECT_TRUE(options.force);
    EXPECT_EQ(options.max_minutes, 130);

    // Refused: no inputs, an unknown format, a loudness of 5 or "loud", -o without its value, an
    // unknown option, and a max-minutes value that is 0, not whole, over 1440 or missing. Each
    // refusal must also set an error.
    const std::vector<std::vector<const char*>> refused = {
        {},
        {"a.wav", "--format", "mp3"},
        {"a.wav", "--loudness", "5"},
        {"a.wav", "--loudness", "loud"},
        {"a.wav", "-o"},
        {"a.wav", "--bogus"},
        {"a.wav", "--max-minutes", "0"},
        {"a.wav", "--max-minutes", "2.5"},
        {"a.wav", "--max-minutes", "1441"},
        {"a.wav", "--max-minutes"},
    };
    for (const auto& args : refused) {
        ConvertOptions refused_options;
        error.clear();
        EXPECT_FALSE(parse(args, refused_options, error)) << args.size();
        EXPECT_FALSE(error.empty());
    }
}

// Values are read as in the C locale even where the locale's numbers have a
// decimal comma: the operator types the figures the help and the report show.
TEST(ConvertOptions, NumbersReadTheSameInAnyLocale)
{
    // The current LC_NUMERIC is saved so it can be put back at the end; the test is skipped where
    // pt_BR.UTF-8 is not installed.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") == nullptr)
        GTEST_SKIP() << "no pt_BR.UTF-8 locale";
    struct Case {
        const char* loudness;
        bool taken;
        double value;
    };
    // Under pt_BR, "-20,5" must still be refused and "-20.5" taken. A leading space and an
    // exponent are accepted, and a trailing space is refused.
    const Case cases[] = {
        {"-20.5", true, -20.5},
        {"-20,5", false, 0},
        {" -7", true, -7},
        {"-1e1", true, -10},
        {"-18 ", false, 0},
    };
    for (const Case& c : cases) {
        const char* args[] = {"convert", "a.wav", "--loudness", c.loudness};
        ConvertOptions options;
        std::string error;
        EXPECT_EQ(parse_convert_options(4, const_cast<char**>(args), options, error), c.taken) << c.loudness;
        if (c.taken) {
            EXPECT_EQ(options.loudness, c.value) << c.loudness;
        }
    }
    (void)std::setlocale(LC_NUMERIC, before.c_str());
}

}  // namespace

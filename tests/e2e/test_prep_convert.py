"""mensagens-prep convert as operators run it, judged by real peers: sox reads
every message file back and measures tones and peaks, ffmpeg's ebur128 filter
measures loudness, Python's G.711 codec and sox's GSM encoder give the bytes
to match, and mensagens-sim loads what it wrote."""

import array
import math
import os
import re
import struct
import subprocess
import sys
import unittest
import warnings

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, SIM, SOURCE, remove, run_piped, scratch_dir  # noqa: E402

PREP = os.path.join(BUILD, "prep", "mensagens-prep")

FORMATS = {
    # --format: extension, what sox says of the encoding
    "alaw": (".wav", "A-law"),
    "ulaw": (".wav", "u-law"),
    "pcm": (".wav", "Signed Integer PCM"),
    "gsm": (".gsm", "GSM"),
}


def run(args, cwd):
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=120)
    return result.returncode, result.stdout, result.stderr


def convert(cwd, *args):
    return run([PREP, "convert", *args], cwd)


def sox(cwd, *args):
    status, out, err = run(["sox", *args], cwd)
    assert status == 0, err
    return out + err


def soxi(cwd, option, path):
    return run(["soxi", option, path], cwd)[1].strip()


def samples_of(cwd, path):
    """The file's audio as 16-bit samples at 8 kHz, decoded by sox."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-"], cwd=cwd,
                         stdout=subprocess.PIPE, check=True).stdout
    return array.array("h", raw)


def stat_of(cwd, path, name, *effects):
    """One figure of sox's stats effect, in dB."""
    text = sox(cwd, path, "-n", *effects, "stats")
    found = re.search(r"^" + re.escape(name) + r"\s+(-?[\d.]+|-inf)", text, re.M)
    assert found, text
    return float(found.group(1))


def integrated_loudness(cwd, path):
    """ffmpeg's EBU R128 meter, its summary's integrated loudness."""
    status, _, err = run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"],
                         cwd)
    assert status == 0, err
    return float(re.findall(r"I:\s+(-?[\d.]+) LUFS", err)[-1])


def frequency(samples, rate):
    """From the first to the last rising zero crossing, interpolated."""
    rising = [i + s0 / (s0 - s1) for i, (s0, s1) in enumerate(zip(samples, samples[1:])) if s0 < 0 <= s1]
    return (len(rising) - 1) * rate / (rising[-1] - rising[0])


def wav_data(path):
    with open(path, "rb") as file:
        data = file.read()
    at = data.index(b"data") + 8
    return data[at:at + int.from_bytes(data[at - 4:at], "little")]


def write_wav(path, rate, samples, floating=False):
    """A mono WAV as its header says, whatever the rate: 16-bit, or 32-bit float."""
    data = struct.pack(f"<{len(samples)}{'f' if floating else 'h'}", *samples)
    size = 4 if floating else 2
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                   struct.pack("<IHHIIHH", 16, 3 if floating else 1, 1, rate, rate * size, size, 8 * size) +
                   b"data" + struct.pack("<I", len(data)) + data)


def speak(cwd, name, text, volume=1.0):
    """Speech as espeak-ng makes it: 22050 Hz mono 16-bit."""
    spoken = os.path.join(cwd, "espeak-" + name + ".wav")
    subprocess.run(["espeak-ng", "-v", "pt-br", "-s", "150", "-w", spoken, text], check=True)
    sox(cwd, spoken, name, "vol", str(volume))
    os.remove(spoken)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def assertNothingIn(self, folder):
        if os.path.exists(self.path(folder)):
            self.assertEqual(os.listdir(self.path(folder)), [])

    def converted(self, *args):
        status, out, err = convert(self.dir, *args)
        self.assertEqual(status, 0, err)
        self.assertNotIn("\r", err)  # no progress bar when standard error is no terminal
        return out


class PeersReadWhatItWrites(Case):
    def test_sox_reads_every_format_back_at_8_khz_mono(self):
        speak(self.dir, "01-bomdia.mp3.wav", "Bom dia. Bem-vindo ao nosso atendimento.")
        # MP3 and stereo at 44.1 kHz in, as a phone or a PC would give it.
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "01-bomdia.mp3.wav", "-ar", "44100", "-ac", "2",
                        "01-bomdia.mp3"], cwd=self.dir, check=True)
        length = float(soxi(self.dir, "-D", "01-bomdia.mp3.wav"))
        for name, (extension, encoding) in FORMATS.items():
            with self.subTest(format=name):
                out = self.converted("01-bomdia.mp3", "--format", name, "-o", name)
                message = os.path.join(name, "bomdia" + extension)
                self.assertIn("-> " + message + ":", out)
                self.assertEqual(soxi(self.dir, "-r", message), "8000")
                self.assertEqual(soxi(self.dir, "-c", message), "1")
                self.assertEqual(soxi(self.dir, "-e", message), encoding)
                # Trimmed of espeak's silences, never longer than the speech.
                seconds = len(samples_of(self.dir, message)) / 8000
                self.assertGreater(seconds, length - 0.6)
                self.assertLessEqual(seconds, length + 0.02)
                self.assertEqual(os.listdir(self.path(name)), ["bomdia" + extension])

    def test_every_kind_of_recording_the_console_refuses_becomes_a_message(self):
        speak(self.dir, "fala.wav", "Aguarde um momento, por favor.")
        length = float(soxi(self.dir, "-D", "fala.wav"))
        # name, the program that makes it, its options, what libsndfile calls it
        kinds = [
            ("extensible.wav", "sox", ["-r", "48000", "-c", "2", "-b", "24"], "WAVEX (Microsoft), Signed 24 bit PCM"),
            ("float.wav", "sox", ["-e", "floating-point", "-b", "32"], "32 bit float"),
            ("oito.wav", "sox", ["-r", "11025", "-b", "8", "-e", "unsigned"], "Unsigned 8 bit PCM"),
            ("lista.wav", "ffmpeg", ["-ac", "2", "-ar", "44100"], "WAV (Microsoft), Signed 16 bit PCM"),
            ("apple.aiff", "sox", [], "AIFF"),
            ("livre.flac", "ffmpeg", [], "FLAC"),
            ("vorbis.ogg", "ffmpeg", ["-c:a", "libvorbis"], "Vorbis"),
            ("opus.opus", "ffmpeg", ["-c:a", "libopus"], "Opus"),
            ("mpeg.mp3", "ffmpeg", ["-ac", "2", "-ar", "44100"], "MPEG Layer III"),
        ]
        for name, maker, options, called in kinds:
            with self.subTest(name=name):
                if maker == "sox":
                    sox(self.dir, "fala.wav", *options, name)
                else:
                    subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "fala.wav", *options, name],
                                   cwd=self.dir, check=True)
                out = self.converted(name, "-o", "out", "--force")
                self.assertIn(called, out.splitlines()[0])
                message = os.path.join("out", os.path.splitext(name)[0] + ".wav")
                seconds = len(samples_of(self.dir, message)) / 8000
                self.assertGreater(seconds, length - 0.6)
                self.assertLessEqual(seconds, length + 0.1)
                self.assertAlmostEqual(integrated_loudness(self.dir, message), -18.0, delta=1.0)
        # The WAV that ffmpeg writes carries a LIST chunk the console refuses;
        # what convert writes carries none.
        with open(self.path("lista.wav"), "rb") as file:
            self.assertIn(b"LIST", file.read())
        with open(self.path("out", "lista.wav"), "rb") as file:
            data = file.read()
        self.assertEqual([data[12:16], data[38:42], data[50:54]], [b"fmt ", b"fact", b"data"])

    def test_a_1_khz_tone_keeps_its_frequency_and_duration(self):
        sox(self.dir, "-n", "-r", "44100", "-c", "2", "-b", "16", "tom.wav", "synth", "2", "sine", "1000", "vol", "0.5")
        for name in ("pcm", "alaw"):
            with self.subTest(format=name):
                self.converted("tom.wav", "--format", name, "-o", name)
                samples = samples_of(self.dir, os.path.join(name, "tom.wav"))
                self.assertAlmostEqual(len(samples), 16000, delta=2)
                self.assertAlmostEqual(frequency(samples, 8000), 1000, delta=0.5)

    def test_a_5_khz_tone_above_the_boards_band_comes_out_60_db_down(self):
        sox(self.dir, "-n", "-r", "44100", "-c", "2", "-b", "16", "agudo.wav", "synth", "2", "sine", "5000",
            "vol", "0.5")
        self.converted("agudo.wav", "--format", "pcm", "--no-normalise", "--no-trim", "-o", "out")
        # The tone's abrupt start and end are clicks with energy in every band:
        # the steady tone between them is what the filter has to stop.
        before = stat_of(self.dir, "agudo.wav", "RMS lev dB")
        after = stat_of(self.dir, os.path.join("out", "agudo.wav"), "RMS lev dB", "trim", "0.25", "1.5")
        self.assertLessEqual(after, before - 60, (before, after))

    def test_speech_at_any_level_comes_out_at_the_target_loudness_under_1_dbfs_peak(self):
        speak(self.dir, "baixo.wav", "Para vendas, tecle um. Para suporte, tecle dois.", volume=0.05)
        speak(self.dir, "alto.wav", "Aguarde um momento, por favor.", volume=1.0)
        for target, extra in ((-18.0, []), (-23.0, ["--loudness", "-23"]), (-14.0, ["--loudness", "-14"])):
            for name in ("alaw", "pcm", "ulaw"):
                folder = f"{name}{int(target)}"
                self.converted("baixo.wav", "alto.wav", "--format", name, "-o", folder, *extra)
                for message in ("baixo.wav", "alto.wav"):
                    with self.subTest(target=target, format=name, message=message):
                        path = os.path.join(folder, message)
                        self.assertAlmostEqual(integrated_loudness(self.dir, path), target, delta=1.0)
                        self.assertLessEqual(stat_of(self.dir, path, "Pk lev dB"), -1.0)

    def test_no_normalise_keeps_the_level(self):
        speak(self.dir, "voz.wav", "Obrigado pela ligacao.", volume=0.3)
        self.converted("voz.wav", "--no-normalise", "--format", "pcm", "-o", "out")
        self.assertAlmostEqual(integrated_loudness(self.dir, os.path.join("out", "voz.wav")),
                               integrated_loudness(self.dir, "voz.wav"), delta=1.0)


class SameBytesAsThePeers(Case):
    """A recording already at 8 kHz, with its level and length kept, goes
    through unchanged: the bytes are the encoders' alone."""

    def setUp(self):
        super().setUp()
        speak(self.dir, "fala.wav", "Bom dia. Bem-vindo ao nosso atendimento.")
        # An even count of samples, so that no pad byte differs.
        sox(self.dir, "fala.wav", "-r", "8000", "-b", "16", "voz.wav", "trim", "0", "2")
        self.pcm = samples_of(self.dir, "voz.wav")
        self.assertEqual(len(self.pcm), 16000)

    def test_mu_law_bytes_are_g711s(self):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                import audioop
        except ImportError:
            self.skipTest("this Python has no audioop")
        self.converted("voz.wav", "--format", "ulaw", "--no-normalise", "--no-trim", "-o", "out")
        self.assertEqual(wav_data(self.path("out", "voz.wav")), audioop.lin2ulaw(self.pcm.tobytes(), 2))

    def test_gsm_frames_are_those_sox_encodes(self):
        self.converted("voz.wav", "--format", "gsm", "--no-normalise", "--no-trim", "-o", "out")
        sox(self.dir, "-D", "voz.wav", "sox.gsm")
        with open(self.path("out", "voz.gsm"), "rb") as ours, open(self.path("sox.gsm"), "rb") as theirs:
            frames = ours.read()
            self.assertEqual(len(frames), 100 * 33)
            self.assertEqual(frames, theirs.read())

    def test_the_board_gets_the_same_a_law_from_the_file_as_from_the_console(self):
        self.converted("voz.wav", "--no-normalise", "--no-trim", "-o", "out")
        keys = b"31\nvoz.wav\n32\nout/voz.wav\n\x1b"
        status, out = run_piped(SIM, keys, cwd=self.dir, args=["--board", "placa"])
        self.assertEqual(status, 0)
        text = out.decode("latin-1")
        self.assertIn("(PCM 16 bits) ", text)
        self.assertIn("(PCM lei-a) ", text)
        self.assertEqual(text.count("Mensagem enviada."), 2, text)
        with open(self.path("placa", "001.bin"), "rb") as console, open(self.path("placa", "002.bin"), "rb") as ours:
            self.assertEqual(console.read(), ours.read())


class TheConsoleLoadsIt(Case):
    def test_every_format_loads_with_key_3(self):
        speak(self.dir, "recado.wav", "Aguarde um momento, por favor.")
        keys = b""
        for number, name in enumerate(FORMATS, start=1):
            self.converted("recado.wav", "--format", name, "-o", name)
            keys += f"3{number}\n{name}/recado{FORMATS[name][0]}\n".encode()
        status, out = run_piped(SIM, keys + b"\x1b", cwd=self.dir, args=["--board", "placa"])
        self.assertEqual(status, 0)
        text = out.decode("latin-1")
        self.assertEqual(text.count("Mensagem enviada."), 4, text)
        self.assertNotIn("Erro", text)
        self.assertEqual(sorted(os.listdir(self.path("placa"))),
                         [".mensagens-board", "001.bin", "001.wav", "002.bin", "002.wav", "003.bin", "003.wav",
                          "004.bin", "004.gsm"])


class Refusals(Case):
    def setUp(self):
        super().setUp()
        speak(self.dir, "voz.wav", "Bom dia.")

    def test_what_libsndfile_cannot_read_gets_the_ffmpeg_command(self):
        # A name the shell would take apart: the suggested command, pasted
        # into sh, must still name the very file.
        name = "grava d'ela $(x).m4a"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "voz.wav", name], cwd=self.dir, check=True)
        status, out, err = convert(self.dir, name, "voz.wav", "-o", "out")
        self.assertEqual(status, 2)
        self.assertIn(name + ": MPEG-4 audio (M4A/AAC) is not a format libsndfile reads", err)
        command = err.split("convert it with ffmpeg first:\n", 1)[1].splitlines()[0].strip()
        self.assertTrue(command.startswith("ffmpeg -i "), command)
        # Nothing of the batch is written when one input cannot be read.
        self.assertNothingIn("out")
        subprocess.run(["sh", "-c", command.replace("ffmpeg -i", "ffmpeg -loglevel error -i", 1)], cwd=self.dir,
                       check=True)
        self.converted("grava d'ela $(x).flac", "-o", "out")

    def test_silence_is_no_message_and_leaves_no_file(self):
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "nada.wav", "trim", "0", "1")
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "vazio.wav", "trim", "0", "0")
        for name, said in (("nada.wav", "it holds no sound above -60 dBFS"), ("vazio.wav", "it holds no audio")):
            with self.subTest(name=name):
                status, _, err = convert(self.dir, "voz.wav", name, "-o", "out", "--force")
                self.assertEqual(status, 2)
                self.assertIn(name + ": " + said, err)
                self.assertEqual(os.listdir(self.path("out")), ["voz.wav"])
        # Kept whole, silence is converted as it is, at its level.
        out = self.converted("nada.wav", "--no-trim", "-o", "whole")
        self.assertIn("level kept", out)
        self.assertEqual(len(samples_of(self.dir, os.path.join("whole", "nada.wav"))), 8000)

    def test_inputs_that_are_no_regular_files_are_refused_without_blocking(self):
        os.mkfifo(self.path("cano.wav"))
        os.mkdir(self.path("pasta.wav"))
        status, _, err = convert(self.dir, "cano.wav", "pasta.wav", "voz.wav", "-o", "out")
        self.assertEqual(status, 2)
        self.assertIn("cano.wav: not a regular file", err)
        self.assertIn("pasta.wav: not a regular file", err)
        self.assertNothingIn("out")

    def test_outputs_are_replaced_only_with_force_and_inputs_never(self):
        self.converted("voz.wav", "-o", "out")
        with open(self.path("out", "voz.wav"), "rb") as file:
            first = file.read()
        with open(self.path("out", "voz.wav"), "wb") as file:
            file.write(b"mine")
        status, _, err = convert(self.dir, "voz.wav", "-o", "out")
        self.assertEqual(status, 2)
        self.assertIn("out/voz.wav: exists (--force replaces it)", err)
        with open(self.path("out", "voz.wav"), "rb") as file:
            self.assertEqual(file.read(), b"mine")
        self.converted("voz.wav", "-o", "out", "--force")
        with open(self.path("out", "voz.wav"), "rb") as file:
            self.assertEqual(file.read(), first)
        # Converting in place would write over the recording itself.
        with open(self.path("voz.wav"), "rb") as file:
            recording = file.read()
        for extra in ([], ["--force"]):
            status, _, err = convert(self.dir, "voz.wav", *extra)
            self.assertEqual(status, 2)
            self.assertIn("would overwrite an input", err)
        with open(self.path("voz.wav"), "rb") as file:
            self.assertEqual(file.read(), recording)

    def test_batches_that_would_clash_write_nothing(self):
        os.mkdir(self.path("a"))
        os.mkdir(self.path("b"))
        for folder in ("a", "b"):
            os.link(self.path("voz.wav"), self.path(folder, "01-voz.wav"))
        cases = [
            (["a/01-voz.wav", "b/01-voz.wav", "-o", "out"], "gives the same message file as a/01-voz.wav"),
            (["a/01-voz.wav", "-o", "out", "--list", "out/kiru.cfg", "--format", "pcm", "voz.wav",
              "--loudness", "-20"], "gives the same message file"),
            (["voz.wav", "--list", "out/k.cfg", "--format", "alaw", "-o", "out/x", "a/01-voz.wav"],
             "gives the same message file"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                status, _, err = convert(self.dir, *args)
                self.assertEqual(status, 2)
                self.assertIn(said, err)
                self.assertNothingIn("out")

    def test_lists_the_console_would_load_wrong_are_refused_before_anything_is_written(self):
        os.link(self.path("voz.wav"), self.path("01-oi.wav"))
        os.link(self.path("voz.wav"), self.path("1 - tchau.wav"))
        os.link(self.path("voz.wav"), self.path("300-alem.wav"))
        os.link(self.path("voz.wav"), self.path("voz.gsm.wav"))
        cases = [
            (["01-oi.wav", "1 - tchau.wav"], "message number 1 is taken by 01-oi.wav too"),
            (["300-alem.wav"], "message number 300 is outside 0 to 255"),
            (["voz.gsm.wav"], "the console would send this WAV file as GSM frames"),
        ]
        for inputs, said in cases:
            with self.subTest(inputs=inputs):
                status, _, err = convert(self.dir, *inputs, "--list", "lista/kiru.cfg")
                self.assertEqual(status, 2)
                self.assertIn(said, err)
                self.assertNothingIn("lista")


class DamagedRecordings(Case):
    """Headers that lie, samples that are no numbers, files cut short: refused
    with the reason, before memory is sized by them, and nothing is left
    behind, not even the folder the run made."""

    def test_each_is_refused_with_its_reason_and_nothing_is_written(self):
        tone = [int(8000 * math.sin(i * 0.3)) for i in range(80000)]
        write_wav(self.path("um.wav"), 1, tone)
        write_wav(self.path("cem.wav"), 100, tone)
        # 8 MB at 1000 Hz: 67 minutes.
        write_wav(self.path("longo.wav"), 1000, [0] * 4000000)
        sine = [0.5 * math.sin(2 * math.pi * 440 * i / 8000) for i in range(8000)]
        for name, bad in (("nan.wav", float("nan")), ("inf.wav", float("inf")), ("menos.wav", float("-inf"))):
            write_wav(self.path(name), 8000, sine[:4000] + [bad] + sine[4001:], floating=True)
        speak(self.dir, "fala.wav", "Bom dia. Bem-vindo ao nosso atendimento. Para vendas, tecle um.")
        sox(self.dir, "fala.wav", "-r", "44100", "-c", "2", "fala3.wav", "repeat", "2")
        length = float(soxi(self.dir, "-D", "fala3.wav"))
        for kind in ("flac", "mp3"):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "fala3.wav", "inteiro." + kind], cwd=self.dir,
                           check=True)
            with open(self.path("inteiro." + kind), "rb") as whole, open(self.path("cortado." + kind), "wb") as cut:
                data = whole.read()
                cut.write(data[:len(data) // 3])
        declared = f"its header gives {length:.2f} s, it holds "
        cases = [
            ("um.wav", [], "its header gives 1 Hz as the sample rate; nothing is recorded under 1000 Hz"),
            ("cem.wav", [], "its header gives 100 Hz as the sample rate"),
            ("longo.wav", [], "its message would last more than 60 minutes (--max-minutes raises it): "
                              "it lasts 66.7 minutes"),
            ("nan.wav", [], "it holds a sample that is not a finite number (at 0.50 s)"),
            ("inf.wav", ["--no-normalise"], "it holds a sample that is not a finite number (at 0.50 s)"),
            ("menos.wav", ["--no-trim"], "it holds a sample that is not a finite number (at 0.50 s)"),
            ("cortado.flac", [], "it is cut short: " + declared),
            ("cortado.mp3", [], "it is cut short: " + declared),
            ("fala.wav", ["--max-minutes", "1", "--loudness", "-20"], None),
            ("-", [], "convert reads no standard input"),
        ]
        for name, extra, said in cases:
            with self.subTest(name=name, extra=extra):
                if said is None:
                    # A recording of 10 s refused by a limit of one minute it
                    # does not reach: the limit is the message's length.
                    self.converted(name, "-o", "novo/dentro", *extra)
                    remove(self.path("novo"))
                    continue
                # Standard input stays open: "-" must not wait on it.
                result = subprocess.run([PREP, "convert", name, "-o", "novo/dentro", *extra], cwd=self.dir,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(name + ": " + said, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertFalse(os.path.exists(self.path("novo")), os.listdir(self.dir))
        # The whole files convert; an Ogg cut short, whose header gives no
        # length, converts to what it holds.
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "fala3.wav", "-c:a", "libvorbis", "inteiro.ogg"],
                       cwd=self.dir, check=True)
        with open(self.path("inteiro.ogg"), "rb") as whole, open(self.path("cortado.ogg"), "wb") as cut:
            data = whole.read()
            cut.write(data[:len(data) // 3])
        self.converted("inteiro.flac", "cortado.ogg", "-o", "out")
        self.converted("inteiro.mp3", "-o", "mp3")
        self.assertLess(len(samples_of(self.dir, os.path.join("out", "cortado.wav"))), length * 8000 / 2)

    def test_the_length_limit_is_the_operators(self):
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "hora.wav", "synth", "70", "sine", "300",
            "vol", "0.3")
        status, _, err = convert(self.dir, "hora.wav", "-o", "out", "--max-minutes", "1")
        self.assertEqual(status, 2)
        self.assertIn("hora.wav: its message would last more than 1 minute (--max-minutes raises it)", err)
        self.assertNothingIn("out")
        self.converted("hora.wav", "-o", "out", "--max-minutes", "2")
        self.assertEqual(len(samples_of(self.dir, os.path.join("out", "hora.wav"))), 70 * 8000)
        # An Ogg cut short gives no length: the limit holds as it is read.
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "hora.wav", "-c:a", "libvorbis", "hora.ogg"],
                       cwd=self.dir, check=True)
        with open(self.path("hora.ogg"), "rb") as whole, open(self.path("corte.ogg"), "wb") as cut:
            cut.write(whole.read()[:-2000])
        status, _, err = convert(self.dir, "corte.ogg", "-o", "ogg", "--max-minutes", "1")
        self.assertEqual(status, 2)
        self.assertIn("corte.ogg: its message would last more than 1 minute (--max-minutes raises it)\n", err)
        self.assertNothingIn("ogg")

    def test_check_suggests_no_convert_that_would_be_refused(self):
        write_wav(self.path("cem.wav"), 100, [1000, -1000] * 400)
        write_wav(self.path("longo.wav"), 1000, [0] * 4000000)
        write_wav(self.path("lento.wav"), 16000, [1000, -1000] * 4000)
        for name, fix in (("cem.wav", "its header is damaged"), ("longo.wav", "shorten it"),
                          ("lento.wav", "make an 8000 Hz copy: mensagens-prep convert")):
            with self.subTest(name=name):
                status, out, err = run([PREP, "check", "--file", name], self.dir)
                self.assertEqual(status, 1, out + err)
                self.assertIn("fix: " + fix, out)
                self.assertEqual("-o convertidas" in out, name == "lento.wav", out)

    def test_a_folder_the_run_made_goes_when_nothing_was_written_into_it(self):
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "nada.wav", "trim", "0", "1")
        speak(self.dir, "voz.wav", "Bom dia.")
        os.mkdir(self.path("minha"))
        for out in ("novo", "novo/fundo/mais", "minha/nova", "minha"):
            with self.subTest(out=out):
                status, _, err = convert(self.dir, "nada.wav", "-o", out)
                self.assertEqual(status, 2)
                self.assertIn("it holds no sound", err)
                self.assertFalse(os.path.exists(self.path("novo")))
                self.assertEqual(os.listdir(self.path("minha")), [])
        # With one message written the folder stays, though the batch failed.
        status, _, _ = convert(self.dir, "voz.wav", "nada.wav", "-o", "novo")
        self.assertEqual(status, 2)
        self.assertEqual(os.listdir(self.path("novo")), ["voz.wav"])


class ClippedSources(Case):
    def test_a_clipped_recording_is_warned_about_in_every_mode(self):
        sox(self.dir, "-n", "-r", "44100", "-c", "2", "-b", "16", "alto.wav", "synth", "2", "sine", "300", "vol", "2")
        sox(self.dir, "-n", "-r", "44100", "-c", "2", "-b", "16", "limpo.wav", "synth", "2", "sine", "300",
            "vol", "0.99")
        sox(self.dir, "alto.wav", "-e", "floating-point", "-b", "32", "alto-float.wav")
        for extra in ([], ["--no-normalise"], ["--format", "gsm", "--no-trim"], ["--loudness", "-30"]):
            with self.subTest(extra=extra):
                status, _, err = convert(self.dir, "alto.wav", "alto-float.wav", "limpo.wav", "-o", "out",
                                         "--force", *extra)
                self.assertEqual(status, 0, err)
                for name in ("alto.wav", "alto-float.wav"):
                    self.assertRegex(err, re.escape(name) + r": warning: the recording itself is clipped: \d+ runs "
                                     r"of full-scale samples, the first at 0\.0\d s")
                self.assertNotIn("limpo.wav", err)


class WritesTheList(Case):
    def test_list_from_leading_numbers_and_input_order_loads_in_the_console(self):
        speak(self.dir, "02-menu.ogg.wav", "Para vendas, tecle um.")
        sox(self.dir, "02-menu.ogg.wav", "02-menu.ogg")
        speak(self.dir, "espera.wav", "Aguarde um momento, por favor.")
        speak(self.dir, "05_fim.wav", "Obrigado pela ligacao.")
        out = self.converted("02-menu.ogg", "espera.wav", "05_fim.wav", "-o", "placa/mensagens",
                             "--list", "placa/kiru.cfg")
        self.assertIn("list placa/kiru.cfg: 3 messages", out)
        with open(self.path("placa", "kiru.cfg")) as file:
            self.assertEqual(file.read(), "* numero:arquivo (mensagens-prep convert)\n"
                                          "2:mensagens/menu.wav\n1:mensagens/espera.wav\n5:mensagens/fim.wav\n")
        self.assertEqual(run([PREP, "check", "kiru.cfg"], self.path("placa"))[0], 0)
        status, text = run_piped(SIM, b"1\x1b", cwd=self.path("placa"), args=["--board", "memoria"])
        self.assertEqual(status, 0)
        self.assertEqual(text.decode("latin-1").count("OK"), 3)
        self.assertEqual(sorted(os.listdir(self.path("placa", "memoria"))),
                         [".mensagens-board", "001.bin", "001.wav", "002.bin", "002.wav", "005.bin", "005.wav"])
        # A list in the current folder names its files bare.
        self.converted("05_fim.wav", "--list", "kiru.cfg")
        with open(self.path("kiru.cfg")) as file:
            self.assertEqual(file.read(), "* numero:arquivo (mensagens-prep convert)\n5:fim.wav\n")
        # Written once; a second run leaves it alone unless told.
        status, _, err = convert(self.dir, "espera.wav", "--list", "placa/kiru.cfg", "-o", "placa/outras")
        self.assertEqual(status, 2)
        self.assertIn("placa/kiru.cfg: exists (--update-list puts this run's messages in it, --force replaces it "
                      "whole)", err)


class ListOutputs(Case):
    """The list is one of the run's outputs: planned with the messages,
    updated in place when asked, and written where the console will read it."""

    def setUp(self):
        super().setUp()
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "tom.wav", "synth", "1", "sine", "440", "vol", "0.5")

    def tone(self, *names):
        for name in names:
            os.makedirs(os.path.dirname(self.path(name)) or self.dir, exist_ok=True)
            os.link(self.path("tom.wav"), self.path(name))

    def read(self, *names):
        with open(self.path(*names), "rb") as file:
            return file.read()

    def test_a_list_that_would_be_a_message_file_is_refused_before_anything_is_written(self):
        self.tone("01-a.wav", "sub/02-b.wav")
        cases = [
            ["01-a.wav", "--list", "a.wav", "--force"],
            ["01-a.wav", "--list", "a.wav"],
            ["01-a.wav", "--list", "./a.wav", "--force"],
            ["sub/02-b.wav", "-o", "out", "--list", "out/../out/b.wav", "--force"],
        ]
        for args in cases:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.dir))
                status, _, err = convert(self.dir, *args)
                self.assertEqual(status, 2, err)
                self.assertIn("the list would be the same file as the message made from", err)
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_update_list_puts_the_runs_entries_in_and_keeps_every_other_line(self):
        self.tone(*[f"{n:02d}-m{n}.wav" for n in range(1, 9)], "02-novo.wav", "09-nove.wav", "extra.wav")
        self.converted(*[f"{n:02d}-m{n}.wav" for n in range(1, 9)], "-o", "placa", "--list", "placa/kiru.cfg")
        # The operator's own lines: a comment, a skipped line, CR LF ends, an
        # entry for message 2 that a later one replaces, and no final line feed.
        with open(self.path("placa", "kiru.cfg"), "ab") as file:
            file.write(b"* minhas\r\nnota sem dois pontos\r\n2:m2.wav\r\n7:m7.wav")
        before = self.read("placa", "kiru.cfg")
        status, _, err = convert(self.dir, "02-novo.wav", "09-nove.wav", "extra.wav", "--list", "placa/kiru.cfg")
        self.assertEqual(status, 2)
        self.assertIn("--update-list", err)
        self.assertIn("--force", err)
        self.assertEqual(self.read("placa", "kiru.cfg"), before)
        self.assertFalse(os.path.exists(self.path("placa", "novo.wav")))

        out = self.converted("02-novo.wav", "09-nove.wav", "extra.wav", "--list", "placa/kiru.cfg", "--update-list")
        self.assertIn("list placa/kiru.cfg: 3 messages put in", out)
        lines = before.split(b"\n")
        lines[-2] = b"2:novo.wav\r"          # the last entry for 2, in place
        lines[-1] = b"7:m7.wav\r"            # kept, now ended as the list's lines are
        # 9 is new; extra.wav takes 10, the first number the list does not load.
        self.assertEqual(self.read("placa", "kiru.cfg"), b"\n".join(lines) + b"\n9:nove.wav\r\n10:extra.wav\r\n")
        # The operator's second entries for 2 and 7 warn, as they did before.
        status, report, _ = run([PREP, "check", "kiru.cfg"], self.path("placa"))
        self.assertEqual(status, 1, report)
        self.assertIn("2 warnings, 0 failures", report)
        status, text = run_piped(SIM, b"1\x1b", cwd=self.path("placa"), args=["--board", "memoria"])
        self.assertEqual(status, 0)
        self.assertEqual(text.decode("latin-1").count("OK"), 12)  # 1 to 8, then 2, 7, 9 and 10 again
        self.assertEqual(self.read("placa", "memoria", "002.bin"), self.read("placa", "memoria", "009.bin"))

        # --force still replaces the list whole.
        self.converted("09-nove.wav", "--list", "placa/kiru.cfg", "--force")
        self.assertEqual(self.read("placa", "kiru.cfg"), b"* numero:arquivo (mensagens-prep convert)\n9:nove.wav\n")

    def test_update_list_writes_through_a_linked_list_and_keeps_its_mode(self):
        self.tone("01-um.wav", "02-dois.wav")
        os.mkdir(self.path("real"))
        with open(self.path("real", "kiru.cfg"), "w") as file:
            file.write("1:velho.wav\n")
        os.chmod(self.path("real", "kiru.cfg"), 0o640)
        self.tone("real/velho.wav")
        os.symlink("real/kiru.cfg", self.path("kiru.cfg"))
        self.converted("01-um.wav", "02-dois.wav", "-o", "real", "--list", "kiru.cfg", "--update-list")
        self.assertTrue(os.path.islink(self.path("kiru.cfg")))
        self.assertEqual(self.read("real", "kiru.cfg"), b"1:um.wav\n2:dois.wav\n")
        self.assertEqual(os.stat(self.path("real", "kiru.cfg")).st_mode & 0o777, 0o640)
        self.assertEqual(sorted(n for n in os.listdir(self.path("real")) if n.startswith(".")), [])

    def test_update_list_refuses_an_entry_the_console_would_not_load(self):
        self.tone("um.wav")
        with open(self.path("kiru.cfg"), "w") as file:
            file.write("".join(f"* {n}\n" for n in range(60)))
        before = self.read("kiru.cfg")
        status, _, err = convert(self.dir, "um.wav", "-o", "out", "--list", "kiru.cfg", "--update-list")
        self.assertEqual(status, 2)
        self.assertIn("past the 60 lines the console reads", err)
        self.assertEqual(self.read("kiru.cfg"), before)

    def test_a_list_in_a_linked_folder_names_the_files_from_its_real_folder(self):
        # work/placa -> ../real/deep/placa: from the real folder, a name worked
        # out along the link's path leads to real/sons, a file of the same name.
        for folder in ("work", "real/deep/placa", "real/sons"):
            os.makedirs(self.path(folder))
        os.symlink("../real/deep/placa", self.path("work", "placa"))
        self.tone("work/01-a.wav")
        with open(self.path("real", "sons", "a.wav"), "wb") as file:
            file.write(b"namesake")
        status, out, err = convert(self.path("work"), "01-a.wav", "-o", "../sons", "--list", "placa/kiru.cfg")
        self.assertEqual(status, 0, err)
        real = self.path("real", "deep", "placa")
        with open(os.path.join(real, "kiru.cfg")) as file:
            entry = file.read().splitlines()[-1]
        self.assertEqual(entry, "1:../../../sons/a.wav")
        self.assertTrue(os.path.samefile(os.path.join(real, entry[2:]), self.path("sons", "a.wav")))
        # The namesake would be refused: the console loads the message itself.
        status, text = run_piped(SIM, b"1\x1b", cwd=real, args=["--board", "memoria"])
        self.assertEqual(text.decode("latin-1").count("OK"), 1)


class ChecksFixesLeadSomewhere(Case):
    """The fixes the check gives, run as given, make a list that loads."""

    def fixes(self, report):
        return [line.split("fix: ", 1)[1].rstrip(".") for line in report.splitlines() if "fix: " in line]

    def test_the_checks_fixes_run_as_given(self):
        sox(self.dir, "-n", "-r", "22050", "-c", "1", "-b", "16", "05-comlist.wav", "synth", "1", "sine", "440")
        sox(self.dir, "-n", "-r", "8000", "-c", "1", "-b", "16", "voz.wav", "synth", "1", "sine", "440")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "voz.wav", "gravacao.m4a"], cwd=self.dir, check=True)
        with open(self.path("kiru.cfg"), "w") as file:
            file.write("5:05-comlist.wav\n6:gravacao.m4a\n")
        status, report, _ = run([PREP, "check", "kiru.cfg"], self.dir)
        self.assertEqual(status, 2, report)
        commands = [fix.split(": ", 1)[1] for fix in self.fixes(report)]
        self.assertEqual(len(commands), 2, report)
        self.assertTrue(commands[1].startswith("ffmpeg -i"), commands[1])
        entries = []
        for command in commands:
            shell, _, entry = command.partition(", then change the entry to ")
            status, _, err = run(["sh", "-c", f"PATH='{os.path.dirname(PREP)}':$PATH; {shell}"], self.dir)
            self.assertEqual(status, 0, shell + "\n" + err)
            entries.append(entry)
        self.assertEqual(entries, ["5:convertidas/comlist.wav", "6:convertidas/gravacao.wav"])
        with open(self.path("kiru.cfg"), "w") as file:
            file.write("".join(entry + "\n" for entry in entries))
        self.assertEqual(run([PREP, "check", "kiru.cfg"], self.dir)[0], 0)


class ManualExamples(Case):
    """The convert examples of mensagens-prep(1), run as written, from the
    folder they start in; `mensagens` is the simulator, keys piped."""

    def examples(self):
        with open(os.path.join(SOURCE, "man", "mensagens-prep.1.scd")) as file:
            page = file.read()
        blocks = re.findall(r"```\n(.*?)```", page.split("# EXAMPLES", 1)[1], re.S)
        return [block for block in blocks if "convert" in block]

    def test_the_pages_examples_run(self):
        blocks = self.examples()
        recordings = set(re.findall(r"[\w-]+\.(?:mp3|ogg|flac)", "".join(blocks)))
        sox(self.dir, "-n", "-r", "22050", "-c", "1", "-b", "16", "fala.wav", "synth", "1", "sine", "440", "vol", "0.5")
        for name in recordings:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-i", "fala.wav", name], cwd=self.dir, check=True)
        for block in blocks:
            script = (f"set -e; PATH='{os.path.dirname(PREP)}':$PATH\n"
                      f"mensagens() {{ printf '1\\033' | '{SIM}' --board memoria; }}\n" + block)
            with self.subTest(block=block):
                status, out, err = run(["sh", "-c", script], self.dir)
                self.assertEqual(status, 0, out + err)
        stored = sorted(name for name in os.listdir(self.path("placa", "memoria")) if name.endswith(".bin"))
        self.assertEqual(stored, ["001.bin", "002.bin", "003.bin"])
        with open(self.path("placa", "kiru.cfg")) as file:
            self.assertEqual(file.read(), "* numero:arquivo (mensagens-prep convert)\n"
                                          "1:bomdia.wav\n2:menu-novo.wav\n3:espera.wav\n7:feriado.wav\n")


class InATerminal(Case):
    def test_a_batch_shows_its_progress_on_the_terminal_and_clears_it(self):
        import pexpect
        speak(self.dir, "voz.wav", "Bom dia.")
        names = [f"{number:02d}-voz{number}.wav" for number in range(1, 6)]
        for name in names:
            os.link(self.path("voz.wav"), self.path(name))
        os.mkdir(self.path("out"))
        # Standard output away from the terminal, so that the terminal shows
        # standard error alone.
        child = pexpect.spawn("/bin/sh", ["-c", f"'{PREP}' convert {' '.join(names)} -o out --list out/l.cfg "
                                                "--format gsm > report.txt"],
                              cwd=self.dir, encoding="latin-1", timeout=60)
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 0)
        bar = child.before
        self.assertIn("\r[", bar)
        self.assertIn("] 100%  5/5", bar)
        self.assertTrue(bar.endswith("\r\x1b[K"), repr(bar[-40:]))
        with open(self.path("report.txt")) as report:
            self.assertNotIn("\r", report.read())
        # A single short file has no bar.
        child = pexpect.spawn(PREP, ["convert", "voz.wav", "-o", "one"], cwd=self.dir, encoding="latin-1",
                              timeout=60)
        child.expect(pexpect.EOF)
        self.assertNotIn("\r[", child.before)


class SampleMessages(unittest.TestCase):
    """The demo's messages are made by convert (scripts/samples): the check
    passes their list, and the meter finds them at the target loudness."""

    def test_samples_pass_the_check_at_one_loudness(self):
        examples = os.path.join(SOURCE, "examples")
        status, out, err = run([PREP, "check", "kiru.cfg"], examples)
        self.assertEqual(status, 0, out + err)
        for name in ("bomdia.wav", "menu.wav", "espera.wav", "fim.gsm"):
            with self.subTest(name=name):
                self.assertEqual(soxi(examples, "-r", name), "8000")
                self.assertAlmostEqual(integrated_loudness(examples, name), -18.0, delta=1.0)


if __name__ == "__main__":
    unittest.main()

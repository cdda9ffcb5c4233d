"""The operator's language: mensagens and the console's notes speak
Portuguese under a Portuguese locale and English under C, while the console's
standard output, the bytes sent to the board and what the board stores stay
the same in every locale. Last, the catalogue is found in an installed tree."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, MENSAGENS, SIM, SOURCE, remove, scratch_dir  # noqa: E402

LANGUAGES = ("C", "pt_BR.UTF-8", "pt_BR.ISO-8859-1")
NO_BOARD = ("\n******* Mensagens quorvel - Versao 1.20 ********\n\n"
            "\n\n  Nao foi detectada nenhuma placa!!!").encode()


def environment(lang, **more):
    env = dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="")
    env.update(more)
    return env


def run(args, lang, keys=b"", cwd=None, **more):
    return subprocess.run(args, input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env=environment(lang, **more), timeout=120)


def charset(lang):
    return "latin-1" if lang.endswith("ISO-8859-1") else "utf-8"


def ftdi_attached():
    return any(os.path.basename(os.path.realpath(driver)) == "ftdi_sio"
               for driver in glob.glob("/sys/class/tty/*/device/driver"))


def folder_contents(folder):
    """Every file under folder, by its relative name, with its bytes."""
    contents = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                contents[os.path.relpath(path, folder)] = file.read()
    return contents


def write_wav(path, rate):
    with wave.open(path, "wb") as recording:
        recording.setnchannels(1)
        recording.setsampwidth(2)
        recording.setframerate(rate)
        recording.writeframes(bytes(range(256)) * 4)


class Texts(unittest.TestCase):
    """mensagens' own texts, in Portuguese and in English."""

    # (arguments, stream, English, Portuguese)
    CASES = [
        (["--help"], "stdout",
         "usage: mensagens [--device PATH | --serial SERIAL]",
         "uso: mensagens [--device CAMINHO | --serial SERIAL]"),
        (["--help"], "stdout",
         "The operator console of the message board",
         "O console do operador da placa de mensagens"),
        (["--bogus"], "stderr",
         "mensagens: unknown option: --bogus\nusage: mensagens",
         "mensagens: opção desconhecida: --bogus\nuso: mensagens"),
        (["--bogus"], "stderr",
         "Try 'mensagens --help' for more.\n",
         "Tente 'mensagens --help' para saber mais.\n"),
        (["--device", "/nonexistent/ttyUSB9"], "stderr",
         "mensagens: /nonexistent/ttyUSB9 is no FTDI tty of ftdi_sio (--list shows the attached ones)\n",
         "mensagens: /nonexistent/ttyUSB9 não é um tty FTDI do ftdi_sio (--list mostra os conectados)\n"),
        (["--serial", "NOPE123"], "stderr",
         "mensagens: no FTDI device with the serial number NOPE123 is attached",
         "mensagens: nenhum dispositivo FTDI com o número de série NOPE123 está conectado"),
    ]

    def test_portuguese_under_a_portuguese_locale_english_under_c(self):
        for args, stream, english, portuguese in self.CASES:
            for lang, expected in (("C", english), ("pt_BR.UTF-8", portuguese),
                                   ("pt_BR.ISO-8859-1", portuguese)):
                with self.subTest(args=args, lang=lang):
                    result = run([MENSAGENS, *args], lang, keys=b"x")
                    text = getattr(result, stream).decode(charset(lang))
                    self.assertIn(expected, text)

    def test_lc_all_chooses_the_language_too(self):
        result = run([MENSAGENS, "--bogus"], "C", LC_ALL="pt_BR.UTF-8")
        self.assertEqual(result.returncode, 2)
        self.assertIn("opção desconhecida: --bogus", result.stderr.decode())

    def test_help_keeps_the_console_s_words_and_fits_80_columns(self):
        for lang in ("pt_BR.UTF-8", "pt_BR.ISO-8859-1"):
            with self.subTest(lang=lang):
                result = run([MENSAGENS, "--help"], lang)
                self.assertEqual(result.returncode, 0)
                text = result.stdout.decode(charset(lang))
                self.assertIn('"Nao foi detectada nenhuma placa!!!"', text)
                self.assertEqual([line for line in text.splitlines() if len(line) >= 80], [])
                # Only the synopsis in the short usage: it ends at the first
                # blank line.
                short = run([MENSAGENS, "--bogus"], lang).stderr.decode(charset(lang))
                self.assertNotIn("\n\n", short)
                self.assertIn("mensagens load [LISTA]", short)

    def test_no_device_in_the_list(self):
        if ftdi_attached():
            self.skipTest("this machine has an FTDI device attached")
        for lang, expected in (("C", "mensagens: no FTDI device is attached\n"),
                               ("pt_BR.UTF-8", "mensagens: nenhum dispositivo FTDI está conectado\n")):
            with self.subTest(lang=lang):
                result = run([MENSAGENS, "--list"], lang)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (0, b"", expected))


class SameBytesInEveryLocale(unittest.TestCase):
    """The console's output and the board's memory do not depend on the
    locale; the notes on standard error do."""

    def setUp(self):
        self.dir = scratch_dir()
        for name in ("bomdia.wav", "menu.wav", "espera.wav", "fim.gsm"):
            shutil.copy(os.path.join(SOURCE, "examples", name), self.dir)
        write_wav(os.path.join(self.dir, "rapido.wav"), 16000)
        with open(os.path.join(self.dir, "som.mp3"), "wb") as file:
            file.write(b"ID3\x03\x00\x00\x00\x00\x00\x00" + bytes(64))
        # Numbers with leading blanks, and a no-break space in Latin-1, which
        # a locale's isspace would take for a blank.
        with open(os.path.join(self.dir, "kiru.cfg"), "wb") as file:
            file.write(b"* lista\n 1:bomdia.wav\n\t 2:menu.wav\n\xa09:espera.wav\n  12:fim.gsm\n")

    def tearDown(self):
        remove(self.dir)

    def console_run(self, lang, keys, board):
        result = run([SIM, "--board", board], lang, keys=keys, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_loads_store_the_same_messages_and_print_the_same_output(self):
        # Key 3 with a no-break space before the number, a number past 255,
        # one that is no number, a recording at twice the board's rate and an
        # MP3; then the list.
        keys = (b"5" + b"3\xa05\nmenu.wav\n" + b"3 300\nespera.wav\n" + b"3abc\nbomdia.wav\n"
                + b"3  7\nrapido.wav\n" + b"38\nsom.mp3\n" + b"1" + b"\x1b")
        runs = {}
        for lang in LANGUAGES:
            board = os.path.join(self.dir, "placa-" + lang)
            result = self.console_run(lang, keys, board)
            runs[lang] = (result, folder_contents(board))
        english, english_board = runs["C"]
        self.assertIn(b"Mensagens enviadas.", english.stdout)
        self.assertEqual(sorted(english_board),
                         [".mensagens-board", "000.bin", "000.wav", "001.bin", "001.wav", "002.bin",
                          "002.wav", "007.bin", "007.wav", "012.bin", "012.gsm", "044.bin", "044.wav"])
        # "\0" stands for the byte typed, which the note shows as it is.
        notes = [
            ('"\0" is not a message number from 0 to 255: the file goes to message 0',
             '"\0" não é um número de mensagem de 0 a 255: o arquivo vai para a mensagem 0'),
            ('"abc" is not a message number from 0 to 255: the file goes to message 0',
             '"abc" não é um número de mensagem de 0 a 255: o arquivo vai para a mensagem 0'),
            ('"rapido.wav" is 16000 Hz: the board plays it 2.00 times slower (8000 Hz); '
             'fix: mensagens-prep convert rapido.wav -o convertidas',
             '"rapido.wav" tem 16000 Hz: a placa o toca 2.00 vezes mais devagar (8000 Hz); '
             'correção: mensagens-prep convert rapido.wav -o convertidas'),
            ('"som.mp3" is an MP3 file, not a WAV the board plays; '
             'fix: mensagens-prep convert som.mp3 -o convertidas',
             '"som.mp3" é um arquivo MP3, não um WAV que a placa toca; '
             'correção: mensagens-prep convert som.mp3 -o convertidas'),
        ]
        for lang in LANGUAGES:
            result, board = runs[lang]
            with self.subTest(lang=lang):
                self.assertEqual(result.stdout, english.stdout)
                self.assertEqual(board, english_board)
                for english_note, portuguese_note in notes:
                    note = english_note if lang == "C" else portuguese_note
                    expected = ("\nmensagens: " + note).encode(charset(lang)).replace(b"\0", b"\xa05")
                    self.assertIn(expected, result.stderr)

    def test_erase_and_no_board_print_the_same_output(self):
        for keys, args in ((b"5" + b"3\xa05\nmenu.wav\n" + b"8" + b"\x1b", []),
                           (b"x", ["--fault", "no-board"])):
            outputs = {}
            for lang in LANGUAGES:
                board = os.path.join(self.dir, "placa-" + lang)
                result = run([SIM, *args, "--board", board], lang, keys=keys, cwd=self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs[lang] = result.stdout
            with self.subTest(args=args):
                self.assertEqual(outputs["pt_BR.UTF-8"], outputs["C"])
                self.assertEqual(outputs["pt_BR.ISO-8859-1"], outputs["C"])
        self.assertTrue(outputs["C"].endswith(b"Nao foi detectada nenhuma placa!!!"))

    def test_no_board_prints_the_same_output_in_mensagens(self):
        for lang in LANGUAGES:
            with self.subTest(lang=lang):
                result = run([MENSAGENS, "--device", "/nonexistent/ttyUSB9"], lang, keys=b"x")
                self.assertEqual((result.returncode, result.stdout), (0, NO_BOARD))


class InstalledTree(unittest.TestCase):
    def test_an_installed_mensagens_finds_its_catalogue(self):
        prefix = tempfile.mkdtemp(prefix="mensagens-install-")
        try:
            install = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(install.returncode, 0, install.stderr.decode(errors="replace"))
            program = os.path.join(prefix, "bin", "mensagens")
            result = run([program, "--bogus"], "pt_BR.UTF-8")
            self.assertEqual(result.returncode, 2)
            self.assertIn("mensagens: opção desconhecida: --bogus\n", result.stderr.decode())
            if not ftdi_attached():
                result = run([program, "--list"], "pt_BR.UTF-8")
                self.assertEqual(result.stderr.decode(), "mensagens: nenhum dispositivo FTDI está conectado\n")
        finally:
            shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

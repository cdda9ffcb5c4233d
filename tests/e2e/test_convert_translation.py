"""mensagens-prep convert in the operator's language: its report, warnings,
refusals and help in Portuguese under a Portuguese locale, in English under C,
with numbers written and read with a decimal point in every locale, and the
same message files and list whatever the language."""

import math
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, remove, scratch_dir  # noqa: E402

PREP = os.path.join(BUILD, "prep", "mensagens-prep")

# name: environment, the character set its output comes in (decoded as such,
# the accented texts show that a Latin-1 locale gets Latin-1)
LOCALES = {
    "en": ({"LANG": "C"}, "ascii"),
    "pt": ({"LANG": "pt_BR.UTF-8"}, "utf-8"),
    "latin1": ({"LANG": "pt_BR.ISO-8859-1"}, "latin-1"),
    "language": ({"LANG": "C.UTF-8", "LANGUAGE": "pt_BR"}, "utf-8"),
}


def environment(name):
    settings, _ = LOCALES[name]
    return dict(os.environ, **{"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "", "LC_NUMERIC": "", **settings})


def run(cwd, locale, *args):
    """(status, stdout, stderr) of `mensagens-prep ARGS`, decoded as the locale writes."""
    result = subprocess.run([PREP, *args], cwd=cwd, env=environment(locale), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    charset = LOCALES[locale][1]
    return result.returncode, result.stdout.decode(charset), result.stderr.decode(charset)


def sox(cwd, *args):
    subprocess.run(["sox", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write_wav(path, rate, samples):
    data = struct.pack(f"<{len(samples)}h", *samples)
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                   struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
                   struct.pack("<I", len(data)) + data)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def read(self, *names):
        with open(self.path(*names), "rb") as file:
            return file.read()


class Conversion(Case):
    # What each language says of one batch: a clean tone and a clipped one at
    # 22050 Hz, the list written beside them.
    SAID = {
        "en": ["voz.wav: WAV (Microsoft), Signed 16 bit PCM, 22050 Hz, 1 channel, 1.00 s\n",
               "  -> {out}/voz.wav: A-law WAV, 1.00 s, ",
               " dB to -20.5 LUFS, ",
               " bytes, 1.0 s on the line\n",
               "2 of 2 converted: ",
               "list {out}/kiru.cfg: 2 messages\n"],
        "pt": ["voz.wav: WAV (Microsoft), Signed 16 bit PCM, 22050 Hz, 1 canal, 1.00 s\n",
               "  -> {out}/voz.wav: WAV A-law, 1.00 s, ",
               " dB para -20.5 LUFS, ",
               " bytes, 1.0 s na linha\n",
               "2 de 2 convertidas: ",
               "lista {out}/kiru.cfg: 2 mensagens\n"],
    }
    WARNED = {
        "en": "alto.wav: warning: the recording itself is clipped: ",
        "pt": "alto.wav: aviso: a própria gravação está saturada: ",
    }

    def test_report_and_warning_in_the_locales_language_and_the_files_the_same(self):
        sox(self.dir, "-n", "-r", "22050", "-c", "1", "-b", "16", "voz.wav", "synth", "1", "sine", "440", "vol", "0.3")
        sox(self.dir, "-n", "-r", "22050", "-c", "1", "-b", "16", "alto.wav", "synth", "1", "sine", "300", "vol", "2")
        made = {}
        for locale in LOCALES:
            with self.subTest(locale=locale):
                out = "out-" + locale
                # The loudness with a decimal point in every locale.
                status, report, err = run(self.dir, locale, "convert", "voz.wav", "alto.wav", "--list",
                                          out + "/kiru.cfg", "--loudness", "-20.5")
                self.assertEqual(status, 0, err)
                language = "en" if locale == "en" else "pt"
                for said in self.SAID[language]:
                    self.assertIn(said.format(out=out), report)
                self.assertIn(self.WARNED[language], err)
                # Numbers keep their point; no figure is written with a comma.
                self.assertNotRegex(report + err, r"\d,\d")
                self.assertRegex(err, r"\d+ (runs|trechos) .* 0\.\d\d s;")
                made[locale] = [self.read(out, name) for name in ("voz.wav", "alto.wav", "kiru.cfg")]
        for locale in LOCALES:
            self.assertEqual(made[locale], made["en"], locale)


class Refusals(Case):
    def test_each_refusal_in_the_locales_language_with_the_same_status(self):
        tone = [int(8000 * math.sin(i * 0.3)) for i in range(8000)]
        write_wav(self.path("cem.wav"), 100, tone)
        write_wav(self.path("voz.wav"), 8000, tone)
        cases = [
            # arguments, English, Portuguese
            (["-"], "-: convert reads no standard input: name the recording's file",
             "-: convert não lê a entrada padrão: indique o arquivo da gravação"),
            (["falta.wav"], "falta.wav: cannot open it: ", "falta.wav: não é possível abri-lo: "),
            (["cem.wav"], "cem.wav: its header gives 100 Hz as the sample rate; nothing is recorded under 1000 Hz",
             "cem.wav: o cabeçalho indica 100 Hz como taxa de amostragem; nada é gravado abaixo de 1000 Hz"),
            (["voz.wav", "--max-minutes", "1.5"],
             "--max-minutes takes whole minutes from 1 to 1440, not '1.5'\nusage: mensagens-prep convert ",
             "--max-minutes aceita minutos inteiros de 1 a 1440, não '1.5'\nuso: mensagens-prep convert "),
            # A decimal comma is no number in any locale.
            (["voz.wav", "--loudness", "-20,5"], "--loudness takes LUFS from -70 to 0, not '-20,5'",
             "--loudness aceita LUFS de -70 a 0, não '-20,5'"),
            (["voz.wav", "--format", "mp3"], "Try 'mensagens-prep convert --help' for more.\n",
             "Use 'mensagens-prep convert --help' para saber mais.\n"),
        ]
        for args, english, portuguese in cases:
            for locale in LOCALES:
                with self.subTest(args=args, locale=locale):
                    status, out, err = run(self.dir, locale, "convert", "-o", "novo", *args)
                    self.assertEqual(status, 2, err)
                    self.assertEqual(out, "")
                    self.assertIn(english if locale == "en" else portuguese, err)
                    self.assertFalse(os.path.exists(self.path("novo")))


class Help(Case):
    def test_help_in_the_locales_language_in_its_columns(self):
        for locale, said in (("en", "  --force          replaces message files"),
                             ("pt", "  --force          substitui os arquivos de mensagem"),
                             ("latin1", "  --no-trim        mantém o silêncio do início e do fim\n")):
            with self.subTest(locale=locale):
                status, out, err = run(self.dir, locale, "convert", "--help")
                self.assertEqual(status, 0, err)
                self.assertIn(said, out)
                if locale == "en":
                    continue
                self.assertTrue(out.startswith("uso: mensagens-prep convert IN... [-o DIR]"), out)
                self.assertEqual(sum(line.startswith("  -") for line in out.splitlines()), 9, out)
                usage, options = out.split("\n\n", 1)
                for line in out.splitlines():
                    self.assertLess(len(line), 80, line)
                for line in options.splitlines():
                    if line.startswith("  "):
                        # Every description starts in the one column.
                        self.assertRegex(line, r"^  (\S.{14}  | {17})\S", line)


if __name__ == "__main__":
    unittest.main()

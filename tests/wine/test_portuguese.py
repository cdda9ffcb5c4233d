"""The Windows programs in Portuguese. Wine takes the interface language from
LANG, as Windows from the user's settings; our texts then come from the
catalogue compiled in from po/pt_BR.po: UTF-8 when redirected, Unicode on a
console. The console's own output is the same in every language."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from catalogue import Translator  # noqa: E402
from wine_support import (BUILD, MENSAGENS, SIM, WINE, Tmux, copy_of_examples,  # noqa: E402
                          remove, scratch_dir)

FAKE = os.path.join(BUILD, "tests", "libfake_ftd2xx.dll")
ENGLISH = "C.UTF-8"
PORTUGUESE = ("pt_BR.UTF-8", "pt_BR.ISO-8859-1")
NO_DEVICE = "mensagens: nenhum dispositivo FTDI está conectado\n"


def language(lang, **more):
    env = dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="", **more)
    if "FAKE_D2XX_BOARDS" not in more:
        env.pop("FAKE_D2XX_BOARDS", None)
    return env


def run(program, args=(), lang=ENGLISH, keys=b"x", cwd=None, **env):
    result = subprocess.run([WINE, program, *args], input=keys, capture_output=True,
                            cwd=cwd, env=language(lang, **env), timeout=120)
    return result.returncode, result.stdout, result.stderr


def text(output):
    """Our texts redirected: UTF-8 whatever the locale's character set, lines
    ending as Windows ends them in text mode."""
    return output.decode("utf-8").replace("\r\n", "\n")


class Portuguese(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.translator = Translator()

    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def beside_fake_d2xx(self):
        """mensagens.exe with the tests' fake D2XX library as its FTD2XX.dll."""
        shutil.copy(MENSAGENS, os.path.join(self.dir, "mensagens.exe"))
        shutil.copy(FAKE, os.path.join(self.dir, "FTD2XX.dll"))
        return os.path.join(self.dir, "mensagens.exe")

    def expect_portuguese(self, english):
        expected = self.translator.portuguese(english)
        if expected == english:
            self.skipTest("po/pt_BR.po has no translation of any text of " + repr(english[:200]))
        return expected

    def test_list_without_device(self):
        program = self.beside_fake_d2xx()
        for lang, said in ((ENGLISH, "mensagens: no FTDI device is attached\n"),
                           ("C", "mensagens: no FTDI device is attached\n"),
                           *((lang, NO_DEVICE) for lang in PORTUGUESE)):
            with self.subTest(lang=lang):
                status, out, err = run(program, ["--list"], lang, cwd=self.dir, FAKE_D2XX_BOARDS="none")
                self.assertEqual((status, out), (0, b""))
                self.assertEqual(text(err), said)

    def test_help(self):
        status, out, err = run(MENSAGENS, ["--help"])
        self.assertEqual((status, err), (0, b""))
        english = text(out)
        expected = self.expect_portuguese(english)
        for lang in PORTUGUESE:
            with self.subTest(lang=lang):
                status, out, err = run(MENSAGENS, ["--help"], lang)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(text(out), expected)

    def test_reasons_for_no_board(self):
        # Without FTD2XX.dll; with it, but no device of that serial number.
        for name, fake, args in (("without D2XX", False, ()), ("other serial", True, ("--serial", "A10K3X9Q"))):
            with self.subTest(name):
                program = self.beside_fake_d2xx() if fake else MENSAGENS
                status, english_out, err = run(program, args, cwd=self.dir)
                self.assertEqual(status, 0)
                english = text(err)
                self.assertTrue(english.startswith("mensagens: "), english)
                expected = self.expect_portuguese(english)
                for lang in PORTUGUESE:
                    status, out, err = run(program, args, lang, cwd=self.dir)
                    self.assertEqual((status, out), (0, english_out))
                    self.assertEqual(text(err), expected)

    def test_console_output_is_the_same_in_every_language(self):
        cases = (("mensagens.exe without a board", MENSAGENS, b"x", False),
                 ("the sample list on the simulated board", SIM, b"1\x1b", True),
                 ("the firmware version", SIM, b"5\x1b", False))
        for name, program, keys, examples in cases:
            with self.subTest(name):
                outputs = []
                for lang in (ENGLISH, *PORTUGUESE):
                    folder = copy_of_examples() if examples else scratch_dir()
                    try:
                        status, out, _ = run(program, (), lang, keys, cwd=folder)
                    finally:
                        remove(folder)
                    self.assertEqual(status, 0)
                    outputs.append(out)
                self.assertIn(b"Versao 1.20", outputs[0])
                self.assertEqual(outputs[1], outputs[0])
                self.assertEqual(outputs[2], outputs[0])


class PortugueseOnConsole(unittest.TestCase):
    """On a console our texts go out as Unicode: Wine's console host shows
    them in the terminal's UTF-8, where the bytes of a UTF-8 text written as
    they are would show as two characters each."""

    def setUp(self):
        self.dir = scratch_dir()
        shutil.copy(MENSAGENS, os.path.join(self.dir, "mensagens.exe"))
        shutil.copy(FAKE, os.path.join(self.dir, "FTD2XX.dll"))
        self.tmux = Tmux(self.dir)

    def tearDown(self):
        self.tmux.close()
        remove(self.dir)

    def start(self, args):
        self.tmux.type("FAKE_D2XX_BOARDS=none LANG=pt_BR.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= "
                       + WINE + " mensagens.exe " + args + "; echo st\"\"atus=$?\n")

    def test_accents_show(self):
        self.start("--list")
        screen = self.tmux.wait_for("status=0", timeout=60)
        self.assertIn(NO_DEVICE, screen)

    def test_help_accents_show(self):
        english = text(run(MENSAGENS, ["--help"])[1])
        accented = [line for line in Translator().portuguese(english).splitlines() if not line.isascii()]
        if not accented:
            self.skipTest("the help has no accented text in po/pt_BR.po yet")
        self.start("--help")
        screen = self.tmux.wait_for("status=0", timeout=60)
        for line in accented:
            self.assertIn(line.rstrip(), screen, "the help is not written as Unicode on the console")


if __name__ == "__main__":
    unittest.main()

"""mensagens-sim.exe under Wine with keys piped to standard input: the same
bytes out as on Linux."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import BANNER, MENU, MENSAGENS, NO_BOARD, SIM, WINE, remove, run_piped, scratch_dir  # noqa: E402


class WindowsPiped(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def test_firmware_version_then_esc(self):
        status, out = run_piped(SIM, b"5\x1b", cwd=self.dir)
        self.assertEqual(status, 0)
        self.assertNotIn(b"\r", out)
        text = out.decode("latin-1")
        self.assertTrue(text.startswith(BANNER + MENU))
        self.assertIn("firmware 3.07", text)
        self.assertTrue(text.endswith(MENU))

    def test_end_of_input_ends_the_run_without_menu(self):
        status, out = run_piped(SIM, b"q", cwd=self.dir)
        self.assertEqual(status, 0)
        self.assertTrue(out.decode("latin-1").endswith("Comando q recebido\n"))

    def test_no_input_at_all(self):
        status, out = run_piped(SIM, b"", cwd=self.dir)
        self.assertEqual(status, 0)
        self.assertEqual(out.decode("latin-1"), BANNER + MENU + "Programacao liberada\n")

    def test_mensagens_without_ftd2xx_finds_no_board(self):
        for keys in (b"x", b""):
            status, out = run_piped(MENSAGENS, keys, cwd=self.dir)
            self.assertEqual(status, 0)
            self.assertEqual(out.decode("latin-1"), BANNER + NO_BOARD)
        # Standard error says why, and --list has nothing to look with.
        missing = ("mensagens: the D2XX library FTD2XX.dll could not be loaded: "
                   "install FTDI's D2XX driver")
        for args, status in (((), 0), (("--serial", "A10K3X9Q"), 0), (("--list",), 1)):
            with self.subTest(args=args):
                result = subprocess.run([WINE, MENSAGENS, *args], input=b"x", capture_output=True,
                                        cwd=self.dir, timeout=120)
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stderr.decode("latin-1").replace("\r\n", "\n"), missing + "\n")

    def test_mensagens_command_line(self):
        result = subprocess.run([WINE, MENSAGENS, "--version"], capture_output=True, timeout=120)
        self.assertEqual((result.returncode, result.stdout.decode().strip()), (0, "mensagens 1.20"))
        result = subprocess.run([WINE, MENSAGENS, "--bogus"], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: mensagens", result.stderr.decode("latin-1"))


if __name__ == "__main__":
    unittest.main()

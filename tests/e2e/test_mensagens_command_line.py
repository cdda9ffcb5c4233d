"""mensagens's own command line, run as an operator runs it: --help,
--version, an unknown option, --list, and a board chosen by --device,
--serial or the environment on a machine without such a device, where the
console says no board was found and standard error says why."""

import glob
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BANNER, MENSAGENS, SOURCE  # noqa: E402

NO_BOARD = BANNER + "\n\n  Nao foi detectada nenhuma placa!!!"


def ftdi_ttys():
    return [driver for driver in glob.glob("/sys/class/tty/*/device/driver")
            if os.path.basename(os.path.realpath(driver)) == "ftdi_sio"]


def run(*args, keys=b"", env=None):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("MENSAGENS_")}
    environment.update(env or {})
    result = subprocess.run([MENSAGENS, *args], input=keys, capture_output=True, timeout=30,
                            env=environment)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        for line in cmake:
            if line.startswith("project(mensagens VERSION "):
                return line.split()[2]
    raise AssertionError("no project version in CMakeLists.txt")


class Usage(unittest.TestCase):
    def test_help_prints_the_usage_on_standard_output(self):
        status, out, err = run("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("usage: mensagens [--device PATH | --serial SERIAL] [--list]"), out)
        for text in ("--device PATH", "--serial SERIAL", "--list", "--version", "MENSAGENS_DEVICE",
                     "MENSAGENS_SERIAL", "Nao foi detectada nenhuma placa!!!"):
            self.assertIn(text, out)

    def test_version_is_the_banners(self):
        status, out, err = run("--version")
        self.assertEqual((status, out, err), (0, f"mensagens {project_version()}\n", ""))
        self.assertIn(f"Versao {project_version()} ", BANNER)

    def test_wrong_command_lines_print_the_reason_and_the_short_usage_on_standard_error_with_status_2(self):
        _, usage, _ = run("--help")
        short = usage[:usage.index("\n\n") + 1] + "Try 'mensagens --help' for more.\n"
        cases = [(("--frobnicate",), {}, "unknown option: --frobnicate"),
                 (("kiru.cfg",), {}, "unknown option: kiru.cfg"),
                 (("--serial",), {}, "--serial needs a value"),
                 (("--device", "/dev/ttyUSB0", "--serial", "A1"), {},
                  "--device and --serial choose the board in two ways: give one"),
                 ((), {"MENSAGENS_DEVICE": "/dev/ttyUSB0", "MENSAGENS_SERIAL": "A1"},
                  "MENSAGENS_DEVICE and MENSAGENS_SERIAL are both set: unset one")]
        for args, env, complaint in cases:
            with self.subTest(args=args, env=env):
                status, out, err = run(*args, keys=b"x", env=env)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, f"mensagens: {complaint}\n" + short)


@unittest.skipIf(ftdi_ttys(), "this machine has an FTDI device attached")
class WithoutDevices(unittest.TestCase):
    def test_list_prints_nothing_and_says_so_on_standard_error(self):
        self.assertEqual(run("--list"), (0, "", "mensagens: no FTDI device is attached\n"))

    def test_a_chosen_board_that_is_missing_is_no_board_with_the_reason(self):
        cases = [(("--serial", "A10K3X9Q"), {},
                  "no FTDI device with the serial number A10K3X9Q is attached"),
                 ((), {"MENSAGENS_SERIAL": "A10K3X9Q"},
                  "no FTDI device with the serial number A10K3X9Q is attached"),
                 (("--device=/dev/null",), {}, "/dev/null is no FTDI tty of ftdi_sio"),
                 ((), {"MENSAGENS_DEVICE": "/dev/null"}, "/dev/null is no FTDI tty of ftdi_sio"),
                 # The command line's choice replaces the environment's.
                 (("--device", "/dev/null"), {"MENSAGENS_SERIAL": "A10K3X9Q"},
                  "/dev/null is no FTDI tty of ftdi_sio")]
        for args, env, reason in cases:
            with self.subTest(args=args, env=env):
                status, out, err = run(*args, keys=b"x", env=env)
                self.assertEqual((status, out), (0, NO_BOARD))
                self.assertEqual(err, f"mensagens: {reason} (--list shows the attached ones)\n")

    def test_no_option_is_the_console_as_before(self):
        self.assertEqual(run(keys=b"x"), (0, NO_BOARD, ""))


if __name__ == "__main__":
    unittest.main()

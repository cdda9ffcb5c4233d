"""What the programs tell the operator beside the console, run as an operator
or a script runs them: suggested commands that a shell runs as meant whatever
the file's name holds, the note for a typed message number the board takes
otherwise, hints for recordings in other formats, usage errors that say what
was wrong, and programs started with standard descriptors closed."""

import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BANNER, BUILD, MENSAGENS, SIM, SOURCE, remove, scratch_dir  # noqa: E402

PREP = os.path.join(BUILD, "prep", "mensagens-prep")
BOARD = os.path.join(BUILD, "sim", "mensagens-board")

# Names a shell would run parts of, were they pasted unquoted or in double quotes.
HOSTILE_NAMES = ["x$(touch PWNED)`id`.wav", "it's $(touch PWNED).wav", 'a "b" \\ ;touch PWNED;.wav']


def run(args, cwd, keys=b"", env=None):
    result = subprocess.run(args, input=keys, cwd=cwd, capture_output=True, timeout=60, env=env)
    return result.returncode, result.stdout.decode("latin-1"), result.stderr.decode("latin-1")


def sine(path, rate, seconds=0.3):
    subprocess.run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", path, "synth", str(seconds), "sine", "440"],
                   check=True)


def after(text, marker):
    """The rest of the line that holds marker, from the marker on, without the check's closing full stop."""
    for line in text.split("\n"):
        if marker in line:
            command = line[line.index(marker) + len(marker):]
            return command[:-1] if command.endswith(".") else command
    raise AssertionError(f"no {marker!r} in {text!r}")


class SuggestedCommands(unittest.TestCase):
    """Each suggested command goes to sh with a stand-in mensagens-prep on the
    PATH that records its arguments: nothing in the name may run."""

    def setUp(self):
        self.dir = scratch_dir()
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        stand_in = os.path.join(self.bin, "mensagens-prep")
        with open(stand_in, "w") as file:
            file.write('#!/bin/sh\npwd > "$RECORD"\nprintf "%s\\n" "$@" >> "$RECORD"\n')
        os.chmod(stand_in, 0o755)
        self.record = os.path.join(self.dir, "record")

    def tearDown(self):
        remove(self.dir)

    def paste(self, command):
        """Runs command in sh in the folder; returns (pwd, arguments) the stand-in saw."""
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], RECORD=self.record)
        result = subprocess.run(["sh", "-c", command], cwd=self.dir, capture_output=True, timeout=30, env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""), command)
        for _, _, files in os.walk(self.dir):
            self.assertNotIn("PWNED", files, command)
        with open(self.record) as file:
            lines = file.read().split("\n")[:-1]
        os.remove(self.record)
        return lines[0], lines[1:]

    def test_convert_fixes_of_the_check_and_the_console(self):
        for name in HOSTILE_NAMES:
            with self.subTest(name=name):
                sine(os.path.join(self.dir, name), 22050)
                status, out, _ = run([PREP, "check", "--file", name], self.dir)
                self.assertEqual(status, 1, out)
                check_fix = after(out, "make an 8000 Hz copy: ").split(", and load ")[0]
                _, _, err = run([SIM, "--board", "placa"], self.dir, keys=b"31\n" + name.encode() + b"\n\x1b")
                console_fix = after(err, "fix: ")
                for command in (check_fix, console_fix):
                    self.assertEqual(self.paste(command), (self.dir, ["convert", name, "-o", "convertidas"]))

    def test_the_checks_cd_to_the_lists_folder(self):
        folder = "placa $(touch PWNED) 'x'"
        os.mkdir(os.path.join(self.dir, folder))
        sine(os.path.join(self.dir, folder, "bomdia.wav"), 8000)
        with open(os.path.join(self.dir, folder, "kiru.cfg"), "w") as file:
            file.write("1:bomdia.wav\n")
        status, out, _ = run([PREP, "check", folder + "/kiru.cfg"], self.dir)
        self.assertEqual(status, 2, out)
        command = after(out, "in that folder: ")
        self.assertEqual(self.paste(command), (os.path.join(self.dir, folder), ["check", "kiru.cfg"]))

    def test_a_name_with_a_control_character_gets_advice_to_rename(self):
        name = "voz\x1b[2J.wav"
        sine(os.path.join(self.dir, name), 22050)
        _, out, _ = run([PREP, "check", "--file", name], self.dir)
        _, _, err = run([SIM, "--board", "placa"], self.dir, keys=b"31\n" + name.encode() + b"\n\x1b")
        for text in (out, err):
            self.assertNotIn("\x1b", text)
            self.assertIn('rename "voz\\x1b[2J.wav"', text)


class Notes(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()
        shutil.copy(os.path.join(SOURCE, "examples", "bomdia.wav"), self.dir)

    def tearDown(self):
        remove(self.dir)

    def key_3(self, number, name="bomdia.wav"):
        shutil.rmtree(os.path.join(self.dir, "placa"), ignore_errors=True)
        status, out, err = run([SIM, "--board", "placa"], self.dir,
                               keys=b"3" + number + b"\n" + name.encode() + b"\n\x1b")
        self.assertEqual(status, 0)
        stored = sorted(name for name in os.listdir(os.path.join(self.dir, "placa")) if name.endswith(".bin")) \
            if os.path.isdir(os.path.join(self.dir, "placa")) else []
        return out, err, stored

    def test_a_typed_number_the_board_takes_otherwise(self):
        cases = [(b"7", 7, False), (b" 12 ", 12, False), (b"255", 255, False), (b"0255", 255, False),
                 (b"abc", 0, True), (b"", 0, True), (b"300", 44, True), (b"-1", 255, True), (b"5x", 5, True),
                 (b"99999999999", 255, True)]
        for typed, message, noted in cases:
            with self.subTest(typed=typed):
                out, err, stored = self.key_3(typed)
                self.assertIn("Mensagem enviada.", out)
                self.assertEqual(stored, [f"{message:03d}.bin"])
                if noted:
                    self.assertEqual(err, f'\nmensagens: "{typed.decode()}" is not a message number from 0 to 255: '
                                          f"the file goes to message {message}")
                else:
                    self.assertEqual(err, "")

    def test_recordings_in_other_formats(self):
        # The console knows them by their first bytes, whatever their names.
        cases = [("canto.mp3", b"ID3\x04\0\0\0\0\0\0" + b"\0" * 40, "an MP3 file", False),
                 ("quadro.mp3", b"\xff\xfb\x90\x00" + b"\0" * 40, "an MP3 file", False),
                 ("canto.dat", b"fLaC\0\0\0\x22" + b"\0" * 40, "a FLAC file", False),
                 ("canto.ogg", b"OggS\0\x02" + b"\0" * 40, "an Ogg file", False),
                 ("voz.m4a", b"\0\0\0\x20ftypM4A " + b"\0" * 40, "an M4A (MP4) file", True),
                 ("voz.aac", b"\xff\xf1\x50\x80" + b"\0" * 40, "an AAC file", True),
                 ("voz.amr", b"#!AMR\n" + b"\0" * 40, "an AMR file", True)]
        for name, head, kind, ffmpeg in cases:
            with self.subTest(name=name):
                with open(os.path.join(self.dir, name), "wb") as file:
                    file.write(head)
                out, err, stored = self.key_3(b"1", name)
                self.assertIn("Formato invalido", out)
                self.assertNotIn("mensagens-prep", out)
                self.assertEqual(stored, [])
                base = os.path.splitext(name)[0]
                fix = (f"ffmpeg -i {name} {base}.flac && mensagens-prep convert {base}.flac -o convertidas"
                       if ffmpeg else f"mensagens-prep convert {name} -o convertidas")
                self.assertEqual(err, f'\nmensagens: "{name}" is {kind}, not a WAV the board plays; fix: {fix}')

    def test_the_hint_for_a_flac_leads_to_a_message_the_board_takes(self):
        subprocess.run(["sox", os.path.join(self.dir, "bomdia.wav"), "-r", "44100", os.path.join(self.dir, "voz.flac")],
                       check=True)
        _, err, _ = self.key_3(b"1", "voz.flac")
        env = dict(os.environ, PATH=os.path.dirname(PREP) + ":" + os.environ["PATH"])
        subprocess.run(["sh", "-c", after(err, "fix: ")], cwd=self.dir, check=True, env=env, capture_output=True)
        out, err, stored = self.key_3(b"1", "convertidas/voz.wav")
        self.assertIn("Mensagem enviada.", out)
        self.assertEqual((err, stored), ("", ["001.bin"]))


class UsageErrors(unittest.TestCase):
    """A wrong command line: the reason first, then the short usage, status 2."""

    def test_the_reason_then_the_short_usage(self):
        prep_usage = "usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n"
        check_usage = "usage: mensagens-prep check [--quiet] [LIST]     (LIST: kiru.cfg when not given)\n"
        cases = [([PREP, "bogus"], "mensagens-prep: unknown command 'bogus': check or convert", prep_usage,
                  "mensagens-prep --help"),
                 ([PREP], "mensagens-prep: no command given: check or convert", prep_usage, "mensagens-prep --help"),
                 ([PREP, "--bogus"], "mensagens-prep: unknown option '--bogus': check or convert", prep_usage,
                  "mensagens-prep --help"),
                 ([PREP, "check", "--bogus"], "mensagens-prep check: unknown option '--bogus'", check_usage,
                  "mensagens-prep --help"),
                 ([PREP, "check", "--file"], "mensagens-prep check: --file needs a value", check_usage,
                  "mensagens-prep --help"),
                 ([PREP, "check", "a.cfg", "b.cfg"], "mensagens-prep check: one list at a time: 'a.cfg' and 'b.cfg'",
                  check_usage, "mensagens-prep --help"),
                 ([PREP, "convert", "--bogus"], "mensagens-prep convert: unknown option '--bogus'",
                  "usage: mensagens-prep convert IN...", "mensagens-prep convert --help"),
                 ([PREP, "convert", "a.wav", "--list"], "mensagens-prep convert: --list needs a value",
                  "usage: mensagens-prep convert IN...", "mensagens-prep convert --help"),
                 ([MENSAGENS, "--bogus"], "mensagens: unknown option: --bogus", "usage: mensagens [--device PATH",
                  "mensagens --help"),
                 ([SIM, "--bogus"], "mensagens-sim: unknown option: --bogus", "usage: mensagens-sim [--board DIR",
                  "mensagens-sim --help"),
                 ([BOARD, "--bogus"], "mensagens-board: unknown option: --bogus",
                  "usage: mensagens-board --socket PATH", "mensagens-board --help"),
                 ([BOARD], "mensagens-board: --socket is needed", "usage: mensagens-board --socket PATH",
                  "mensagens-board --help")]
        with_scratch = scratch_dir()
        try:
            for args, reason, usage, more in cases:
                with self.subTest(args=args[1:], program=os.path.basename(args[0])):
                    status, out, err = run(args, with_scratch)
                    self.assertEqual((status, out), (2, ""))
                    lines = err.split("\n")
                    self.assertEqual(lines[0], reason)
                    self.assertTrue(lines[1].startswith(usage.rstrip("\n")), err)
                    self.assertTrue(err.endswith(f"Try '{more}' for more.\n"), err)
                    self.assertLessEqual(len(lines), 7, err)
        finally:
            remove(with_scratch)

    def test_prep_takes_option_values_after_an_equals_sign(self):
        folder = scratch_dir()
        try:
            sine(os.path.join(folder, "01-voz.wav"), 22050)
            status, _, err = run([PREP, "convert", "01-voz.wav", "-o=saida", "--list=placa/kiru.cfg",
                                  "--format=ulaw"], folder)
            self.assertEqual(status, 0, err)
            with open(os.path.join(folder, "placa", "kiru.cfg")) as file:
                self.assertIn("1:../saida/voz.wav", file.read())
            status, out, _ = run([PREP, "check", "--file=saida/voz.wav"], folder)
            self.assertEqual(status, 0, out)
            self.assertIn("mu-law", out)
        finally:
            remove(folder)


def with_closed(descriptors, args):
    """args run with the given standard descriptors closed, as `prog <&- 2>&-` does."""
    closing = " ".join(f"{fd}>&-" if fd else "<&-" for fd in descriptors)
    return ["sh", "-c", f'exec "$@" {closing}', "sh", *args]


class ClosedStandardDescriptors(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def test_the_console_without_standard_input_ends_as_at_the_end_of_a_pipe(self):
        os.mkdir(os.path.join(self.dir, "placa"))
        for program in ([SIM, "--board", "placa"], [MENSAGENS]):
            with self.subTest(program=os.path.basename(program[0])):
                piped = subprocess.run(program, stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir,
                                       timeout=30)
                closed = subprocess.run(with_closed([0], program), capture_output=True, cwd=self.dir, timeout=30)
                self.assertEqual((closed.returncode, closed.stdout, closed.stderr),
                                 (piped.returncode, piped.stdout, piped.stderr))
                self.assertTrue(closed.stdout.decode("latin-1").startswith(BANNER))

    def test_the_boards_own_lines_never_reach_its_chip(self):
        # Without the mend the connection took descriptor 2, and the board's
        # "plugged in" went to the console on the other end.
        path = os.path.join(self.dir, "chip.sock")
        process = subprocess.Popen(with_closed([0, 2], [BOARD, "--socket", path, "--board",
                                                        os.path.join(self.dir, "placa")]))
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(path):
                self.assertTrue(process.poll() is None and time.monotonic() < deadline, "the board did not listen")
                time.sleep(0.01)
            chip = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            chip.settimeout(10)
            for _ in range(100):
                try:
                    chip.connect(path)
                    break
                except ConnectionRefusedError:
                    time.sleep(0.01)
            chip.sendall(b"CCC")
            got = b""
            while b"\r" not in got:
                part = chip.recv(4096)
                self.assertTrue(part, got)
                got += part
            self.assertEqual(got, b"Programacao liberada\r")
            chip.close()
        finally:
            process.terminate()
            process.wait(10)


if __name__ == "__main__":
    unittest.main()

"""mensagens-sim load: the sample list into one or more simulated boards, as a
script runs it. Each board's memory is compared with what key 1 of the console
stores, and the events are read with Python's json module."""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import SIM, Tmux, copy_of_examples, remove, run_piped  # noqa: E402

MESSAGE_FILE = re.compile(r"^\d{3}\.(bin|wav|gsm)$")
SAMPLE = [(1, "bomdia.wav"), (2, "menu.wav"), (3, "espera.wav"), (4, "fim.gsm")]



def memory(folder):
    """The board's messages as its folder keeps them: name -> bytes."""
    if not os.path.isdir(folder):
        return {}
    kept = {}
    for name in sorted(os.listdir(folder)):
        if MESSAGE_FILE.match(name):
            with open(os.path.join(folder, name), "rb") as file:
                kept[name] = file.read()
    return kept


def events(stdout):
    """Every line of standard output, each one JSON object."""
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


class Load(unittest.TestCase):
    reference = None

    @classmethod
    def setUpClass(cls):
        # What key 1 of the console stores from the sample list.
        folder = copy_of_examples()
        try:
            status, _ = run_piped(SIM, b"1\x1b", cwd=folder, args=["--board", "key1"])
            assert status == 0
            cls.reference = memory(os.path.join(folder, "key1"))
        finally:
            remove(folder)
        assert len(cls.reference) == 8, sorted(cls.reference)

    def setUp(self):
        self.dir = copy_of_examples()

    def tearDown(self):
        remove(self.dir)

    def load(self, *args, timeout=120):
        result = subprocess.run([SIM, "load", *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir, timeout=timeout)
        return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")

    def board(self, name):
        return memory(os.path.join(self.dir, name))

    def assert_holds_the_list(self, name):
        self.assertEqual(self.board(name), self.reference, name)

    def check_loaded_events(self, got, boards):
        """Message events for every board, in list order, then its board event; the summary last."""
        self.assertEqual(got[-1], {"event": "summary", "boards": len(boards), "failed_boards": 0,
                                   "changed": True, "exit": 0})
        for board in boards:
            messages = [e for e in got if e["event"] == "message" and e["board"] == board]
            self.assertEqual([(e["number"], e["file"]) for e in messages], SAMPLE)
            for event in messages:
                self.assertEqual(event["device"], board)
                self.assertEqual((event["result"], event["attempts"]), ("loaded", 1))
                self.assertNotIn("error", event)
                stored = self.board(board)["%03d.bin" % event["number"]]
                # The board keeps the pad byte behind an odd payload; the
                # event tells the payload alone.
                self.assertIn(len(stored) - event["bytes"], (0, 1))
                self.assertEqual(event["sha256"], hashlib.sha256(stored[:event["bytes"]]).hexdigest())
            [board_event] = [e for e in got if e["event"] == "board" and e["board"] == board]
            self.assertEqual({k: board_event[k] for k in ("device", "result", "loaded", "failed", "skipped")},
                             {"device": board, "result": "loaded", "loaded": 4, "failed": 0, "skipped": 0})

    def test_one_board(self):
        status, out, err = self.load("--board", "b1", "--json")
        self.assertEqual(status, 0, err)
        self.check_loaded_events(events(out), ["b1"])
        self.assert_holds_the_list("b1")

    def test_three_boards_with_all(self):
        status, out, err = self.load("--all", "--json", "--board", "b1", "--board", "b2", "--board", "b3")
        self.assertEqual(status, 0, err)
        self.check_loaded_events(events(out), ["b1", "b2", "b3"])
        for board in ("b1", "b2", "b3"):
            self.assert_holds_the_list(board)

    def test_a_pair_chosen_by_serial(self):
        status, out, err = self.load("--board", "b1", "--board", "b2", "--board", "b3",
                                     "--serial", "b3", "--serial", "b1", "--json")
        self.assertEqual(status, 0, err)
        self.check_loaded_events(events(out), ["b3", "b1"])
        self.assert_holds_the_list("b1")
        self.assert_holds_the_list("b3")
        self.assertEqual(self.board("b2"), {})

    def test_human_report(self):
        status, out, err = self.load("--board", "b1")
        self.assertEqual(status, 0, err)
        lines = out.decode().splitlines()
        self.assertEqual(len(lines), 6, lines)
        for line, (number, name) in zip(lines, SAMPLE):
            self.assertRegex(line, r"^b1 +%d  %s  loaded, \d+ bytes, 1 attempt, " % (number, re.escape(name)))
        self.assertRegex(lines[4], r"^b1 \(b1\): loaded; 4 loaded, 0 failed, 0 skipped")
        self.assertEqual(lines[5], "1 board, 0 failed; boards changed; exit 0")
        # Not a terminal: no progress lines unless asked.
        self.assertEqual(err, "")

    def test_no_board_sends_nothing(self):
        cases = [
            ("several attached, none chosen", ["--board", "b1", "--board", "b2"], "several FTDI devices"),
            ("a chosen serial is absent", ["--board", "b1", "--board", "b2", "--serial", "b1", "--serial", "b9"],
             "no attached FTDI device has the serial number b9"),
            ("none attached", ["--fault", "no-board", "--all"], "no FTDI device is attached"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                status, out, err = self.load("--json", *args)
                self.assertEqual(status, 3, err)
                self.assertIn(reason, err)
                self.assertEqual(events(out), [{"event": "summary", "boards": 0, "failed_boards": 0,
                                                "changed": False, "exit": 3}])
                self.assertEqual(self.board("b1"), {})

    def test_a_fault_fails_that_board_alone(self):
        # The board takes a shorter message than announced: the console calls
        # that success, the load does not.
        faults = [("a changed echo", "change-echo-at=100", "echo"),
                  ("a short length answer", "length-answer=100", "length")]
        for name, fault, error in faults:
            with self.subTest(name):
                status, out, err = self.load("--all", "--json", "--retries", "0", "--board", "good",
                                             "--board", "bad", "--fault", fault, "--board", "also-good")
                self.assertEqual(status, 1, err)
                got = events(out)
                bad = [e for e in got if e["event"] == "message" and e["board"] == "bad"]
                self.assertEqual([e["result"] for e in bad], ["failed", "skipped", "skipped", "skipped"])
                self.assertIn(error, bad[0]["error"])
                [board] = [e for e in got if e["event"] == "board" and e["board"] == "bad"]
                self.assertEqual((board["result"], board["loaded"], board["failed"], board["skipped"]),
                                 ("failed", 0, 1, 3))
                self.assertIn("error", board)
                self.assertEqual(got[-1], {"event": "summary", "boards": 3, "failed_boards": 1,
                                           "changed": True, "exit": 1})
                self.assert_holds_the_list("good")
                self.assert_holds_the_list("also-good")
                for folder in ("good", "bad", "also-good"):
                    remove(os.path.join(self.dir, folder))

    def test_a_refused_file_sends_nothing(self):
        with open(os.path.join(self.dir, "menu.mp3"), "wb") as file:
            file.write(b"ID3\x03\x00\x00\x00\x00\x00\x00" + bytes(200))
        with open(os.path.join(self.dir, "kiru.cfg"), "a") as file:
            file.write("5:menu.mp3\n")
        status, out, err = self.load("--board", "b1", "--json")
        self.assertEqual(status, 2)
        # The console's reason and the check's explanation.
        self.assertIn("kiru.cfg:7: 5:menu.mp3 refused (2): Formato invalido: it is an MP3 file", err)
        self.assertIn("mensagens-prep convert", err)
        self.assertEqual(events(out), [{"event": "summary", "boards": 0, "failed_boards": 0,
                                        "changed": False, "exit": 2}])
        self.assertEqual(self.board("b1"), {})

    def test_warnings_refuse_only_under_strict(self):
        with open(os.path.join(self.dir, "kiru.cfg"), "a") as file:
            file.write("1:menu.wav\n")
        status, out, err = self.load("--board", "b1", "--json", "--strict")
        self.assertEqual(status, 2)
        self.assertIn("kiru.cfg:7: warning: line 3 already loads message 1", err)
        self.assertEqual(self.board("b1"), {})
        status, out, err = self.load("--board", "b1", "--json")
        self.assertEqual(status, 0, err)
        self.assertIn("warning: line 3 already loads message 1", err)
        # Duplicates go as key 1 sends them: message 1 ends up holding menu.wav.
        numbers = [e["number"] for e in events(out) if e["event"] == "message"]
        self.assertEqual(numbers, [1, 2, 3, 4, 1])
        self.assertEqual(self.board("b1")["001.bin"], self.reference["002.bin"])

    def test_check_stores_nothing(self):
        status, out, err = self.load("--board", "b1", "--board", "b2", "--all", "--check", "--json")
        self.assertEqual(status, 0, err)
        got = events(out)
        messages = [e for e in got if e["event"] == "message"]
        self.assertEqual(len(messages), 8)
        self.assertEqual({e["result"] for e in messages}, {"would-load"})
        self.assertEqual([e["result"] for e in got if e["event"] == "board"], ["would-load", "would-load"])
        self.assertEqual(got[-1], {"event": "summary", "boards": 2, "failed_boards": 0, "changed": True,
                                   "exit": 0})
        self.assertEqual(self.board("b1"), {})
        self.assertEqual(self.board("b2"), {})

    def test_retries_recover_a_transient_fault(self):
        for retries, status_wanted in ((1, 0), (0, 1)):
            with self.subTest(retries=retries):
                status, out, err = self.load("--board", "b1", "--fault", "flaky-echo-at=40", "--json",
                                             "--retries", str(retries))
                self.assertEqual(status, status_wanted, err)
                first = [e for e in events(out) if e["event"] == "message"][0]
                self.assertEqual(first["attempts"], retries + 1)
                if status == 0:
                    self.assert_holds_the_list("b1")
                remove(os.path.join(self.dir, "b1"))

    def test_erase_first_leaves_exactly_the_list(self):
        with open(os.path.join(self.dir, "extra.cfg"), "w") as file:
            file.write("9:menu.wav\n")
        status, _, err = self.load("extra.cfg", "--board", "b1")
        self.assertEqual(status, 0, err)
        self.assertIn("009.bin", self.board("b1"))
        status, out, err = self.load("--board", "b1", "--erase-first", "--json")
        self.assertEqual(status, 0, err)
        self.assert_holds_the_list("b1")
        # A board that never answers the erase fails, and nothing is sent to it.
        status, out, err = self.load("--board", "b1", "--erase-first", "--json", "--fault", "read-fails=0")
        self.assertEqual(status, 1, err)
        [board] = [e for e in events(out) if e["event"] == "board"]
        self.assertEqual((board["result"], board["skipped"]), ("failed", 4))
        self.assertIn("erase", board["error"])

    def test_names_that_are_not_utf8(self):
        name = b"m\xe9nu.wav"
        shutil.copy(os.path.join(self.dir, "menu.wav"), os.path.join(self.dir.encode(), name))
        with open(os.path.join(self.dir, "kiru.cfg"), "wb") as file:
            file.write(b"2:" + name + b"\n")
        status, out, err = self.load("--board", "b1", "--json")
        self.assertEqual(status, 0, err)
        [message] = [e for e in events(out) if e["event"] == "message"]
        self.assertEqual(message["file"], "m\ufffdnu.wav")

    def test_ctrl_c_stops_every_board(self):
        # A list long enough to be interrupted at the line's real pace.
        with open(os.path.join(self.dir, "longa.cfg"), "w") as file:
            for number in range(1, 21):
                file.write("%d:bomdia.wav\n" % number)
        process = subprocess.Popen([SIM, "load", "longa.cfg", "--all", "--json", "--realtime", "--board", "b1",
                                    "--board", "b2"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=self.dir)
        try:
            # Interrupted once a message is in and the next under way.
            before = b""
            while b'"event":"message"' not in before:
                line = process.stdout.readline()
                self.assertTrue(line, "the load ended before its first message")
                before += line
            started = time.monotonic()
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            process.stdout.close()
            process.stderr.close()
        # The upload under way is abandoned, not finished: a message takes
        # about 3 s at the line's pace.
        self.assertLess(time.monotonic() - started, 2)
        self.assertEqual(process.returncode, 130, err)
        got = events(before + out)
        self.assertEqual(got[-1]["exit"], 130)
        boards = [e for e in got if e["event"] == "board"]
        self.assertEqual([b["result"] for b in boards], ["failed", "failed"])
        self.assertLess(sum(b["loaded"] for b in boards), 40)


class LoadInTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        self.tmux = Tmux(self.dir)

    def tearDown(self):
        self.tmux.close()
        remove(self.dir)

    def test_progress_lines_on_a_terminal(self):
        with open(os.path.join(self.dir, "uma.cfg"), "w") as file:
            file.write("1:bomdia.wav\n")
        # Standard output to a file: the terminal shows standard error alone.
        self.tmux.type(f"{SIM} load uma.cfg --realtime --board b1 --board b2 --all > out.txt; echo status=$?\n")
        under_way = re.compile(r"b[12]  message 1 of 1  [1-9]\d*/26320 bytes +\d+%  \d+:\d\d left")
        deadline = time.monotonic() + 30
        while not under_way.search(self.tmux.screen()):
            self.assertLess(time.monotonic(), deadline, self.tmux.screen())
            time.sleep(0.05)
        screen = self.tmux.wait_for("status=0", timeout=30)
        # The last drawing of each board's line stays, once, with its outcome.
        for board in ("b1", "b2"):
            self.assertEqual(screen.count(f"{board}  message 1 of 1  26320/26320 bytes  100%  loaded"), 1, screen)
        self.assertNotIn("\x1b", screen)
        with open(os.path.join(self.dir, "out.txt")) as file:
            self.assertTrue(file.read().endswith("2 boards, 0 failed; boards changed; exit 0\n"))


class LoadCommandLine(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()

    def tearDown(self):
        remove(self.dir)

    def test_usage_errors(self):
        cases = [
            ("unknown option", ["--fast"], "unknown option: --fast"),
            ("two ways of choosing", ["--all", "--serial", "x"], "choose the boards in different ways"),
            ("the same folder twice", ["--board", "b1", "--board", "./b1"], "b1"),
            ("two folders of one name", ["--board", "b1", "--board", "x/b1"], "b1"),
            ("a board count after a board", ["--board", "b1", "--fault", "two-boards"], "two-boards"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                result = subprocess.run([SIM, "load", "--json", *args], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                        timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn(reason, result.stderr.decode())
                self.assertIn("usage: mensagens-sim load", result.stderr.decode())
                self.assertTrue(result.stderr.decode().endswith("Try 'mensagens-sim load --help' for more.\n"))
                self.assertEqual(events(result.stdout)[-1]["exit"], 2)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "b1")))

    def test_help_names_the_exit_statuses(self):
        result = subprocess.run([SIM, "load", "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=30)
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        for status in ("0 ", "1 ", "2 ", "3 ", "130 "):
            self.assertIn("\n  " + status, text)

    def test_the_console_with_two_boards_finds_several(self):
        status, out = run_piped(SIM, b"\n", cwd=self.dir, args=["--board", "b1", "--board", "b2"])
        self.assertEqual(status, 0)
        self.assertIn(b"Foram detectadas mais de uma placa!!!", out)


if __name__ == "__main__":
    unittest.main()

"""The board record on simulated boards: what mensagens-sim load and the
console write into it, what history reads back, and load --changed-only,
which sends only what the record does not show a board holding. Every run
is given its record folder; none writes to the home folder."""

import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import SIM, copy_of_examples, remove  # noqa: E402

MESSAGE_FILE = re.compile(r"^\d{3}\.(bin|wav|gsm)$")
SAMPLE = [(1, "bomdia.wav"), (2, "menu.wav"), (3, "espera.wav"), (4, "fim.gsm")]


def memory(folder):
    """The board's message files: name -> (bytes, modification time)."""
    kept = {}
    for name in sorted(os.listdir(folder)):
        if MESSAGE_FILE.match(name):
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                kept[name] = (file.read(), os.stat(path).st_mtime_ns)
    return kept


def events(stdout):
    return [json.loads(line) for line in stdout.splitlines()]


class Record(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        self.record = os.path.join(self.dir, "rec")
        # Should a run miss its folder, it writes here, not in the home folder.
        self.env = dict(os.environ, HOME=os.path.join(self.dir, "home"), MENSAGENS_RECORD=self.record)
        self.env.pop("XDG_STATE_HOME", None)

    def tearDown(self):
        remove(self.dir)

    def run_sim(self, *args, keys=None, env=None):
        result = subprocess.run([SIM, *args], input=keys, stdin=None if keys else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir,
                                env=env or self.env, timeout=120)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def load(self, *args, board="b1", env=None):
        status, out, err = self.run_sim("load", "--board", board, "--json", *args, env=env)
        return status, events(out), err

    def sent(self, got):
        return [(e["number"], e["file"]) for e in got if e["event"] == "message" and e["result"] == "loaded"]

    def history(self, board="b1", *args):
        return self.run_sim("history", "--device", board, *args)

    def test_a_load_is_recorded_and_history_shows_it(self):
        status, got, err = self.load()
        self.assertEqual(status, 0, err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "home")))
        stored = memory(os.path.join(self.dir, "b1"))
        with open(os.path.join(self.record, "b1.jsonl"), encoding="utf-8") as file:
            lines = [json.loads(line) for line in file]
        self.assertEqual([(e["event"], e["number"], e["file"]) for e in lines],
                         [("loaded", n, f) for n, f in SAMPLE])
        for line in lines:
            self.assertRegex(line["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertEqual((line["board"], line["tool"]), ("b1", "mensagens-sim 1.20"))
            # The hash is of what the board stored, without a pad byte.
            payload = stored["%03d.bin" % line["number"]][0][:line["bytes"]]
            self.assertEqual(line["sha256"], hashlib.sha256(payload).hexdigest())

        status, out, err = self.history("b1", "--json")
        self.assertEqual(status, 0, err)
        shown = events(out)
        self.assertEqual([(e["number"], e["file"], e["sha256"], e["bytes"]) for e in shown],
                         [(e["number"], e["file"], e["sha256"], e["bytes"]) for e in lines])
        self.assertEqual(set(shown[0]), {"number", "file", "bytes", "sha256", "time", "host"})

        status, out, err = self.history("b1")
        self.assertEqual(status, 0, err)
        for line in lines:
            self.assertRegex(out, r"(?m)^ +%d  %s +%d  %s  " % (line["number"], re.escape(line["file"]),
                                                                 line["bytes"], line["sha256"][:12]))
        self.assertIn("No erase recorded.", out)

        # Another board, or no record at all.
        status, out, err = self.history("b2")
        self.assertEqual((status, out), (1, ""))
        self.assertIn("no record of the board b2", err)

    def test_changed_only_sends_what_the_record_does_not_show(self):
        self.assertEqual(self.load()[0], 0)
        before = memory(os.path.join(self.dir, "b1"))

        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual([e["result"] for e in got if e["event"] == "message"], ["unchanged"] * 4)
        [board] = [e for e in got if e["event"] == "board"]
        self.assertEqual((board["result"], board["unchanged"], board["loaded"]), ("unchanged", 4, 0))
        self.assertEqual(got[-1], {"event": "summary", "boards": 1, "failed_boards": 0, "changed": False, "exit": 0})
        self.assertEqual(memory(os.path.join(self.dir, "b1")), before)

        # --check tells the same without opening the board.
        status, got, err = self.load("--changed-only", "--check")
        self.assertEqual(status, 0, err)
        self.assertEqual([e["result"] for e in got if e["event"] == "message"], ["unchanged"] * 4)
        self.assertFalse(got[-1]["changed"])

        # One file edited: only its message goes, and --check says so first.
        with open(os.path.join(self.dir, "menu.wav"), "r+b") as file:
            file.seek(-1, os.SEEK_END)
            last = file.read(1)
            file.seek(-1, os.SEEK_END)
            file.write(bytes([last[0] ^ 0x55]))
        status, got, err = self.load("--changed-only", "--check")
        self.assertEqual([e["result"] for e in got if e["event"] == "message"],
                         ["unchanged", "would-load", "unchanged", "unchanged"])
        self.assertTrue(got[-1]["changed"])
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), [(2, "menu.wav")])
        self.assertTrue(got[-1]["changed"])
        after = memory(os.path.join(self.dir, "b1"))
        self.assertEqual({n: v for n, v in after.items() if not n.startswith("002")},
                         {n: v for n, v in before.items() if not n.startswith("002")})

        # --erase-first sends everything, and the erase is recorded.
        status, got, err = self.load("--changed-only", "--erase-first")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), SAMPLE)
        status, out, _ = self.history("b1", "--json")
        self.assertEqual(events(out)[-1]["event"], "erased")
        self.assertEqual(len(events(out)), 5)

    def test_after_a_failure_that_number_is_sent_again(self):
        self.assertEqual(self.load()[0], 0)
        # Message 1 fails for good; the others are skipped and stay as they were.
        status, got, err = self.run_sim("load", "--board", "b1", "--fault", "change-echo-at=5", "--retries", "0",
                                        "--json")
        self.assertEqual(status, 1, err)
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), [(1, "bomdia.wav")])

    def test_after_key_8_with_a_record_everything_is_sent(self):
        self.assertEqual(self.load()[0], 0)
        plain = self.run_sim("--board", "b1", keys=b"8\x1b", env=dict(self.env, MENSAGENS_RECORD=""))
        recorded = self.run_sim("--board", "b1", keys=b"8\x1b")
        # The console's output does not change with the record.
        self.assertEqual(recorded[:2], plain[:2])
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), SAMPLE)

    def test_the_consoles_key_1_is_recorded_as_the_load_records(self):
        status, _, err = self.run_sim("--board", "b1", "--record", self.record, keys=b"1\x1b",
                                      env=dict(self.env, MENSAGENS_RECORD=""))
        self.assertEqual(status, 0, err)
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), [])

    def test_a_damaged_line_is_skipped_with_a_warning(self):
        self.assertEqual(self.load()[0], 0)
        path = os.path.join(self.record, "b1.jsonl")
        with open(path, encoding="utf-8") as file:
            lines = file.readlines()
        lines[1] = lines[1][:40] + "\n"  # message 2's line, cut
        # A line edited to move the cursor is shown written out.
        lines.append(json.dumps({"time": "2026-12-12T23:00:00Z", "host": "h\x1b[2J", "tool": "x", "board": "b1",
                                 "event": "loaded", "number": 9, "file": "a\rb.wav", "bytes": 1,
                                 "sha256": "0" * 64}) + "\n")
        with open(path, "w", encoding="utf-8") as file:
            file.writelines(lines)
        status, out, err = self.history("b1", "--json")
        self.assertEqual(status, 0)
        self.assertIn("b1.jsonl:2: a damaged line, skipped", err)
        self.assertEqual([e["number"] for e in events(out)], [1, 3, 4, 9])
        status, out, err = self.history("b1")
        self.assertIn("a\\rb.wav", out)
        self.assertIn("h\\x1b[2J\n", out)
        self.assertNotIn("\x1b", out)
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertIn("b1.jsonl:2: a damaged line, skipped", err)
        self.assertEqual(self.sent(got), [(2, "menu.wav")])

    def test_a_record_that_cannot_be_written_does_not_stop_the_load(self):
        with open(os.path.join(self.dir, "plain"), "w", encoding="utf-8") as file:
            file.write("a file where the folder would be\n")
        status, got, err = self.load("--record", os.path.join(self.dir, "plain", "rec"), board="b1")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), SAMPLE)
        [board] = [e for e in got if e["event"] == "board"]
        self.assertEqual((board["result"], board["record"]), ("loaded", False))
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertIn("cannot be made", err)

    def test_without_a_record_a_changed_only_load_sends_everything_with_a_note(self):
        status, got, err = self.load("--changed-only")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.sent(got), SAMPLE)
        self.assertIn("no record of the board b1", err)

    def test_two_loads_at_once_into_one_folder_lose_no_line(self):
        # Boards in two folders of one name have one serial number, so two
        # processes append to one record file at once.
        entries = 60
        with open(os.path.join(self.dir, "long.cfg"), "w", encoding="utf-8") as file:
            for number in range(entries):
                file.write("%d:fim.gsm\n" % number)
        os.makedirs(os.path.join(self.dir, "p1"))
        os.makedirs(os.path.join(self.dir, "p2"))
        runs = [subprocess.Popen([SIM, "load", "long.cfg", "--board", board, "--json"], cwd=self.dir, env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for board in ("p1/twin", "p2/twin", "p1/other")]
        for run in runs:
            out, err = run.communicate(timeout=120)
            self.assertEqual(run.returncode, 0, err)
        for name, count in (("twin", 2 * entries), ("other", entries)):
            with open(os.path.join(self.record, name + ".jsonl"), encoding="utf-8") as file:
                lines = [json.loads(line) for line in file]
            self.assertEqual(len(lines), count)
            self.assertEqual(sorted(e["number"] for e in lines),
                             sorted(list(range(entries)) * (count // entries)))


if __name__ == "__main__":
    unittest.main()

"""The collection's modules run as Ansible runs them (the installed collection,
arguments in a file, the result as JSON on standard output), against a stand-in
program that records its command line and answers with recorded events. This
covers what a real board cannot be made to do on demand: every exit status,
output that is not the expected JSON, and the command line of every option.

Needs ANSIBLE_COLLECTIONS_PATH naming the folder the collection is installed
in, as scripts/test-ansible sets it."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

PYTHON = "/usr/bin/python3"
COLLECTIONS = os.environ.get("ANSIBLE_COLLECTIONS_PATH", "")

STAND_IN = textwrap.dedent("""\
    #!/usr/bin/python3
    import json, os, sys
    with open(os.environ["STAND_IN_ARGV"], "w") as file:
        json.dump(sys.argv[1:], file)
    sys.stdout.write(os.environ.get("STAND_IN_STDOUT", ""))
    sys.stderr.write(os.environ.get("STAND_IN_STDERR", ""))
    sys.exit(int(os.environ.get("STAND_IN_RC", "0")))
    """)


def lines(*events):
    return "".join(json.dumps(event) + "\n" for event in events)


def message(board, number, file, result, **extra):
    event = {"event": "message", "board": board, "device": "/dev/" + (board or "ttyUSB9"), "number": number,
             "file": file, "bytes": 1000 + number, "sha256": "%064x" % number, "result": result,
             "attempts": 1 if result in ("loaded", "failed") else 0, "seconds": 0.5}
    event.update(extra)
    return event


def board(name, result, **counts):
    event = {"event": "board", "board": name, "device": "/dev/" + (name or "ttyUSB9"), "result": result,
             "loaded": 0, "failed": 0, "skipped": 0, "seconds": 1.0}
    event.update(counts)
    return event


def summary(boards, failed, changed, code):
    return {"event": "summary", "boards": boards, "failed_boards": failed, "changed": changed, "exit": code}


# Two boards; FT1 gets message 2 only, FT2 already holds everything.
ONE_CHANGED = lines(
    message("FT1", 1, "bomdia.wav", "unchanged"), message("FT2", 1, "bomdia.wav", "unchanged"),
    message("FT1", 2, "menu.wav", "loaded"), message("FT2", 2, "menu.wav", "unchanged"),
    board("FT2", "unchanged", unchanged=2), board("FT1", "loaded", loaded=1, unchanged=1),
    summary(2, 0, True, 0))

NOTHING_CHANGED = lines(
    message("FT1", 1, "bomdia.wav", "unchanged"), board("FT1", "unchanged", unchanged=1),
    summary(1, 0, False, 0))

WOULD_LOAD = lines(
    {"event": "progress", "board": "FT1", "number": 1, "sent": 10, "bytes": 1001},
    message("FT1", 1, "bomdia.wav", "would-load"), message("FT1", 2, "menu.wav", "unchanged"),
    message(None, 1, "bomdia.wav", "would-load"), message(None, 2, "menu.wav", "would-load"),
    board("FT1", "would-load", loaded=1, unchanged=1), board(None, "would-load", loaded=2),
    summary(2, 0, True, 0))

ONE_BOARD_FAILED = lines(
    message("FT1", 1, "bomdia.wav", "loaded"), message("FT2", 1, "bomdia.wav", "failed", attempts=2,
                                                        error="payload byte 10 came back changed"),
    message("FT1", 2, "menu.wav", "loaded"), message("FT2", 2, "menu.wav", "skipped"),
    board("FT1", "loaded", loaded=2),
    board("FT2", "failed", failed=1, skipped=1, error="message 1 (bomdia.wav): payload byte 10 came back changed"),
    summary(2, 1, True, 1))

RECORD_NOT_WRITTEN = lines(
    message("FT1", 1, "bomdia.wav", "loaded"), board("FT1", "loaded", loaded=1, record=False),
    summary(1, 0, True, 0))


class StandIn:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="mensagens-ansible-")
        self.program = os.path.join(self.dir, "mensagens")
        with open(self.program, "w") as file:
            file.write(STAND_IN)
        os.chmod(self.program, 0o755)
        self.argv_file = os.path.join(self.dir, "argv.json")

    def run(self, module, args, stdout="", stderr="", rc=0, check=False, diff=False):
        """Runs the module with the stand-in answering; (result, the stand-in's argv or None)."""
        args = dict(args, executable=args.get("executable", self.program))
        module_args = dict(args, _ansible_check_mode=check, _ansible_diff=diff)
        args_file = os.path.join(self.dir, "args.json")
        with open(args_file, "w") as file:
            json.dump({"ANSIBLE_MODULE_ARGS": module_args}, file)
        if os.path.exists(self.argv_file):
            os.remove(self.argv_file)
        env = dict(os.environ, PYTHONPATH=COLLECTIONS, STAND_IN_ARGV=self.argv_file, STAND_IN_STDOUT=stdout,
                   STAND_IN_STDERR=stderr, STAND_IN_RC=str(rc))
        done = subprocess.run([PYTHON, "-m", "ansible_collections.mensagens.boards.plugins.modules." + module,
                               args_file], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
        result = json.loads(done.stdout)
        argv = None
        if os.path.exists(self.argv_file):
            with open(self.argv_file) as file:
                argv = json.load(file)
        return result, argv


class LoadModule(unittest.TestCase):
    def setUp(self):
        self.stand_in = StandIn()

    def load(self, args=None, **answer):
        return self.stand_in.run("load", args or {}, **answer)

    def test_options_become_the_command_line(self):
        base = ["load", "--json", "--no-progress"]
        cases = [
            ({}, {}, base + ["--changed-only"]),
            ({"list": "natal.cfg", "all": True, "changed_only": False}, {}, ["load", "natal.cfg", "--json",
                                                                          "--no-progress", "--all"]),
            ({"serial": ["FT1", "FT 2"], "retries": 0, "strict": True, "erase_first": True, "record": "/r"}, {},
             base + ["--serial", "FT1", "--serial", "FT 2", "--changed-only", "--erase-first", "--retries", "0",
                     "--strict", "--record", "/r"]),
            ({"device": ["/dev/ttyUSB0", "/dev/ttyUSB1"]}, {"check": True},
             base + ["--device", "/dev/ttyUSB0", "--device", "/dev/ttyUSB1", "--changed-only", "--check"]),
            # A fault follows the boards, so that it is the last board's.
            ({"boards": ["/b/a", "/b/b"], "sim_args": ["--fault", "change-echo-at=10"], "all": True}, {},
             ["load", "--board", "/b/a", "--board", "/b/b", "--fault", "change-echo-at=10", "--json",
              "--no-progress", "--all", "--changed-only"]),
        ]
        for args, mode, expected in cases:
            with self.subTest(args=args, mode=mode):
                _, argv = self.load(args, stdout=lines(summary(1, 0, False, 0)), **mode)
                self.assertEqual(argv, expected)

    def test_changed_is_what_the_events_say(self):
        result, _ = self.load(stdout=ONE_CHANGED, diff=True)
        self.assertFalse(result.get("failed"), result)
        self.assertTrue(result["changed"])
        self.assertEqual(result["rc"], 0)
        by_serial = {b["board"]: b for b in result["boards"]}
        self.assertEqual(by_serial["FT1"]["changed_numbers"], [2])
        self.assertEqual(by_serial["FT2"]["changed_numbers"], [])
        self.assertEqual([(m["number"], m["result"]) for m in by_serial["FT1"]["messages"]],
                         [(1, "unchanged"), (2, "loaded")])
        self.assertEqual(by_serial["FT2"]["result"], "unchanged")
        # The diff names the board that changed and its message, nothing of the other.
        [diff] = result["diff"]
        self.assertIn("FT1", diff["prepared"])
        self.assertIn("002  menu.wav", diff["prepared"])
        self.assertNotIn("FT2", diff["prepared"])

        result, _ = self.load(stdout=NOTHING_CHANGED, diff=True)
        self.assertFalse(result["changed"])
        self.assertEqual(result["diff"], [])

    def test_check_mode_reports_what_would_change(self):
        result, argv = self.load(stdout=WOULD_LOAD, check=True, diff=True)
        self.assertIn("--check", argv)
        self.assertTrue(result["changed"])
        self.assertEqual([(b["board"], b["changed_numbers"]) for b in result["boards"]], [("FT1", [1]), (None, [1, 2])])
        self.assertIn("would change", result["diff"][0]["prepared"])
        # A board without a serial number is named by its device.
        self.assertIn("(no serial) /dev/ttyUSB9", result["diff"][1]["prepared"])

    def test_a_failed_board_fails_the_task_with_its_error(self):
        result, _ = self.load(stdout=ONE_BOARD_FAILED, rc=1)
        self.assertTrue(result["failed"])
        self.assertTrue(result["changed"], "the other board was loaded")
        self.assertIn("board FT2 (/dev/FT2) failed: message 1 (bomdia.wav): payload byte 10 came back changed",
                      result["msg"])
        self.assertNotIn("FT1", result["msg"])
        self.assertEqual({b["board"]: b["result"] for b in result["boards"]}, {"FT1": "loaded", "FT2": "failed"})

    def test_refusals_fail_with_the_reason_from_standard_error(self):
        cases = [
            (2, "mensagens: menu.wav: the file is not a WAV file\nusage: mensagens load [LIST] ...\n",
             "refused (exit 2), nothing was sent: mensagens: menu.wav: the file is not a WAV file"),
            (2, "mensagens: menu.wav: o arquivo não é um arquivo WAV\nuso: mensagens load [LISTA] ...\n",
             "refused (exit 2), nothing was sent: mensagens: menu.wav: o arquivo não é um arquivo WAV"),
            (3, "mensagens: several FTDI devices are attached: choose with --serial, --device or --all\n",
             "found no board to load (exit 3), nothing was sent: mensagens: several FTDI devices are attached"),
            (130, "", "interrupted"),
            (1, "mensagens: something went wrong\n", "failed (exit 1): mensagens: something went wrong"),
            (134, "Aborted\n", "exit status 134: Aborted"),
        ]
        for rc, stderr, expected in cases:
            with self.subTest(rc=rc):
                result, _ = self.load(stdout=lines(summary(0, 0, False, rc)), stderr=stderr, rc=rc)
                self.assertTrue(result["failed"])
                self.assertFalse(result["changed"])
                self.assertIn(expected, result["msg"])
                self.assertEqual(result["rc"], rc)

    def test_output_that_is_not_the_events_fails(self):
        # An older mensagens has no load: the console starts and prints its banner.
        result, _ = self.load(stdout="******* Mensagens quorvel ********\n")
        self.assertTrue(result["failed"])
        self.assertIn("no summary event", result["msg"])
        self.assertEqual(result["unexpected_output"], ["******* Mensagens quorvel ********"])

    def test_a_record_not_written_is_a_warning(self):
        result, _ = self.load(stdout=RECORD_NOT_WRITTEN)
        self.assertFalse(result.get("failed"), result)
        self.assertTrue(any("record of board FT1" in warning for warning in result["warnings"]), result)

    def test_wrong_arguments_are_refused_before_running(self):
        cases = [
            ({"serial": ["FT1"], "all": True}, "mutually exclusive"),
            ({"retries": -1}, "retries cannot be negative"),
            ({"chdir": "/nonexistent/folder"}, "not a folder"),
            ({"executable": "no-such-mensagens-program"}, "no-such-mensagens-program"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result, argv = self.load(args)
                self.assertTrue(result["failed"])
                self.assertIn(expected, result["msg"])
                self.assertIsNone(argv)


class HistoryModule(unittest.TestCase):
    def setUp(self):
        self.stand_in = StandIn()

    def test_what_the_record_holds(self):
        held = lines({"number": 1, "file": "bomdia.wav", "bytes": 1001, "sha256": "%064x" % 1,
                      "time": "2026-12-12T23:00:00Z", "host": "loja-centro"},
                     {"event": "erased", "time": "2026-12-12T22:59:00Z", "host": "loja-centro"})
        result, argv = self.stand_in.run("history", {"serial": ["FT1"], "record": "/r"}, stdout=held, check=True)
        self.assertFalse(result["changed"])
        self.assertEqual(argv, ["history", "--serial", "FT1", "--json", "--record", "/r"])
        [board] = result["boards"]
        self.assertEqual(board["serial"], "FT1")
        self.assertTrue(board["recorded"])
        self.assertEqual([(m["number"], m["file"], m["host"]) for m in board["messages"]],
                         [(1, "bomdia.wav", "loja-centro")])
        self.assertEqual(board["erased"], {"time": "2026-12-12T22:59:00Z", "host": "loja-centro"})

    def test_no_record_and_errors(self):
        result, _ = self.stand_in.run("history", {"device": ["/dev/ttyUSB0"]}, rc=1,
                                      stderr="mensagens: no record of the board FT1 in /r\n")
        self.assertFalse(result.get("failed"), result)
        self.assertEqual(result["boards"], [{"device": "/dev/ttyUSB0", "recorded": False, "messages": [],
                                             "erased": None, "note": "mensagens: no record of the board FT1 in /r"}])

        # A damaged line is skipped by the command; its warning reaches the play.
        result, _ = self.stand_in.run("history", {"serial": ["FT1"]}, stdout="",
                                      stderr="mensagens: /r/FT1.jsonl: line 3 is damaged, skipped\n")
        self.assertEqual(result["warnings"], ["mensagens: /r/FT1.jsonl: line 3 is damaged, skipped"])
        self.assertTrue(result["boards"][0]["recorded"])

        result, _ = self.stand_in.run("history", {"serial": ["FT1"]}, rc=2, stderr="mensagens: unknown option\n")
        self.assertTrue(result["failed"])
        self.assertIn("failed (exit 2): mensagens: unknown option", result["msg"])

        result, _ = self.stand_in.run("history", {"serial": ["FT1"]}, stdout="not json\n")
        self.assertTrue(result["failed"])
        self.assertIn("not JSON", result["msg"])

        result, argv = self.stand_in.run("history", {})
        self.assertTrue(result["failed"])
        self.assertIsNone(argv)


if __name__ == "__main__":
    if not COLLECTIONS:
        sys.exit("ANSIBLE_COLLECTIONS_PATH must name the folder the collection is installed in")
    unittest.main()

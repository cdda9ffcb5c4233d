"""The collection's example playbook, as a chain's IT runs it, against three
shop hosts on this machine (connection local), each with two simulated boards
and a record folder of its own, loaded by the build tree's mensagens-sim. Each
run's outcome is read from Ansible's JSON callback with Python's json module;
each board's memory is compared with what key 1 of the console stores from the
same files.

Needs ANSIBLE_COLLECTIONS_PATH naming the folder the collection is installed
in, and MENSAGENS_BUILD and MENSAGENS_SOURCE, as scripts/test-ansible sets
them."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from e2e_support import SIM, SOURCE, remove, run_piped  # noqa: E402

COLLECTIONS = os.environ.get("ANSIBLE_COLLECTIONS_PATH", "")
MESSAGE_FILE = re.compile(r"^\d{3}\.(bin|wav|gsm)$")
HOSTS = ("shop1", "shop2", "shop3")
# shop1 and shop2 take their files from one folder on the controller, shop3
# from another, so that an edit reaches only some hosts.
SOURCE_OF = {"shop1": "a", "shop2": "a", "shop3": "b"}
LOAD_TASK = "Load every board of the shop with what changed"
HISTORY_TASK = "Read what each board holds now, by the shop's record"


def memory(folder):
    """A board's messages as its folder keeps them: name -> bytes."""
    if not os.path.isdir(folder):
        return {}
    kept = {}
    for name in sorted(os.listdir(folder)):
        if MESSAGE_FILE.match(name):
            with open(os.path.join(folder, name), "rb") as file:
                kept[name] = file.read()
    return kept


def times(folder):
    return {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in memory(folder)}


KEY1 = {}


def key1_memory(source):
    """What key 1 of the console stores from the list and files in source (once for each content)."""
    content = []
    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), "rb") as file:
            content.append((name, file.read()))
    content = tuple(content)
    if content not in KEY1:
        KEY1[content] = load_by_key1(source)
    return KEY1[content]


def load_by_key1(source):
    folder = tempfile.mkdtemp(prefix="mensagens-key1-")
    try:
        for name in os.listdir(source):
            shutil.copy(os.path.join(source, name), folder)
        status, _ = run_piped(SIM, b"1\x1b", cwd=folder, args=["--board", "key1"])
        assert status == 0
        return memory(os.path.join(folder, "key1"))
    finally:
        remove(folder)


def edit_audio(path):
    """Changes one sample of a WAV file's data chunk: a message that is still valid, with other bytes."""
    with open(path, "rb") as file:
        data = bytearray(file.read())
    at = 12
    while data[at:at + 4] != b"data":
        at += 8 + struct.unpack("<I", data[at + 4:at + 8])[0]
    data[at + 8 + 100] ^= 0x55
    with open(path, "wb") as file:
        file.write(data)


class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="mensagens-fleet-")
        cls.sources = {}
        for name in ("a", "b"):
            cls.sources[name] = os.path.join(cls.root, "controller", name)
            shutil.copytree(os.path.join(SOURCE, "examples"), cls.sources[name],
                            ignore=shutil.ignore_patterns("README.md"))
        # The playbook as the collection ships it, run from a folder of its own.
        cls.playbook = os.path.join(cls.root, "shops.yml")
        shutil.copy(os.path.join(COLLECTIONS, "ansible_collections", "mensagens", "boards", "examples", "shops.yml"),
                    cls.playbook)
        cls.inventory = os.path.join(cls.root, "inventory.yml")
        cls.write_inventory({})

    @classmethod
    def tearDownClass(cls):
        remove(cls.root)

    @classmethod
    def host_dir(cls, host):
        return os.path.join(cls.root, host)

    @classmethod
    def boards(cls, host):
        return [os.path.join(cls.host_dir(host), "boards", host + "-" + letter) for letter in ("a", "b")]

    @classmethod
    def write_inventory(cls, sim_args):
        hosts = {}
        for host in HOSTS:
            hosts[host] = {
                "mensagens_source": cls.sources[SOURCE_OF[host]],
                "mensagens_dir": os.path.join(cls.host_dir(host), "messages"),
                "mensagens_record": os.path.join(cls.host_dir(host), "record"),
                "mensagens_executable": SIM,
                "mensagens_boards": cls.boards(host),
            }
            if host in sim_args:
                hosts[host]["mensagens_sim_args"] = sim_args[host]
        inventory = {"shops": {"hosts": hosts, "vars": {"ansible_connection": "local",
                                                          "ansible_python_interpreter": "/usr/bin/python3"}}}
        with open(cls.inventory, "w") as file:
            json.dump(inventory, file, indent=1)

    def play(self, *options):
        """Runs the example playbook; (stats per host, task results per task name and host)."""
        home = os.path.join(self.root, "ansible-home")
        env = dict(os.environ, ANSIBLE_STDOUT_CALLBACK="ansible.posix.json", ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
                   ANSIBLE_HOME=home, ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"),
                   ANSIBLE_REMOTE_TMP=os.path.join(home, "remote-tmp"), ANSIBLE_FORKS="3",
                   ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_PIPELINING="1")
        done = subprocess.run(["ansible-playbook", "-i", self.inventory, self.playbook, *options],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=300)
        try:
            output = json.loads(done.stdout)
        except ValueError:
            self.fail("no JSON from ansible-playbook (exit %d):\n%s\n%s" % (done.returncode, done.stdout.decode(),
                                                                             done.stderr.decode()))
        results = {}
        for play in output["plays"]:
            for task in play["tasks"]:
                results[task["task"]["name"]] = task["hosts"]
        return output["stats"], results

    def assert_boards_hold(self, host, source):
        reference = key1_memory(self.sources[source])
        self.assertEqual(len(reference), 8, sorted(reference))
        for board in self.boards(host):
            self.assertEqual(memory(board), reference, board)

    def test_fleet(self):
        # A rehearsal: every host would change, and no board stores anything.
        stats, results = self.play("--check", "--diff")
        for host in HOSTS:
            self.assertEqual(stats[host]["failures"], 0, results[LOAD_TASK][host])
            load = results[LOAD_TASK][host]
            self.assertTrue(load["changed"], host)
            self.assertIn("--check", load["cmd"])
            self.assertEqual(sorted(b["board"] for b in load["boards"]), [host + "-a", host + "-b"])
            for board in load["boards"]:
                self.assertEqual(board["changed_numbers"], [1, 2, 3, 4])
            self.assertEqual(len(load["diff"]), 2)
            for board in self.boards(host):
                self.assertEqual(memory(board), {}, board)

        # The load: every board holds exactly what key 1 stores, and the
        # record says so.
        stats, results = self.play("--diff")
        for host in HOSTS:
            self.assertEqual(stats[host]["failures"], 0, results[LOAD_TASK][host])
            self.assertTrue(results[LOAD_TASK][host]["changed"], host)
            self.assert_boards_hold(host, SOURCE_OF[host])
            held = results[HISTORY_TASK][host]
            self.assertEqual([b["serial"] for b in held["boards"]],
                             [b["board"] for b in results[LOAD_TASK][host]["boards"]])
            for board in held["boards"]:
                self.assertEqual([m["number"] for m in board["messages"]], [1, 2, 3, 4], board)
        loaded_at = {board: times(board) for host in HOSTS for board in self.boards(host)}

        # Again with the same files: nothing changes anywhere.
        stats, results = self.play("--diff")
        for host in HOSTS:
            self.assertEqual((stats[host]["changed"], stats[host]["failures"]), (0, 0), results[LOAD_TASK][host])
            for board in results[LOAD_TASK][host]["boards"]:
                self.assertEqual(board["result"], "unchanged", board)
        for board, before in loaded_at.items():
            self.assertEqual(times(board), before, board)

        # One file edited on the controller: only that message goes, only to
        # the hosts that take it.
        key1_before = key1_memory(self.sources["a"])
        edit_audio(os.path.join(self.sources["a"], "menu.wav"))
        self.assertNotEqual(key1_memory(self.sources["a"])["002.bin"], key1_before["002.bin"])
        stats, results = self.play("--diff")
        for host in HOSTS:
            load = results[LOAD_TASK][host]
            self.assertEqual(stats[host]["failures"], 0, load)
            self.assert_boards_hold(host, SOURCE_OF[host])
            edited = SOURCE_OF[host] == "a"
            self.assertEqual(load["changed"], edited, host)
            self.assertEqual([b["changed_numbers"] for b in load["boards"]], [[2], [2]] if edited else [[], []])
            self.assertEqual(len(load["diff"]), 2 if edited else 0)
            for board in self.boards(host):
                now = times(board)
                untouched = {name for name in now if now[name] == loaded_at[board][name]}
                self.assertEqual(untouched, set(now) - ({"002.bin", "002.wav"} if edited else set()), board)
        if stats["shop3"]["changed"] != 0:
            self.fail("shop3 changed: %s" % stats["shop3"])

        # A board that fails: its host fails with the board's own error, its
        # other board and the other hosts are loaded.
        self.write_inventory({"shop2": ["--fault", "change-echo-at=10"]})
        for source in ("a", "b"):
            edit_audio(os.path.join(self.sources[source], "espera.wav"))
        stats, results = self.play()
        load = results[LOAD_TASK]["shop2"]
        self.assertEqual(stats["shop2"]["failures"], 1, load)
        self.assertTrue(load["failed"])
        [failed] = [b for b in load["boards"] if b["result"] == "failed"]
        self.assertEqual(failed["board"], "shop2-b")
        self.assertTrue(failed["error"])
        self.assertIn("board shop2-b (%s) failed: %s" % (failed["device"], failed["error"]), load["msg"])
        self.assertEqual(memory(self.boards("shop2")[0]), key1_memory(self.sources["a"]))
        self.assertNotEqual(memory(self.boards("shop2")[1]), key1_memory(self.sources["a"]))
        for host in ("shop1", "shop3"):
            self.assertEqual(stats[host]["failures"], 0, results[LOAD_TASK][host])
            self.assertTrue(results[LOAD_TASK][host]["changed"], host)
            self.assert_boards_hold(host, SOURCE_OF[host])


if __name__ == "__main__":
    if not COLLECTIONS:
        sys.exit("ANSIBLE_COLLECTIONS_PATH must name the folder the collection is installed in")
    unittest.main()

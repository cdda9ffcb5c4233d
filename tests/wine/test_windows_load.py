"""mensagens.exe load under Wine through its D2XX backend, against the fake
D2XX library of the tests serving two devices: both boards loaded at once,
each holding every message, as the events say."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from wine_support import BUILD, MENSAGENS, WINE, copy_of_examples, remove  # noqa: E402

FAKE = os.path.join(BUILD, "tests", "libfake_ftd2xx.dll")
SAMPLE = [(1, "bomdia.wav"), (2, "menu.wav"), (3, "espera.wav"), (4, "fim.gsm")]


class WindowsLoad(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        # The program finds FTD2XX.dll beside it first.
        shutil.copy(MENSAGENS, os.path.join(self.dir, "mensagens.exe"))
        shutil.copy(FAKE, os.path.join(self.dir, "FTD2XX.dll"))
        for board in ("placa-a", "placa-b"):
            os.mkdir(os.path.join(self.dir, board))

    def tearDown(self):
        remove(self.dir)

    def load(self, *args):
        env = dict(os.environ, FAKE_D2XX_BOARDS="placa-a;placa-b")
        result = subprocess.run([WINE, os.path.join(self.dir, "mensagens.exe"), "load", *args],
                                stdin=subprocess.DEVNULL, capture_output=True, cwd=self.dir, env=env,
                                timeout=300)
        return result.returncode, result.stdout, result.stderr.decode("latin-1")

    def test_two_devices_at_once(self):
        status, out, err = self.load("--all", "--json")
        self.assertEqual(status, 0, err)
        self.assertNotIn(b"\r", out)
        events = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual(events[-1], {"event": "summary", "boards": 2, "failed_boards": 0, "changed": True,
                                      "exit": 0})
        for serial, device, folder in (("FTD00000", "0", "placa-a"), ("FTD00001", "1", "placa-b")):
            messages = [e for e in events if e["event"] == "message" and e["board"] == serial]
            self.assertEqual([(e["number"], e["file"], e["result"]) for e in messages],
                             [(n, f, "loaded") for n, f in SAMPLE])
            for event in messages:
                self.assertEqual(event["device"], device)
                with open(os.path.join(self.dir, folder, "%03d.bin" % event["number"]), "rb") as file:
                    stored = file.read()
                self.assertIn(len(stored) - event["bytes"], (0, 1))
                self.assertEqual(hashlib.sha256(stored[:event["bytes"]]).hexdigest(), event["sha256"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "placa-a"))),
                         sorted(os.listdir(os.path.join(self.dir, "placa-b"))))

    def test_two_devices_and_no_choice(self):
        status, out, err = self.load("--json")
        self.assertEqual(status, 3)
        self.assertIn("several FTDI devices are attached", err)
        self.assertEqual(json.loads(out)["exit"], 3)
        self.assertEqual(os.listdir(os.path.join(self.dir, "placa-a")), [])


if __name__ == "__main__":
    unittest.main()

"""mensagens-sim load and history in the operator's language: the report,
the reasons, the progress lines and the help in Portuguese under a Portuguese
locale, English under C; the JSON events, the record and the exit statuses
the same in every language, as scripts read them."""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import MENSAGENS, SIM, copy_of_examples, remove  # noqa: E402

PORTUGUESE = [("pt_BR.UTF-8", "utf-8"), ("pt_BR.ISO-8859-1", "latin-1")]
ENGLISH = ("C", "utf-8")
SHA_A = "a" * 64
SHA_B = "b" * 64


def without_times(stdout):
    """The events, their seconds left out, in an order that does not depend
    on which board's thread finished first."""
    got = []
    for line in stdout.splitlines():
        event = json.loads(line)
        event.pop("seconds", None)
        got.append(json.dumps(event, sort_keys=True))
    return sorted(got)


class LoadTranslation(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        self.record = os.path.join(self.dir, "rec")

    def tearDown(self):
        remove(self.dir)

    def run_program(self, program, lang, *args, record=None):
        env = dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="",
                   HOME=os.path.join(self.dir, "home"), MENSAGENS_RECORD=record or self.record)
        env.pop("XDG_STATE_HOME", None)
        result = subprocess.run([program, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.dir, env=env, timeout=120)
        return result.returncode, result.stdout, result.stderr

    def sim(self, lang, *args, **kwargs):
        return self.run_program(SIM, lang, *args, **kwargs)

    def test_the_report_and_the_progress_lines(self):
        for (lang, encoding), loaded, board, summary, progress in [
            (PORTUGUESE[0], r"carregada, \d+ bytes, 1 tentativa, \d+\.\d\d s",
             "b1 (b1): carregada; carregadas: 4, com falha: 0, puladas: 0",
             "1 placa, 0 com falha; placas alteradas; saída 0", ("b1  mensagem 4 de 4  ", "  carregada")),
            (PORTUGUESE[1], r"carregada, \d+ bytes, 1 tentativa, \d+\.\d\d s",
             "b1 (b1): carregada; carregadas: 4, com falha: 0, puladas: 0",
             "1 placa, 0 com falha; placas alteradas; saída 0", ("b1  mensagem 4 de 4  ", "  carregada")),
            (ENGLISH, r"loaded, \d+ bytes, 1 attempt, \d+\.\d\d s",
             "b1 (b1): loaded; 4 loaded, 0 failed, 0 skipped", "1 board, 0 failed; boards changed; exit 0",
             ("b1  message 4 of 4  ", "  loaded")),
        ]:
            with self.subTest(lang):
                status, out, err = self.sim(lang, "load", "--board", "b1", "--progress")
                self.assertEqual(status, 0, err)
                lines = out.decode(encoding).splitlines()
                self.assertEqual(len(lines), 6, lines)
                self.assertRegex(lines[0], r"^b1 +1  bomdia\.wav  " + loaded + "$")
                self.assertTrue(lines[4].startswith(board + ", "), lines[4])
                self.assertEqual(lines[5], summary)
                # The last drawing of the progress line, with how the board ended.
                self.assertRegex(err.decode(encoding),
                                 re.escape(progress[0]) + r"\d+/\d+ bytes  100%" + re.escape(progress[1]) + "\n")

    def test_a_failed_message_is_told_in_the_language_and_kept_english_in_the_events(self):
        args = ["load", "--board", "b1", "--fault", "change-echo-at=100", "--retries", "0"]
        status, out, err = self.sim("pt_BR.UTF-8", *args)
        self.assertEqual(status, 1, err)
        lines = out.decode().splitlines()
        self.assertRegex(lines[0], r"^b1 +1  bomdia\.wav  falhou, \d+ bytes, 1 tentativa, [\d.]+ s: "
                                   r"o eco diferiu dos bytes enviados")
        self.assertEqual(lines[1], "b1    2  menu.wav  pulada")
        self.assertRegex(lines[4], r"^b1 \(b1\): falhou; carregadas: 0, com falha: 1, puladas: 3, [\d.]+ s: "
                                   r"a mensagem 1 \(bomdia\.wav\) falhou$")
        status_json, out_json, _ = self.sim("pt_BR.UTF-8", *args, "--json")
        self.assertEqual(status_json, 1)
        events = [json.loads(line) for line in out_json.decode().splitlines()]
        first = [e for e in events if e["event"] == "message"][0]
        self.assertIn("the echo differed from the bytes sent", first["error"])
        [board] = [e for e in events if e["event"] == "board"]
        self.assertEqual(board["error"], "message 1 (bomdia.wav) failed")

    def test_the_events_are_the_same_in_every_language(self):
        args = ["load", "--json", "--all", "--retries", "0", "--board", "good", "--board", "bad",
                "--fault", "length-answer=100"]
        outputs = {}
        for lang, _ in PORTUGUESE + [ENGLISH]:
            status, out, err = self.sim(lang, *args, record=os.path.join(self.dir, "rec-" + lang))
            self.assertEqual(status, 1, err)
            outputs[lang] = without_times(out.decode())
        self.assertEqual(outputs["pt_BR.UTF-8"], outputs["C"])
        self.assertEqual(outputs["pt_BR.ISO-8859-1"], outputs["C"])
        self.assertTrue(any('"error": "message 1 (bomdia.wav) failed"' in e for e in outputs["C"]))
        # The record's lines are the same too, times and hosts aside.
        records = {}
        for lang in outputs:
            with open(os.path.join(self.dir, "rec-" + lang, "bad.jsonl"), encoding="utf-8") as file:
                records[lang] = [{k: v for k, v in json.loads(line).items() if k != "time"} for line in file]
        self.assertEqual(records["pt_BR.UTF-8"], records["C"])

    def test_refusals_and_missing_boards(self):
        with open(os.path.join(self.dir, "kiru.cfg"), "a") as file:
            file.write("1:menu.wav\n")
        cases = [
            ("strict warnings", ["--board", "b1", "--strict"], 2,
             "kiru.cfg: recusada: --strict e 1 aviso", "kiru.cfg: refused: --strict and 1 warning"),
            ("a wrong option value", ["--board", "b1", "--retries", "many"], 2,
             "mensagens-sim: --retries aceita um número de 0 a 100",
             "mensagens-sim: --retries takes a number from 0 to 100"),
            ("no board", ["--fault", "no-board", "--all"], 3,
             "mensagens-sim: nenhum dispositivo FTDI está conectado", "mensagens-sim: no FTDI device is attached"),
            ("several boards, none chosen", ["--board", "b1", "--board", "b2"], 3,
             "vários dispositivos FTDI estão conectados: escolha com --serial, --device ou --all",
             "several FTDI devices are attached: choose with --serial, --device or --all"),
        ]
        for name, args, expected, portuguese, english in cases:
            with self.subTest(name):
                seen = []
                for (lang, encoding), text in [(PORTUGUESE[0], portuguese), (PORTUGUESE[1], portuguese),
                                               (ENGLISH, english)]:
                    status, out, err = self.sim(lang, "load", "--json", *args)
                    self.assertEqual(status, expected, (lang, err))
                    self.assertIn(text, err.decode(encoding), lang)
                    if expected == 2 and "--retries" in args:
                        # The Ansible collection cuts the reason at the usage, which begins
                        # with "usage:", or "uso:" in Portuguese.
                        word = "usage" if lang == ENGLISH[0] else "uso"
                        self.assertIn(f"\n{word}: mensagens-sim load ", err.decode(encoding))
                    seen.append(out)
                self.assertEqual(len(set(seen)), 1, seen)
                self.assertEqual(json.loads(seen[0])["exit"], expected)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "b1", "001.bin")))

    def test_history_columns_line_up_by_characters(self):
        os.makedirs(self.record)
        # A file name with accents, as a load from a Portuguese folder leaves.
        lines = [
            {"time": "2026-05-01T09:30:00Z", "host": "h1", "tool": "mensagens 1.20", "board": "b1",
             "event": "loaded", "number": 1, "file": "canção.wav", "bytes": 26320, "sha256": SHA_A},
            {"time": "2026-05-01T09:31:00Z", "host": "h1", "tool": "mensagens 1.20", "board": "b1",
             "event": "loaded", "number": 12, "file": "fim.gsm", "bytes": 650, "sha256": SHA_B},
        ]
        with open(os.path.join(self.record, "b1.jsonl"), "w", encoding="utf-8") as file:
            for line in lines:
                file.write(json.dumps(line, ensure_ascii=False) + "\n")
        for (lang, encoding), heading, titles, no_erase in [
            (PORTUGUESE[0], "Placa b1, conforme registrado em ", ["número", "arquivo", "sha256", "computador"],
             "Nenhum apagamento registrado."),
            (PORTUGUESE[1], "Placa b1, conforme registrado em ", ["número", "arquivo", "sha256", "computador"],
             "Nenhum apagamento registrado."),
            (("C.UTF-8", "utf-8"), "Board b1, as recorded in ", ["number", "file", "sha256", "host"],
             "No erase recorded."),
        ]:
            with self.subTest(lang):
                status, out, err = self.sim(lang, "history", "--serial", "b1")
                self.assertEqual((status, err), (0, b""))
                text = out.decode(encoding).splitlines()
                self.assertTrue(text[0].startswith(heading), text[0])
                header, rows = text[1], text[2:4]
                for title in titles:
                    self.assertIn(title, header)
                self.assertEqual(text[4], no_erase)
                # Every row's hash and host start where their titles do.
                for row, line in zip(rows, lines):
                    self.assertEqual(row.index(line["sha256"][:12]), header.index("sha256"), text)
                    self.assertEqual(row.index("h1"), header.index(titles[3]), text)
                    self.assertEqual(row.index(line["file"].encode().decode(encoding)), header.index(titles[1]), text)
        json_outputs = {self.sim(lang, "history", "--serial", "b1", "--json")[1] for lang in ("pt_BR.UTF-8", "C")}
        self.assertEqual(len(json_outputs), 1)

    def test_history_reasons(self):
        for lang, encoding, text in [("pt_BR.UTF-8", "utf-8", "nenhum registro da placa b2 em "),
                                     ("pt_BR.ISO-8859-1", "latin-1", "nenhum registro da placa b2 em "),
                                     ("C", "utf-8", "no record of the board b2 in ")]:
            with self.subTest(lang):
                status, out, err = self.sim(lang, "history", "--serial", "b2")
                self.assertEqual((status, out), (1, b""))
                self.assertIn(text, err.decode(encoding))

    def test_help_in_portuguese(self):
        for args, usage, texts in [
            (["load", "--help"], "uso: mensagens load [LIST]",
             ["Carrega todas as mensagens da lista LIST", "  --erase-first    apaga cada placa",
              "Status de saída:\n  0    toda placa escolhida", "$XDG_STATE_HOME/mensagens/boards, ou"]),
            (["history", "--help"], "uso: mensagens history (--serial SERIAL | --device PATH)",
             ["O que o registro deste computador diz", "  --device PATH    a placa conectada em PATH"]),
        ]:
            with self.subTest(args[0]):
                for lang, encoding in PORTUGUESE:
                    status, out, err = self.run_program(MENSAGENS, lang, *args)
                    self.assertEqual((status, err), (0, b""))
                    text = out.decode(encoding)
                    self.assertTrue(text.startswith(usage), text)
                    for expected in texts:
                        self.assertIn(expected, text)
                    for line in text.splitlines()[1:]:
                        self.assertLess(len(line), 80, line)
                status, out, _ = self.run_program(MENSAGENS, "C", *args)
                self.assertNotIn(texts[0], out.decode())


if __name__ == "__main__":
    unittest.main()

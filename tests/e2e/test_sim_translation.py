"""mensagens-sim and mensagens-board in the operator's language: their help,
their complaints about the command line and the board's folder come out in
Portuguese under a Portuguese locale and in English under C, with the same
exit statuses; what the board stores and what the console shows do not depend
on the language."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, SIM, copy_of_examples, remove, scratch_dir  # noqa: E402

BOARD = os.path.join(BUILD, "sim", "mensagens-board")
UTF8, LATIN1, ENGLISH = "pt_BR.UTF-8", "pt_BR.ISO-8859-1", "C"
ENCODING = {UTF8: "utf-8", LATIN1: "latin-1", ENGLISH: "ascii"}


def environment(lang):
    return dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="")


def run(program, args, lang, keys=b"", cwd=None):
    """(status, standard output, standard error), the texts decoded as the
    locale's character set says."""
    result = subprocess.run([program, *args], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=cwd, env=environment(lang), timeout=60)
    encoding = ENCODING[lang]
    return result.returncode, result.stdout.decode(encoding), result.stderr.decode(encoding)


def contents(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            found[name] = file.read()
    return found


def fault_names(help_text):
    return re.findall(r"^    ([a-z-]+(?:=[A-Z])?) +\S", help_text, re.M)


class SimHelp(unittest.TestCase):
    def test_help_in_each_language_keeps_the_fault_column(self):
        english = run(SIM, ["--help"], ENGLISH)
        self.assertEqual(english[0], 0)
        self.assertTrue(english[1].startswith("usage: mensagens-sim [--board DIR"), english[1])
        self.assertIn("    capacity=N          the board takes at most N bytes\n", english[1])
        for lang in (UTF8, LATIN1):
            with self.subTest(lang):
                status, out, err = run(SIM, ["--help"], lang)
                self.assertEqual((status, err), (english[0], ""))
                self.assertTrue(out.startswith("uso: mensagens-sim [--board DIR [--fault NAME[=VALUE]]...]... "
                                               "[--realtime]\n                   [--fault"), out)
                for text in ("  --board DIR   a memória de mensagens da placa (padrão: board)",
                             "    capacity=N          a placa aceita no máximo N bytes\n",
                             "    no-board            nenhum dispositivo está conectado\n",
                             "  --version     a versão do programa\n"):
                    self.assertIn(text, out)
                self.assertEqual(fault_names(out), fault_names(english[1]))
                self.assertEqual(len(out.splitlines()), len(english[1].splitlines()))
                self.assertEqual([line for line in out.splitlines() if len(line) > 80], [])

    def test_load_and_history_help_carry_the_simulators_options_translated(self):
        for args, english, portuguese in (
                (["load", "--help"], "  --board DIR      a simulated board whose memory",
                 "  --board DIR      uma placa simulada cuja memória é a pasta DIR"),
                (["history", "--help"], "  --device DIR     the simulated board whose memory",
                 "  --device DIR     a placa simulada cuja memória é a pasta DIR")):
            with self.subTest(args[0]):
                self.assertIn(english, run(SIM, args, ENGLISH)[1])
                self.assertIn(portuguese, run(SIM, args, UTF8)[1])


class SimComplaints(unittest.TestCase):
    def test_wrong_command_lines(self):
        cases = [
            (["--fault", "nope"], "unknown fault: nope", "falha desconhecida: nope"),
            (["--fault", "capacity"], "fault capacity needs a value: capacity=N",
             "a falha capacity precisa de um valor: capacity=N"),
            (["--fault", "no-board=1"], "fault no-board takes no value", "a falha no-board não aceita valor"),
            (["--fault", "number-echo=256"], "bad value in --fault number-echo=256",
             "valor inválido em --fault number-echo=256"),
            (["--board", "b", "--fault", "two-boards"],
             "fault two-boards tells how many boards are attached: give it before any --board",
             "a falha two-boards diz quantas placas estão conectadas: dê-a antes de qualquer --board"),
            (["--bogus"], "unknown option: --bogus", "opção desconhecida: --bogus"),
            (["--record"], "--record needs a value", "--record precisa de um valor"),
            (["--board", ""], "--board needs a folder", "--board precisa de uma pasta"),
            (["--board", "a/x", "--board", "b/x"], "two boards named x: a/x and b/x",
             "duas placas chamadas x: a/x e b/x"),
        ]
        for args, english, portuguese in cases:
            with self.subTest(args):
                en = run(SIM, args, ENGLISH)
                pt = run(SIM, args, UTF8)
                self.assertEqual((en[0], en[1]), (2, ""))
                self.assertEqual((pt[0], pt[1]), (2, ""))
                self.assertTrue(en[2].startswith(f"mensagens-sim: {english}\nusage: mensagens-sim "), en[2])
                self.assertTrue(pt[2].startswith(f"mensagens-sim: {portuguese}\nuso: mensagens-sim "), pt[2])
        # The short usage is the usage lines alone.
        short = run(SIM, ["--bogus"], UTF8)[2]
        self.assertIn("     mensagens-sim --help | --version\n", short)
        self.assertNotIn("Executa", short)


class SimBoardFolder(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir()

    def tearDown(self):
        remove(self.dir)

    def test_the_boards_folder_reasons(self):
        """A folder the board did not write is refused and kept whole; a name
        of the board's held by something else is named and left alone."""
        marker = {".mensagens-board": b""}
        cases = [
            ("foreign file", {"notas.txt": b"x"}, 1,
             "{} is not a board's memory: the board did not write notas.txt (give --board a new or empty folder)",
             "{} não é a memória de uma placa: a placa não gravou notas.txt (dê a --board uma pasta nova ou vazia)"),
            ("many foreign files", {f"n{i}.txt": b"x" for i in range(6)}, 1,
             "the board did not write n0.txt, n1.txt, n2.txt, n3.txt and 2 more",
             "a placa não gravou n0.txt, n1.txt, n2.txt, n3.txt e mais 2"),
            ("a folder under a message's name", dict(marker, **{"002.gsm": None}), 0,
             "{}/002.gsm is a folder, not a file the board wrote: left alone\n",
             "{}/002.gsm é uma pasta, não um arquivo que a placa gravou: deixada como está\n"),
        ]
        for case, files, status, english, portuguese in cases:
            for lang, reason in ((ENGLISH, english), (UTF8, portuguese), (LATIN1, portuguese)):
                with self.subTest(case=case, lang=lang):
                    folder = os.path.join(self.dir, "pasta")
                    remove(folder)
                    os.mkdir(folder)
                    for name, data in files.items():
                        if data is None:
                            os.mkdir(os.path.join(folder, name))
                        else:
                            with open(os.path.join(folder, name), "wb") as file:
                                file.write(data)
                    before = sorted(os.listdir(folder))
                    result = run(SIM, ["--board", folder], lang, keys=b"\x1b")
                    self.assertEqual(result[0], status)
                    self.assertIn(reason.format(folder), result[2])
                    self.assertEqual(sorted(os.listdir(folder)), before)

    def test_same_keys_store_the_same_board_and_show_the_same_console(self):
        copy_of_examples(self.dir)
        keys = b"1" + b"37\nfim.gsm\n" + b"5\x1b"
        results, boards = {}, {}
        for lang in (ENGLISH, UTF8, LATIN1):
            board = os.path.join(self.dir, "placa-" + lang)
            result = subprocess.run([SIM, "--board", board], input=keys, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, cwd=self.dir, env=environment(lang), timeout=60)
            results[lang] = (result.returncode, result.stdout, result.stderr)
            boards[lang] = contents(board)
        self.assertEqual(results[ENGLISH][0], 0)
        self.assertIn(b"Mensagens enviadas", results[ENGLISH][1])
        self.assertIn("007.bin", boards[ENGLISH])
        for lang in (UTF8, LATIN1):
            self.assertEqual(results[lang], results[ENGLISH], lang)
            self.assertEqual(boards[lang], boards[ENGLISH], lang)


class BoardProgram(unittest.TestCase):
    def test_usage_and_complaints(self):
        cases = [
            (["--help"], 0, "  --socket PATH     the socket to listen on\n",
             "  --socket PATH     o socket onde escutar\n", "stdout"),
            ([], 2, "mensagens-board: --socket is needed\nusage: mensagens-board",
             "mensagens-board: --socket é necessário\nuso: mensagens-board", "stderr"),
            (["--socket", "s", "--fault", "no-board"], 2, "that fault is the driver's, not the board's",
             "essa falha é do driver, não da placa", "stderr"),
            (["--socket", "s", "--unplug-after", "0"], 2, "--unplug-after needs a count of bytes above 0",
             "--unplug-after precisa de um número de bytes acima de 0", "stderr"),
        ]
        for args, status, english, portuguese, stream in cases:
            with self.subTest(args):
                for lang, text in ((ENGLISH, english), (UTF8, portuguese)):
                    result = run(BOARD, args, lang)
                    self.assertEqual(result[0], status)
                    self.assertIn(text, result[1 if stream == "stdout" else 2])

    def test_the_boards_notes_while_it_serves(self):
        folder = scratch_dir()
        try:
            path = os.path.join(folder, "chip.sock")
            log = os.path.join(folder, "board.log")
            with open(log, "wb") as errors:
                board = subprocess.Popen([BOARD, "--socket", path, "--board", os.path.join(folder, "placa"),
                                          "--unplug-after", "1"], stdout=subprocess.DEVNULL, stderr=errors,
                                         env=environment(UTF8))
            try:
                self.wait_for(log, "mensagens-board: escutando em " + path + "\n")
                chip = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                chip.connect(path)
                chip.sendall(b"5")
                self.wait_for(log, "mensagens-board: conectada\nmensagens-board: desconectada após 1 byte\n")
                chip.close()
            finally:
                board.terminate()
                self.assertEqual(board.wait(timeout=30), 0)
        finally:
            remove(folder)

    def wait_for(self, log, text):
        deadline = time.monotonic() + 20
        while True:
            with open(log, encoding="utf-8") as file:
                seen = file.read()
            if text in seen:
                return
            self.assertLess(time.monotonic(), deadline, f"{text!r} never came: {seen!r}")
            time.sleep(0.02)


if __name__ == "__main__":
    unittest.main()

"""Typed lines longer than a prompt takes, and lines that end in CR LF, at
mensagens-sim's prompts: piped as a script would type them, and typed in a
real terminal. No key may come out of a typed line."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import SIM, Tmux, copy_of_examples, remove, run_piped  # noqa: E402

ERASED = "Todas as mensagens apagadas"



def board_files(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


class TypedLinesPiped(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        self.board = os.path.join(self.dir, "b")
        status, _ = run_piped(SIM, b"1\x1b", cwd=self.dir, args=("--board", "b"))
        self.assertEqual(status, 0)
        self.stored = board_files(self.board)
        self.assertTrue(self.stored)

    def tearDown(self):
        remove(self.dir)

    def run_sim(self, keys):
        status, out = run_piped(SIM, keys, cwd=self.dir, args=("--board", "b"))
        self.assertEqual(status, 0)
        return out.decode("latin-1")

    def test_the_eights_of_a_long_name_erase_nothing(self):
        text = self.run_sim(b"37\n" + b"x" * 255 + b"8.wav\n\x1b")
        self.assertIn('Nao consegui abrir arquivo "' + "x" * 255 + '"', text)
        self.assertEqual(text.count(ERASED), 0)
        self.assertEqual(board_files(self.board), self.stored)

    def test_a_3000_digit_number_line_starts_no_list_loads(self):
        text = self.run_sim(b"3" + b"1" * 3000 + b"\n\x1b")
        # The rest of the number line still feeds the name prompt.
        self.assertEqual(text.count("Nome do arquivo: "), 1)
        self.assertIn('Nao consegui abrir arquivo "' + "1" * 255 + '"', text)
        self.assertEqual(text.count("Mensagens enviadas"), 0)
        self.assertEqual(text.count("Enviando"), 0)

    def test_keys_after_the_long_line_are_keys(self):
        text = self.run_sim(b"3" + b"9" * 600 + b"\n5\x1b")
        self.assertEqual(text.count("firmware 3.07"), 1)

    def test_lines_ending_in_cr_lf(self):
        text = self.run_sim(b"3007\r\nfim.gsm\r\n\x1b")
        self.assertIn("Mensagem enviada.", text)
        self.assertIn("007.gsm", board_files(self.board))


class TypedLinesInTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = copy_of_examples()
        self.tmux = Tmux(self.dir)

    def tearDown(self):
        self.tmux.close()
        remove(self.dir)

    def test_the_eights_of_a_long_name_erase_nothing(self):
        t = self.tmux
        t.type(SIM + " --board b; echo st\"\"atus=$?")
        t.key("Enter")
        t.wait_for("Programacao liberada")
        t.type("1")
        t.wait_for("Mensagens enviadas.")
        t.wait_for("Gravacao encerrada")
        stored = board_files(os.path.join(self.dir, "b"))
        self.assertTrue(stored)
        t.type("3")
        t.wait_for("Numero da mensagem:")
        t.type("7")
        t.key("Enter")
        t.wait_for("Nome do arquivo:")
        # Longer than the terminal layer's own buffer as well as the prompt.
        t.type("x" * 255 + "8888" + "x" * 345 + "8888.wav")
        t.key("Enter")
        t.wait_for("Ocorreu erro durante a gravacao")
        t.type("5")
        t.wait_for("firmware 3.07")
        t.key("Escape")
        screen = t.wait_for("status=0")
        self.assertNotIn(ERASED, screen)
        self.assertEqual(board_files(os.path.join(self.dir, "b")), stored)


if __name__ == "__main__":
    unittest.main()

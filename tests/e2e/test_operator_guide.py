"""The Portuguese operator's guide, LEIAME.md, against the README: the README
still opens with its two commands and links the guide right after them, and
the two tell the operator the same commands, exit statuses and messages."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from catalogue import Translator  # noqa: E402
from e2e_support import SOURCE  # noqa: E402


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as file:
        return file.read()


def block_lines(text):
    """The lines of the fenced blocks, comments dropped."""
    lines = []
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.M | re.S):
        for line in block.splitlines():
            line = re.sub(r"(^|\s+)#.*", "", line).rstrip()
            if line:
                lines.append(line)
    return lines


def first_column(text, header):
    """The first cells of the table whose header row starts with header."""
    table = re.search(rf"^\| {re.escape(header)} \|.*\n\|[-|]+\|\n((?:\|.*\n)+)", text, re.M)
    assert table, f"no table headed {header}"
    return [row.split(" | ")[0][2:] for row in table.group(1).splitlines()]


def portuguese_note(translator, cell):
    """A quoted note, "`PROGRAM: TEXT`", with its text in Portuguese."""
    program, text = cell.strip("`").split(": ", 1)
    return f"`{program}: {translator.portuguese(text)}`"


class OperatorGuide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme, cls.guide = read("README.md"), read("LEIAME.md")

    def test_readme_opens_with_its_commands_then_the_guides_link(self):
        opening = ("# mensagens\n\n```sh\n"
                   "scripts/demo    # set-up, then the operator console against the simulated board, on the sample messages\n"
                   "scripts/test    # set-up, then build and run every test (plain and under the sanitizers)\n"
                   "```\n\n")
        self.assertTrue(self.readme.startswith(opening))
        self.assertIn("(LEIAME.md)", self.readme[len(opening):].split("\n\n")[0])

    def test_guide_shows_the_readmes_commands(self):
        readme = set(block_lines(self.readme))
        self.assertEqual([line for line in block_lines(self.guide) if line not in readme], [])

    def test_guide_and_readme_tell_the_same_statuses_and_messages(self):
        # Exit statuses cell for cell; standard error's texts as the programs
        # print them in Portuguese; of the tables in prose, the console's own
        # texts, which are quoted alike.
        quoted = re.compile(r'"[^"]+"')
        translator = Translator()
        cases = [("Exit status", "Status de saída", list, list),
                 ("Standard error", "Saída de erro padrão", list,
                  lambda cells: [portuguese_note(translator, cell) for cell in cells]),
                 ("Message", "Mensagem", lambda cells: quoted.findall(" ".join(cells)), None),
                 ("What you see", "O que você vê", lambda cells: quoted.findall(" ".join(cells)), None)]
        for readme_header, guide_header, key, readme_key in cases:
            with self.subTest(readme_header):
                self.assertEqual(key(first_column(self.guide, guide_header)),
                                 (readme_key or key)(first_column(self.readme, readme_header)))


if __name__ == "__main__":
    unittest.main()

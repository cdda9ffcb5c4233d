"""mensagens-prep check and mensagens-prep's help in the operator's language:
Portuguese under a Portuguese locale, in UTF-8 and in Latin-1, with the
table's columns aligned by characters; English, as before, under LANG=C. The
console's own refusal text and the suggested commands are the same in every
language, and so is every exit status."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, remove, scratch_dir  # noqa: E402

PREP = os.path.join(BUILD, "prep", "mensagens-prep")


def wav(tag=1, rate=8000, bits=16, data=b"\x10\x20" * 400):
    align = bits // 8
    fmt = struct.pack("<HHIIHH", tag, 1, rate, rate * align, align, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


# A name with accents is the longest in its column, so that a column padded
# by bytes shows.
FILES = {
    "canção.wav": wav(),
    "r22050.wav": wav(rate=22050, data=b"\x00\x01" * 2205),
    "float.wav": wav(tag=3, bits=32, data=b"\0" * 400),
}
LIST = "* loja\n1:canção.wav\n2:r22050.wav\n3:float.wav\n"

PORTUGUESE = {"LANG": "pt_BR.UTF-8", "LANGUAGE": ""}
LATIN1 = {"LANG": "pt_BR.ISO-8859-1", "LANGUAGE": ""}
ENGLISH = {"LANG": "C", "LANGUAGE": ""}


def run(args, cwd, language, encoding):
    env = dict(os.environ, LC_ALL="", LC_MESSAGES="", **language)
    result = subprocess.run([PREP, *args], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    return result.returncode, result.stdout.decode(encoding), result.stderr.decode(encoding)


def table_rows(report, first_header):
    """The header and the rows of the check's table, without the notes."""
    lines = report.split("\n")
    at = next(i for i, line in enumerate(lines) if line.lstrip().startswith(first_header))
    rows = []
    for line in lines[at + 1:]:
        if not line.strip():
            break
        if not line.startswith("        "):
            rows.append(line)
    return lines[at], rows


class CheckTranslationCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch_dir()
        for name, data in FILES.items():
            with open(os.path.join(cls.dir, name), "wb") as file:
                file.write(data)
        with open(os.path.join(cls.dir, "lista.cfg"), "wb") as file:
            file.write(LIST.encode("utf-8"))

    @classmethod
    def tearDownClass(cls):
        remove(cls.dir)

    def test_the_report_in_each_language(self):
        cases = [
            # language, how stdout is decoded, column headers (first, file, verdict), what the report says
            (PORTUGUESE, "utf-8", ("LINHA", "ARQUIVO", "VEREDITO"), [
                "lista.cfg, como o console a carrega (os nomes de arquivo são procurados na pasta atual):",
                "pula: comentário", "carrega, 1 aviso",
                # The console's own text stays as the console prints it.
                "FALHA (2): Formato invalido",
                "        aviso:   gravado a 22050 Hz: a placa toca a 8000 Hz, 2.76 vezes mais devagar",
                "                 correção: faça uma cópia a 8000 Hz: mensagens-prep convert r22050.wav -o "
                "convertidas, depois mude a entrada para 2:convertidas/r22050.wav.",
                "        falha:   o console só aceita WAV PCM de 16 bits, A-law ou mu-law; este é float 32 bits.",
                "\n2 mensagens a carregar, 1 aviso, 1 falha. ",
            ]),
            (LATIN1, "latin-1", ("LINHA", "ARQUIVO", "VEREDITO"), [
                "pula: comentário", "DURAÇÃO", "2 mensagens a carregar, 1 aviso, 1 falha. ",
            ]),
            (ENGLISH, "latin-1", ("LINE", "FILE", "VERDICT"), [
                "lista.cfg, as the console loads it (file names are looked up in the current folder):",
                "skip: comment", "load, 1 warning", "FAILS (2): Formato invalido",
                "        warning: recorded at 22050 Hz: the board plays 8000 Hz, 2.76 times slower",
                "                 fix: make an 8000 Hz copy: mensagens-prep convert r22050.wav -o convertidas, "
                "then change the entry to 2:convertidas/r22050.wav.",
                "        fails:   the console takes PCM 16-bit, A-law or mu-law WAV only; this is float 32-bit.",
                "\n2 messages to load, 1 warning, 1 failure. ",
            ]),
        ]
        for language, encoding, (first, file_header, verdict_header), said in cases:
            with self.subTest(language=language["LANG"]):
                status, report, _ = run(["check", "lista.cfg"], self.dir, language, encoding)
                self.assertEqual(status, 2, report)
                for text in said:
                    self.assertIn(text, report)
                header, rows = table_rows(report, first)
                self.assertEqual(len(rows), 4, report)
                file_at = header.index(file_header)
                verdict_at = header.index(verdict_header)
                # Every row's file and verdict start under their headers,
                # in the characters the terminal shows.
                for row in rows:
                    self.assertEqual(row[verdict_at - 2:verdict_at], "  ", report)
                    self.assertNotEqual(row[verdict_at], " ", report)
                    self.assertEqual(row[file_at - 2:file_at], "  ", report)
                # The name's own bytes, whatever the locale's character set.
                name = "canção.wav".encode("utf-8").decode(encoding)
                self.assertTrue(rows[1][file_at:].startswith(name + "  "), report)

    def test_quiet_lines_and_one_file(self):
        cases = [
            (["check", "--quiet", "lista.cfg"], 2,
             "lista.cfg:3: aviso: gravado a 22050 Hz", "lista.cfg:3: warning: recorded at 22050 Hz"),
            (["check", "--quiet", "lista.cfg"], 2,
             "lista.cfg:4: falha (2): Formato invalido: o console só aceita",
             "lista.cfg:4: fails (2): Formato invalido: the console takes"),
            (["check", "--file", "r22050.wav"], 1,
             "1 mensagem a carregar, 1 aviso, 0 falha.", "1 message to load, 1 warning, 0 failures."),
            (["check", "--file", "canção.wav"], 0,
             "1 mensagem a carregar, 0 aviso, 0 falha.", "1 message to load, 0 warnings, 0 failures."),
        ]
        for args, expected, portuguese, english in cases:
            with self.subTest(args=args):
                status, out, _ = run(args, self.dir, PORTUGUESE, "utf-8")
                self.assertEqual(status, expected, out)
                self.assertIn(portuguese, out)
                status, out, _ = run(args, self.dir, ENGLISH, "latin-1")
                self.assertEqual(status, expected, out)
                self.assertIn(english, out)

    def test_help_and_wrong_command_lines(self):
        cases = [
            # arguments, status, stream, Portuguese, English
            (["--help"], 0, 1, ["uso: mensagens-prep check [--quiet] [LIST | --file FILE]\n",
                                "\ncheck: lê uma lista de mensagens",
                                "  --quiet, -q      mostra só os problemas, um por linha\n",
                                "\nDas gravações à placa carregada:\n"],
             ["usage: mensagens-prep check [--quiet] [LIST | --file FILE]\n",
              "  --quiet, -q   print only the problems, one line each\n",
              "\nFrom recordings to a loaded board:\n"]),
            (["check", "--help"], 0, 1, ["uso: mensagens-prep check [--quiet] [LIST]"],
             ["usage: mensagens-prep check [--quiet] [LIST]"]),
            (["juntar"], 2, 2, ["mensagens-prep: comando desconhecido 'juntar': check ou convert\nuso: "],
             ["mensagens-prep: unknown command 'juntar': check or convert\nusage: "]),
            ([], 2, 2, ["mensagens-prep: nenhum comando dado: check ou convert\n"],
             ["mensagens-prep: no command given: check or convert\n"]),
            (["check", "--tudo"], 2, 2, ["mensagens-prep check: opção desconhecida '--tudo'\nuso: "],
             ["mensagens-prep check: unknown option '--tudo'\nusage: "]),
            (["check", "a.cfg", "b.cfg"], 2, 2, ["uma lista de cada vez: 'a.cfg' e 'b.cfg'"],
             ["one list at a time: 'a.cfg' and 'b.cfg'"]),
        ]
        for args, expected, stream, portuguese, english in cases:
            for language, said in ((PORTUGUESE, portuguese), (ENGLISH, english)):
                with self.subTest(args=args, language=language["LANG"]):
                    result = run(args, self.dir, language, "utf-8")
                    self.assertEqual(result[0], expected, result)
                    for text in said:
                        self.assertIn(text, result[stream])
        # The short usage is the help's synopsis, in the same language.
        help_text = run(["--help"], self.dir, PORTUGUESE, "utf-8")[1]
        err = run(["juntar"], self.dir, PORTUGUESE, "utf-8")[2]
        self.assertIn(help_text[:help_text.index("\n\n") + 1], err)
        check_help = help_text[help_text.index("\ncheck:"):]
        for line in check_help[:check_help.index("\n\n")].split("\n"):
            self.assertLess(len(line), 80, line)


if __name__ == "__main__":
    unittest.main()

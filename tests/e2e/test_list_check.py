"""mensagens-prep check against the console itself: one folder of tricky lists
and message files, checked by mensagens-prep and loaded by a piped
mensagens-sim; for every line the check's verdict must be what the console
did (stored, under which message and how many bytes, or refused with which
line and code). Also the console's hints on standard error."""

import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, SIM, SOURCE, Tmux, remove, scratch_dir  # noqa: E402

PREP = os.path.join(BUILD, "prep", "mensagens-prep")


def wav(tag=1, channels=1, rate=8000, bits=16, data=b"\x10\x20" * 400, before_data=b"", fmt_size=16,
        data_claim=None):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    fmt = (fmt + b"\0" * fmt_size)[:fmt_size]
    claim = len(data) if data_claim is None else data_claim
    body = (b"WAVE" + b"fmt " + struct.pack("<I", fmt_size) + fmt + before_data + b"data" +
            struct.pack("<I", claim) + data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


FILES = {
    "ok.wav": wav(),
    "odd.wav": wav(data=b"\x01\x02" * 19),
    "alaw.wav": wav(tag=6, bits=8, data=b"\x55\xd5" * 300),
    "mulaw.wav": wav(tag=7, bits=8, data=b"\x80" * 41),
    "menu.gsm": b"\x22" * 70,
    "vazio.gsm": b"",
    "r22050.wav": wav(rate=22050, data=b"\x00\x01" * 2205),
    "r44100.wav": wav(rate=44100, data=b"\x00\x01" * 4410),
    "r16000.alaw.wav": wav(tag=6, bits=8, rate=16000, data=b"\x55" * 1600),
    "lista.wav": wav(before_data=b"LIST" + struct.pack("<I", 4) + b"INFO"),
    "estereo.wav": wav(channels=2),
    "estereo_alaw.wav": wav(tag=6, channels=2, bits=8),
    "8bits.wav": wav(bits=8, data=b"\x80" * 100),
    "float.wav": wav(tag=3, bits=32, data=b"\0" * 400),
    "extensible.wav": wav(tag=0xFFFE, fmt_size=40),
    "fmt18.wav": wav(fmt_size=18),
    "curto_fmt.wav": wav(fmt_size=14),
    "sem_fmt.wav": b"RIFF" + struct.pack("<I", 12) + b"WAVE" + b"data" + struct.pack("<I", 0),
    "cortado.wav": wav()[:30],
    "alaw_curto.wav": wav(tag=6, bits=8, data=b"\x55" * 10, data_claim=400),
    "pcm_curto.wav": wav(data=b"\x01\x02" * 5, data_claim=2000000),
    "canto.mp3": b"ID3\x03\0\0\0\0\0\0" + b"\xff\xfb" * 50,
    "canto.flac": b"fLaC" + b"\0" * 60,
    "canto.ogg": b"OggS" + b"\0" * 60,
    "pequeno.wav": b"RIFF",
    "voz.gsm.wav": wav(),
    "voz.Gsm": b"\x11" * 33,
    " espaco.wav": wav(),
    "nada.wav": b"",
    "dados0.wav": wav(data=b""),
    "y" * 92 + ".wav": wav(),
    "y" * 93 + ".wav": wav(),
    "y" * 94 + ".wav": wav(),
}

LONG = "x" * 90
LISTS = {
    "armadilhas.cfg": [
        ":ok.wav",                       # no number yet: message 0
        "* comentario",
        "",
        "1:ok.wav",
        ":alaw.wav",                     # number of the line before, and overwrites it
        "300:mulaw.wav",                 # stored as 44
        "-1:menu.gsm",                   # stored as 255
        "1234:odd.wav",                  # four digits: 210
        "12345:ok.wav",                  # colon at column 6: skipped
        "Mensagem 11:ok.wav",
        " 7:vazio.gsm",
        "8: ok.wav",                     # the space is part of the name
        "9: espaco.wav",                 # ... and this file exists with it
        "10:ok.wav ",
        "11:voz.gsm.wav",
        "12:voz.Gsm",
        "13:",
        "14:pasta.wav",
        "15:r22050.wav",
        "16:r44100.wav",
        "17:r16000.alaw.wav",
        "18:" + "x" * 96,                # 99 characters: the rest is an empty line
        "*" + LONG + "12345678" + "20:ok.wav",   # a comment whose rest loads message 20
        "21:" + LONG + "xxxxxx" + "*22:ok.wav",  # an entry whose rest is a comment
        "23:ok.wav\r24:alaw.wav\r",      # lone CR line ends
        "25:fmt18.wav",
    ],
    "recusas.cfg": ["%d:%s" % (30 + i, name) for i, name in enumerate([
        "lista.wav", "estereo.wav", "estereo_alaw.wav", "8bits.wav", "float.wav", "extensible.wav",
        "curto_fmt.wav", "sem_fmt.wav", "cortado.wav", "alaw_curto.wav", "pcm_curto.wav", "canto.mp3",
        "canto.flac", "canto.ogg", "pequeno.wav", "falta.wav", "fila.wav"])],
    "longa.cfg": ["* %d" % i for i in range(55)] + ["%d:ok.wav" % (60 + i) for i in range(10)],
    "vazia.cfg": ["* nada"],
    # Lines of 98, 99 and 100 characters.
    "comprimento.cfg": ["1:" + "y" * 92 + ".wav", "2:" + "y" * 93 + ".wav", "3:" + "y" * 94 + ".wav", "4:ok.wav"],
}

# What the docs say of a line's length, in one sentence everywhere.
LINE_LENGTH = ("A line holds at most 98 characters before its line feed (CR LF counts as one). The console reads "
               "at most 99 characters at a time, the line feed included, and reads the rest of a longer line as a "
               "line of its own, one of the 60: at 99 characters only the line feed is left, a blank line; from "
               "100 on, the characters past the 99th, which may themselves load a message.")


def row_fields(output):
    """The table's rows as (line, message, bytes, verdict), cut at the
    header's column positions."""
    lines = output.split("\n")
    header_at = next(i for i, line in enumerate(lines) if line.lstrip().startswith("LINE"))
    header = lines[header_at]
    line_end = header.index("LINE") + 4
    msg_end = header.index("MSG") + 3
    bytes_end = header.index("BYTES") + 5
    bytes_at = header.index("PLAYS") + 5
    verdict_at = header.index("VERDICT")
    rows = []
    for line in lines[header_at + 1:]:
        if not line.strip():
            break
        if line.startswith("        "):  # a note under its row
            continue
        rows.append((line[:line_end].strip(), line[line_end:msg_end].strip(),
                     line[bytes_at:bytes_end].strip(), line[verdict_at:]))
    return rows


def console_outcomes(out):
    """Every upload of a list load, in order: ("OK",) or (code, number, refusal)."""
    outcomes = []
    for match in re.finditer(r"OK(?=\n)|\n([^\n]*)\nErro: (\d+)\n(-?\d+):", out):
        if match.group(0) == "OK":
            outcomes.append(("OK",))
        else:
            outcomes.append((int(match.group(2)), int(match.group(3)), match.group(1)))
    return outcomes


def escaped(text):
    return text.replace("\r", "\\r").replace("\t", "\\t")


class ListCheckCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = scratch_dir()
        for name, data in FILES.items():
            with open(os.path.join(cls.dir, name), "wb") as file:
                file.write(data)
        os.mkdir(os.path.join(cls.dir, "pasta.wav"))
        os.mkfifo(os.path.join(cls.dir, "fila.wav"))
        os.mkfifo(os.path.join(cls.dir, "fila.cfg"))
        # ".gsm" in a name makes the check look into the file for a WAV header.
        os.mkfifo(os.path.join(cls.dir, "fila.gsm"))
        os.mkfifo(os.path.join(cls.dir, "fila.gsm.wav"))
        for name, lines in LISTS.items():
            with open(os.path.join(cls.dir, name), "wb") as file:
                file.write(("\n".join(lines) + "\n").encode("latin-1"))

    @classmethod
    def tearDownClass(cls):
        remove(cls.dir)

    def check(self, *args):
        result = subprocess.run([PREP, "check", *args], cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
        return result.returncode, result.stdout.decode("latin-1")

    def load(self, list_name):
        board = os.path.join(self.dir, "placa-" + list_name)
        shutil.rmtree(board, ignore_errors=True)
        result = subprocess.run([SIM, "--board", board], input=b"2" + list_name.encode() + b"\n\x1b",
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0)
        stored = {}
        if os.path.isdir(board):
            for name in os.listdir(board):
                if name.endswith(".bin"):
                    stored[int(name[:3])] = os.path.getsize(os.path.join(board, name))
        return result.stdout.decode("latin-1"), result.stderr.decode("latin-1"), stored

    def assert_agree(self, list_name):
        status, report = self.check(list_name)
        out, _, stored = self.load(list_name)
        rows = row_fields(report)
        uploads = [row for row in rows if not row[3].startswith("skip")]
        outcomes = console_outcomes(out)
        self.assertEqual(len(uploads), len(outcomes), report + "\n---\n" + out)
        expected_store = {}
        for (line, msg, size, verdict), outcome in zip(uploads, outcomes):
            where = f"{list_name} line {line}: check says {verdict!r}, console did {outcome!r}"
            if outcome == ("OK",):
                self.assertTrue(verdict.startswith("load"), where)
                expected_store[int(msg)] = int(size)
            else:
                code, number, refusal = outcome
                self.assertTrue(verdict.startswith(f"FAILS ({code}): {escaped(refusal)}"), where)
                self.assertEqual(int(msg), number & 0xFF, where)
        self.assertEqual(stored, expected_store, report)
        failures = sum(1 for row in uploads if row[3].startswith("FAILS"))
        warned = re.search(r"\n\d+ messages? to load, [1-9]\d* warning", report) is not None
        self.assertEqual(status, 2 if failures else 1 if warned else 0, report)
        return report, out

    def test_traps_are_read_as_the_console_reads_them(self):
        report, _ = self.assert_agree("armadilhas.cfg")
        for said in ["stored as message 44", "stored as message 255", "goes to message 0",
                     "goes to message 1 again", "already loads message 1", "begins with a space",
                     "ends with a space", "\".gsm\" before its end", "it is a WAV file",
                     "only \".gsm\" and \".GSM\"", "22050 Hz", "2.76 times slower", "5.51 times slower",
                     "16000 Hz", "longer than 98 characters", "loads it as an entry", "carriage returns",
                     "looks like an entry", "it is a folder", "names no file"]:
            self.assertIn(said, report)
        rows = {row[0]: row for row in row_fields(report)}
        self.assertTrue(rows["23.2"][3].startswith("load"), rows["23.2"])   # the comment's rest
        self.assertEqual(rows["23.2"][1], "20")
        self.assertTrue(rows["22.2"][3].startswith("skip: rest of line 22"), rows["22.2"])
        self.assertTrue(rows["24.2"][3].startswith("skip: rest of line 24"), rows["24.2"])

    def test_refusals_carry_the_consoles_own_lines(self):
        report, _ = self.assert_agree("recusas.cfg")
        for said in ["\"LIST\" chunk", "an MP3 file", "a FLAC file", "an Ogg", "mono only", "must be 16-bit",
                     "cut short", "no such file", "a FIFO", "mensagens-prep convert"]:
            self.assertIn(said, report)

    def test_lines_past_sixty_are_never_loaded(self):
        report, _ = self.assert_agree("longa.cfg")
        self.assertIn("reads 60 lines only", report)
        self.assertIn("skip: past line 60", report)

    def test_a_list_that_loads_nothing_warns(self):
        report, out = self.assert_agree("vazia.cfg")
        self.assertIn("Mensagens enviadas.", out)
        self.assertIn("loads no message", report)

    def test_clean_list_passes(self):
        with open(os.path.join(self.dir, "limpa.cfg"), "w") as file:
            file.write("* boa\n1:ok.wav\r\n2:alaw.wav\n3:menu.gsm\n")
        report, _ = self.assert_agree("limpa.cfg")
        self.assertIn("3 messages to load, 0 warnings, 0 failures", report)
        status, quiet = self.check("--quiet", "limpa.cfg")
        self.assertEqual((status, quiet), (0, ""))

    def test_default_list_missing_list_and_one_file(self):
        status, out = self.check()
        self.assertEqual(status, 2)
        self.assertIn("kiru.cfg: fails (1): Nao consegui abrir arquivo \"kiru.cfg\"", out)
        self.assertEqual(self.check("pasta.wav")[0], 2)
        status, out = self.check("fila.cfg")
        self.assertEqual(status, 2)
        self.assertIn("a FIFO", out)
        self.assertEqual(self.check("--file", "ok.wav")[0], 0)
        self.assertEqual(self.check("--file", "r22050.wav")[0], 1)
        status, quiet = self.check("--quiet", "--file", "lista.wav")
        self.assertEqual(status, 2)
        self.assertRegex(quiet, r"^lista\.wav: fails \(2\): Chunk desconhecido: .*\"LIST\"")
        self.assertEqual(self.check("--file")[0], 2)

    def test_a_list_made_for_another_folder(self):
        folder = os.path.join(self.dir, "placa")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(self.dir, "ok.wav"), os.path.join(folder, "bomdia.wav"))
        with open(os.path.join(folder, "kiru.cfg"), "w") as file:
            file.write("1:bomdia.wav\n")
        status, out = self.check("placa/kiru.cfg")
        self.assertEqual(status, 2)
        self.assertIn("in the list's folder placa", out)
        self.assertIn('cd placa && mensagens-prep check kiru.cfg', out)

    def test_line_length_at_98_99_and_100_characters(self):
        report, _ = self.assert_agree("comprimento.cfg")
        rows = {row[0]: row[3] for row in row_fields(report)}
        self.assertEqual(rows["1"], "load")
        self.assertEqual(rows["2"], "load, 1 warning")      # read whole ...
        self.assertEqual(rows["2.2"], "skip: rest of line 2")  # ... its line feed a blank line
        self.assertTrue(rows["3"].startswith("FAILS (1)"), rows["3"])  # the name cut at the 99th
        self.assertEqual(rows["3.2"], "skip: rest of line 3")
        self.assertEqual(rows["4"], "load")
        self.assertEqual(report.count("longer than 98 characters"), 2)
        for name in ("README.md", os.path.join("man", "mensagens.1.scd"), os.path.join("man", "mensagens-prep.1.scd")):
            with self.subTest(doc=name), open(os.path.join(SOURCE, name)) as file:
                self.assertIn(LINE_LENGTH, " ".join(file.read().replace("- ", " ").split()))

    def test_fifos_are_refused_without_blocking(self):
        for args in (["--file", "fila.gsm"], ["--file", "fila.gsm.wav"], ["--quiet", "fifos.cfg"]):
            with self.subTest(args=args):
                with open(os.path.join(self.dir, "fifos.cfg"), "w") as file:
                    file.write("1:fila.gsm\n2:fila.gsm.wav\n")
                status, out = self.check(*args)
                self.assertEqual(status, 2)
                self.assertIn("a FIFO", out)

    def test_empty_message_files_warn_or_fail(self):
        cases = [
            # file, status, what the check says
            ("vazio.gsm", 1, "the file is empty (0 bytes): the console stores it"),
            ("dados0.wav", 1, "its data chunk is empty): the console stores an empty message"),
            ("nada.wav", 2, "the file is empty (0 bytes)"),
        ]
        for name, expected, said in cases:
            with self.subTest(name=name):
                status, out = self.check("--file", name)
                self.assertEqual(status, expected, out)
                self.assertIn(said, out)
        with open(os.path.join(self.dir, "vazios.cfg"), "w") as file:
            file.write("1:vazio.gsm\n2:dados0.wav\n3:ok.wav\n")
        self.assert_agree("vazios.cfg")

    def test_a_long_list_is_read_as_a_stream(self):
        # A million lines past the 60th: counted into one row, in flat memory.
        with open(os.path.join(self.dir, "enorme.cfg"), "w") as file:
            file.write("1:ok.wav\n" + "\n" * 1000000 + "2:ok.wav\n3:alaw.wav\n")
        measure = ("import resource, subprocess, sys; "
                   "r = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE); sys.stdout.buffer.write(r.stdout); "
                   "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        result = subprocess.run([sys.executable, "-c", measure, PREP, "check", "enorme.cfg"], cwd=self.dir,
                                stdout=subprocess.PIPE, timeout=120)
        out = result.stdout.decode("latin-1")
        report, kilobytes = out.rsplit("\n", 2)[0], int(out.rsplit("\n", 2)[1])
        rows = row_fields(report)
        self.assertEqual(rows[-1][0], "61-1000003")
        self.assertIn("2 entries past the console's 60th line never load (the first: line 1000002, message 2:ok.wav)",
                      report)
        self.assertLess(kilobytes, 200 * 1024)

    def test_a_list_whose_files_are_all_elsewhere_says_where_to_check_it(self):
        folder = os.path.join(self.dir, "longe")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kiru.cfg"), "w") as file:
            file.write("* loja\n1:bomdia.wav\n2:menu.wav\n")
        status, out = self.check("longe/kiru.cfg")
        self.assertEqual(status, 2)
        self.assertIn("none of its 2 entries names a file in the current folder", out)
        self.assertIn('cd longe && mensagens-prep check kiru.cfg', out)
        self.assertNotIn("add entries such as", out)

    def test_console_hints_on_standard_error_only(self):
        with open(os.path.join(self.dir, "dicas.cfg"), "w") as file:
            file.write("1:r22050.wav\n2:lista.wav\n3:ok.wav\n")
        out, err, stored = self.load("dicas.cfg")
        self.assertEqual(sorted(stored), [1, 3])
        self.assertNotIn("mensagens-prep", out)
        hints = [line for line in err.split("\n") if line]
        self.assertEqual(len(hints), 2, err)
        self.assertIn("22050 Hz", hints[0])
        self.assertIn("2.76 times slower", hints[0])
        self.assertIn("mensagens-prep convert", hints[0])
        self.assertIn("\"LIST\"", hints[1])
        self.assertIn("mensagens-prep convert", hints[1])

    def test_console_hints_show_in_the_operators_terminal(self):
        with open(os.path.join(self.dir, "tela.cfg"), "w") as file:
            file.write("1:r44100.wav\n2:lista.wav\n")
        with Tmux(self.dir) as t:
            t.type(SIM + " --board placa-tela\n")
            t.wait_for("Esc: Sair")
            t.type("2")
            t.wait_for("Nome do arquivo:")
            t.type("tela.cfg")
            t.key("Enter")
            # Long lines wrap on the screen.
            screen = t.wait_for("Mensagens enviadas.").replace("\n", "")
            self.assertIn("5.51 times slower", screen)
            self.assertIn("\"LIST\" chunk", screen)
            self.assertEqual(screen.count("mensagens-prep convert"), 2, screen)
            t.key("Escape")


if __name__ == "__main__":
    unittest.main()

"""The Debian package unpacked (dpkg-deb -x) into a scratch folder, its
programs run from there as an operator would: a package that misses a file,
or ships a program that cannot run, fails here. MENSAGENS_DEB names the
package."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

DEB = os.environ.get("MENSAGENS_DEB", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAMS = ("mensagens", "mensagens-sim", "mensagens-prep")


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as file:
        return re.search(r"project\(mensagens VERSION ([0-9.]+)", file.read()).group(1)


@unittest.skipUnless(DEB, "MENSAGENS_DEB names no package")
class UnpackedPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="mensagens-deb-")
        subprocess.run(["dpkg-deb", "-x", DEB, cls.root], check=True)
        cls.usr = os.path.join(cls.root, "usr")
        cls.doc = os.path.join(cls.usr, "share", "doc", "mensagens")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", DEB, name], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Version"), project_version())
        depends = self.field("Depends")
        self.assertRegex(depends, r"\blibc6 \(>= ")
        self.assertRegex(depends, r"\blibstdc\+\+6 \(>= ")

    def test_files_an_operator_needs(self):
        for path in [*(f"bin/{name}" for name in PROGRAMS),
                     *(f"share/man/{language}man1/{name}.1.gz" for name in PROGRAMS
                       for language in ("", "pt_BR/")),
                     "lib/udev/rules.d/60-mensagens.rules",
                     "share/doc/mensagens/copyright", "share/doc/mensagens/changelog.gz",
                     "share/doc/mensagens/README.md", "share/doc/mensagens/LEIAME.md",
                     "share/doc/mensagens/docs/simulated-board.md",
                     "share/doc/mensagens/examples/kiru.cfg"]:
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(self.usr, path)))
        with open(os.path.join(self.usr, "lib/udev/rules.d/60-mensagens.rules")) as file:
            rules = file.read()
        self.assertIn('ATTR{latency_timer}="2"', rules)
        self.assertIn('GROUP="plugdev"', rules)

    def test_programs_tell_their_version(self):
        for name in PROGRAMS:
            with self.subTest(name):
                result = subprocess.run([os.path.join(self.usr, "bin", name), "--version"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        text=True, timeout=30)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, f"{name} {project_version()}\n"))

    def test_programs_speak_the_locales_language(self):
        # The catalogue in share/locale, found from the programs' own folder.
        cases = [("mensagens", "--bogus", "opção desconhecida", "unknown option"),
                 ("mensagens-sim", "--bogus", "opção desconhecida", "unknown option"),
                 ("mensagens-prep", "bogus", "comando desconhecido", "unknown command")]
        self.assertTrue(os.path.isfile(os.path.join(self.usr, "share/locale/pt_BR/LC_MESSAGES/mensagens.mo")))
        for name, argument, portuguese, english in cases:
            for lang, expected in (("pt_BR.UTF-8", portuguese), ("C", english)):
                with self.subTest(name=name, lang=lang):
                    env = dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="")
                    result = subprocess.run([os.path.join(self.usr, "bin", name), argument],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, env=env, timeout=30)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(expected, result.stderr.decode("utf-8").splitlines()[0])

    def test_manual_pages_render(self):
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        for folder, heading in (("man1", "DESCRIPTION"), ("pt_BR/man1", "DESCRIÇÃO")):
            for name in PROGRAMS:
                with self.subTest(folder=folder, page=name):
                    page = os.path.join(self.usr, "share", "man", folder, name + ".1.gz")
                    result = subprocess.run(["man", "--warnings", "-l", page], stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                            text=True, timeout=60)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertIn(name, result.stdout)
                    self.assertIn(f"\n{heading}\n", result.stdout)

    def test_packaged_samples_pass_the_check(self):
        result = subprocess.run([os.path.join(self.usr, "bin", "mensagens-prep"), "check", "--quiet"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=os.path.join(self.doc, "examples"),
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_simulated_board_loads_the_packaged_samples(self):
        work = os.path.join(self.root, "work")
        shutil.copytree(os.path.join(self.doc, "examples"), work)
        board = os.path.join(self.root, "board")
        result = subprocess.run([os.path.join(self.usr, "bin", "mensagens-sim"), "--board", board],
                                input=b"1\x1b", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=work, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode("latin-1")
        self.assertIn("Mensagens enviadas", out)
        self.assertNotIn("ERRO", out)
        self.assertEqual(sorted(os.listdir(board)),
                         [".mensagens-board", "001.bin", "001.wav", "002.bin", "002.wav", "003.bin",
                          "003.wav", "004.bin", "004.gsm"])


if __name__ == "__main__":
    unittest.main()

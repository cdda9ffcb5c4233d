"""The manual pages as man shows them, in English and in Portuguese: each
renders without a warning, the options its options section describes are
exactly those its program's --help lists, a translation keeps its original's
entries and commands, and man picks the page of the reader's language from an
installed tree."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD, SOURCE  # noqa: E402

PROGRAMS = {
    "mensagens": os.path.join(BUILD, "console", "mensagens"),
    "mensagens-sim": os.path.join(BUILD, "sim", "mensagens-sim"),
    "mensagens-prep": os.path.join(BUILD, "prep", "mensagens-prep"),
}
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z0-9-]*)")
# Each language's folder under man/, the locale its pages are read in, and the
# headings of its pages' name and options sections.
LANGUAGES = {"": ("C.UTF-8", "NAME", "OPTIONS"), "pt_BR": ("pt_BR.UTF-8", "NOME", "OPÇÕES")}


def page_path(name, language=""):
    return os.path.join(BUILD, "man", language, name + ".1")


def source_path(name, language=""):
    return os.path.join(SOURCE, "man", language, name + ".1.scd")


def render(path, *args, locale="C.UTF-8"):
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL=locale)
    env.pop("MAN_KEEP_FORMATTING", None)
    return subprocess.run(["man", *args, "-l", path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          text=True, timeout=60)


def page_options(text, heading="OPTIONS"):
    """The options that the options section's entries are headed by."""
    section = re.search(rf"^{heading}\n(.*?)(?=^[A-Z])", text, re.M | re.S)
    assert section, f"no {heading} section"
    options = set()
    for line in section.group(1).splitlines():
        if re.match(r" {7}-", line):
            options.update(OPTION.findall(line))
    return options


def help_options(program):
    result = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    return set(OPTION.findall(result.stdout))


def read_source(name, language=""):
    with open(source_path(name, language), encoding="utf-8") as file:
        return file.read()


def entry_terms(source):
    """The bold terms heading each indented entry (options, faults, variables,
    exit statuses, events), in page order."""
    lines = source.splitlines()
    return [[re.sub(r"\s", "", term) for term in re.findall(r"\*([^*]+)\*", line)]
            for line, after in zip(lines, lines[1:])
            if line and not line.startswith("\t") and after.startswith("\t") and line.startswith("*")]


def fixed_terms(terms):
    """The terms that are the same in every language: a program's note on
    standard error ("mensagens: ...") is in the reader's, so only its place
    counts."""
    return [["NOTE"] if term and term[0].startswith("mensagens:") else term for term in terms]


def commands(source):
    """The lines of the page's code blocks, comments and trailing blanks
    dropped."""
    blocks = re.findall(r"^```\n(.*?)^```", source, re.M | re.S)
    return [re.sub(r"\s+#.*", "", line).rstrip() for block in blocks for line in block.splitlines()]


@unittest.skipUnless(os.path.exists(page_path("mensagens")), "manual pages not built (no scdoc)")
class ManualPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        for language, (locale, name_heading, _) in LANGUAGES.items():
            for name in PROGRAMS:
                with self.subTest(language=language, page=name):
                    result = render(page_path(name, language), "--warnings", locale=locale)
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(result.stderr, "")
                    self.assertIn(name_heading + "\n", result.stdout)

    def test_help_and_page_list_the_same_options(self):
        for language, (locale, _, options_heading) in LANGUAGES.items():
            for name, program in PROGRAMS.items():
                with self.subTest(language=language, page=name):
                    documented = page_options(render(page_path(name, language), locale=locale).stdout,
                                              options_heading)
                    self.assertIn("--help", documented)
                    self.assertEqual(help_options(program), documented)

    def test_translations_keep_the_entries_and_commands(self):
        for language in LANGUAGES:
            if not language:
                continue
            for name in PROGRAMS:
                with self.subTest(language=language, page=name):
                    original, translation = read_source(name), read_source(name, language)
                    self.assertEqual(fixed_terms(entry_terms(translation)), fixed_terms(entry_terms(original)))
                    self.assertEqual(commands(translation), commands(original))


@unittest.skipUnless(os.path.exists(page_path("mensagens")), "manual pages not built (no scdoc)")
class InstalledPages(unittest.TestCase):
    """man, given the installed tree's man folder, shows the page in the
    language of the locale, in the locale's encoding, and without a word on
    standard error: a page found in a language's folder is not hyphenated, so
    its long lines must break at spaces."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="mensagens-install-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def man(self, name, lang):
        # MANPATH, not -M: man looks in a path's language folders only when it
        # comes from MANPATH.
        env = dict(os.environ, LANG=lang, LANGUAGE="", LC_ALL="", LC_MESSAGES="", MANWIDTH="80",
                   MANPAGER="cat", PAGER="cat", MANPATH=os.path.join(self.prefix, "share", "man"))
        env.pop("MAN_KEEP_FORMATTING", None)
        return subprocess.run(["man", name],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=60)

    def test_man_shows_the_page_of_the_locales_language(self):
        cases = [
            ("pt_BR.UTF-8", "utf-8", "DESCRIÇÃO\n", "carrega mensagens de voz gravadas"),
            ("pt_BR.ISO-8859-1", "latin-1", "DESCRIÇÃO\n", "carrega mensagens de voz gravadas"),
            ("C.UTF-8", "utf-8", "DESCRIPTION\n", "load recorded voice messages"),
            ("C", "latin-1", "DESCRIPTION\n", "load recorded voice messages"),
        ]
        for lang, encoding, heading, words in cases:
            for name in PROGRAMS:
                with self.subTest(lang=lang, page=name):
                    result = self.man(name, lang)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    text = result.stdout.decode(encoding)
                    self.assertIn(heading, text, text[:300])
                    if name == "mensagens":
                        self.assertIn(words, " ".join(text.split()))


if __name__ == "__main__":
    unittest.main()

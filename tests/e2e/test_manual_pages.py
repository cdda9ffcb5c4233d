"""The manual pages as man shows them: each renders without a warning, and the
options its OPTIONS section describes are exactly those its program's --help
lists."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from e2e_support import BUILD  # noqa: E402

PROGRAMS = {
    "mensagens": os.path.join(BUILD, "console", "mensagens"),
    "mensagens-sim": os.path.join(BUILD, "sim", "mensagens-sim"),
    "mensagens-prep": os.path.join(BUILD, "prep", "mensagens-prep"),
}
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z0-9-]*)")


def page_path(name):
    return os.path.join(BUILD, "man", name + ".1")


def render(path, *args):
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    return subprocess.run(["man", *args, "-l", path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          text=True, timeout=60)


def page_options(text):
    """The options that the OPTIONS section's entries are headed by."""
    section = re.search(r"^OPTIONS\n(.*?)(?=^[A-Z])", text, re.M | re.S)
    assert section, "no OPTIONS section"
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


@unittest.skipUnless(os.path.exists(page_path("mensagens")), "manual pages not built (no scdoc)")
class ManualPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        for name in ("mensagens", "mensagens-sim", "mensagens-prep"):
            with self.subTest(name):
                result = render(page_path(name), "--warnings")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, "")
                self.assertIn("NAME\n", result.stdout)

    def test_help_and_page_list_the_same_options(self):
        for name, program in PROGRAMS.items():
            with self.subTest(name):
                documented = page_options(render(page_path(name)).stdout)
                self.assertIn("--help", documented)
                self.assertEqual(help_options(program), documented)


if __name__ == "__main__":
    unittest.main()

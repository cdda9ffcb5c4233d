"""The Portuguese catalogue as the tests read it: what a program should print
in Portuguese, worked out from what it prints in English and po/pt_BR.po."""

import os
import re
import shutil
import struct
import subprocess
import tempfile

SOURCE = os.environ.get("MENSAGENS_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# A printf conversion: flags and width (kept), length, conversion.
CONVERSION = re.compile(r"%([-+ #0]*\d*(?:\.\d+)?)(?:hh|h|ll|l|z|j|t|L)?([diouxXcsfgeEp%])")


def read_catalogue():
    """pt_BR.po as msgfmt compiles it (no fuzzy entries): [(English forms,
    Portuguese forms)], a plural text with two forms of each."""
    work = tempfile.mkdtemp(prefix="mensagens-po-")
    try:
        mo = os.path.join(work, "pt_BR.mo")
        subprocess.run(["msgfmt", "-o", mo, os.path.join(SOURCE, "po", "pt_BR.po")], check=True)
        with open(mo, "rb") as file:
            data = file.read()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    count, originals, translations = struct.unpack_from("<3I", data, 8)

    def string(table, index):
        length, offset = struct.unpack_from("<2I", data, table + 8 * index)
        return data[offset:offset + length].decode("utf-8").split("\0")

    entries = [(string(originals, i), string(translations, i)) for i in range(count)]
    return [(english, portuguese) for english, portuguese in entries if english != [""]]


class Translator:
    """The Portuguese a program should print for its English output: each
    catalogue text found in the English is replaced by its translation, with
    the values it was printed with (themselves translated where they are
    texts of ours)."""

    def __init__(self):
        self.patterns = []
        for english, portuguese in read_catalogue():
            for form, msgid in enumerate(english):
                # Too short a text would be found inside others.
                if len(CONVERSION.sub("", msgid).strip()) >= 4:
                    self.patterns.append((self.pattern(msgid), form, portuguese))
        self.patterns.sort(key=lambda entry: -len(entry[0].pattern))

    @staticmethod
    def pattern(msgid):
        parts, last = [], 0
        for conversion in CONVERSION.finditer(msgid):
            parts.append(re.escape(msgid[last:conversion.start()]))
            parts.append("%" if conversion.group(2) == "%" else r"([^\n]*?)")
            last = conversion.end()
        if last == len(msgid) and parts:
            parts[-1] = r"([^\n]*)"  # a value at the end runs to the end of the line
        parts.append(re.escape(msgid[last:]))
        return re.compile("".join(parts))

    def portuguese(self, english):
        out, at = [], 0
        while at < len(english):
            for pattern, form, portuguese in self.patterns:
                found = pattern.match(english, at)
                if found and found.end() > at:
                    out.append(self.fill(portuguese, form, found.groups()))
                    at = found.end()
                    break
            else:
                out.append(english[at])
                at += 1
        return "".join(out)

    def fill(self, portuguese, form, values):
        if len(portuguese) == 2:
            # English has the plural for any count but one; Portuguese for
            # counts above one.
            count = next((v.strip() for v in values if v.strip().isdigit()), None)
            portuguese = portuguese[1 if form == 1 and count not in ("0", "1") else 0]
        else:
            portuguese = portuguese[0]
        as_text = CONVERSION.sub(lambda c: "%%" if c.group(2) == "%" else "%" + c.group(1) + "s", portuguese)
        return as_text % tuple(self.portuguese(value) for value in values)

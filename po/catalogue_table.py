#!/usr/bin/env python3
"""Writes a compiled catalogue (.mo) as a C++ table, sorted by id, for the
Windows programs, which have no gettext: CATALOGUE of {id, text, plural}.
The .mo is read by Python's own gettext module."""
import gettext
import re
import sys


def literal(text):
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\?':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main():
    mo_path, out_path = sys.argv[1], sys.argv[2]
    with open(mo_path, "rb") as mo:
        catalogue = gettext.GNUTranslations(mo)
    plural_forms = catalogue.info().get("plural-forms", "")
    if re.sub(r"\s", "", plural_forms) != "nplurals=2;plural=(n>1);":
        sys.exit(f"{mo_path}: plural forms {plural_forms!r}: the Windows table knows only Brazilian Portuguese's")
    entries = {}
    for key, text in catalogue._catalog.items():
        if isinstance(key, tuple):
            msgid, form = key
            entry = entries.setdefault(msgid, [None, None])
            entry[form] = text
        elif key:
            entries[key] = [text, None]
    lines = ["constexpr CatalogueEntry CATALOGUE[] = {"]
    for msgid in sorted(entries, key=lambda k: k.encode("utf-8")):
        text, plural = entries[msgid]
        lines.append("    {%s, %s, %s}," % (literal(msgid), literal(text),
                                             literal(plural) if plural is not None else "nullptr"))
    if not entries:
        lines.append('    {"", "", nullptr},')
    lines.append("};")
    with open(out_path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


main()

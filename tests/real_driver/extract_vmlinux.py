#!/usr/bin/env python3
"""Writes the uncompressed ELF kernel held in a Debian x86 bzImage (an xz
payload), which QEMU boots directly (PVH), sparing the guest its unpacking.
usage: extract_vmlinux.py BZIMAGE OUT"""
import lzma
import sys

data = open(sys.argv[1], "rb").read()
start = data.find(b"\xfd7zXZ\x00")
if start < 0:
    sys.exit("extract_vmlinux: no xz payload in " + sys.argv[1])
kernel = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[start:])
if not kernel.startswith(b"\x7fELF"):
    sys.exit("extract_vmlinux: the payload is not an ELF kernel")
with open(sys.argv[2], "wb") as out:
    out.write(kernel)

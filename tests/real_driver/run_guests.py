#!/usr/bin/env python3
"""Boots the real-driver guests and judges them from the host side.

Each boot runs one scenario of guest/ in Debian's kernel under QEMU, with
QEMU's emulated FTDI chips (usb-serial) served here by mensagens-board. The
guest sends back what its consoles printed; the boards' folders, QEMU's trace
of what the chips were told and mensagens-sim's output for the same keys (the
reference) say whether it went right. Prints a line per check and ends with
status 1 when any failed. Run by scripts/test-real-driver, which installs and
builds what this needs.
"""

import argparse
import base64
import filecmp
import gzip
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(SOURCE, "examples")
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]
BOOT_LIMIT_S = 150
UNPLUG_AFTER = 2000  # bytes from the host: the start-up and part of one upload's payload

BANNER = "\n******* Mensagens quorvel - Versao 1.20 ********\n\n"
NO_BOARD = BANNER + "\n\n  Nao foi detectada nenhuma placa!!!"
TWO_BOARDS = BANNER + "\n\n  Foram detectadas mais de uma placa!!!"

results = []
boards = []  # every mensagens-board started, stopped at the end whatever happens


def check(name, passed, detail=""):
    results.append(passed)
    print(("ok   " if passed else "FAIL ") + name + ("" if passed or not detail else ": " + detail),
          flush=True)
    return passed


# The guest's initramfs, written as a newc cpio archive: no root needed for
# its device node, and every file owned by root.
class Cpio:
    def __init__(self):
        self.data = bytearray()
        self.inode = 1

    def _entry(self, name, mode, content=b"", rdev=(0, 0)):
        fields = [self.inode, mode, 0, 0, 2 if mode & 0o040000 else 1, 0, len(content), 0, 0,
                  rdev[0], rdev[1], len(name) + 1, 0]
        self.inode += 1
        self.data += b"070701" + b"".join(b"%08X" % f for f in fields) + name.encode() + b"\0"
        self.data += b"\0" * (-len(self.data) % 4)
        self.data += content
        self.data += b"\0" * (-len(self.data) % 4)

    def directory(self, name):
        self._entry(name, 0o040755)

    def file(self, name, content, executable=False):
        self._entry(name, 0o100755 if executable else 0o100644, content)

    def char_device(self, name, major, minor):
        self._entry(name, 0o020600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return bytes(self.data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_initramfs(kernel, build, out):
    archive = Cpio()
    # The root folder is 0755, or the guest's users could open nothing.
    for folder in [".", "bin", "dev", "proc", "sys", "tmp", "etc", "lib", "lib/usb-modules",
                   "scenarios", "msgs"]:
        archive.directory(folder)
    archive.char_device("dev/console", 5, 1)
    archive.file("init", read(os.path.join(HERE, "guest", "init")), executable=True)
    archive.file("bin/busybox", read("/bin/busybox"), executable=True)
    archive.file("bin/mensagens", read(os.path.join(build, "console", "mensagens")), executable=True)
    archive.file("bin/pty_run", read(os.path.join(build, "tests", "pty_run")), executable=True)
    for module in MODULES:
        archive.file(f"lib/usb-modules/{module}.ko", read(os.path.join(kernel, module + ".ko")))
    for name in sorted(os.listdir(os.path.join(HERE, "guest"))):
        if name.endswith(".sh"):
            archive.file("scenarios/" + name, read(os.path.join(HERE, "guest", name)))
    for name in sorted(os.listdir(EXAMPLES)):
        if name != "README.md":
            archive.file("msgs/" + name, read(os.path.join(EXAMPLES, name)))
    archive.file("etc/passwd", b"root:x:0:0:root:/tmp:/bin/sh\n"
                 b"operador:x:1000:1000::/tmp:/bin/sh\noutro:x:1001:1001::/tmp:/bin/sh\n"
                 b"visita:x:1002:1002::/tmp:/bin/sh\n")
    archive.file("etc/group", b"root:x:0:\ndialout:x:20:operador,outro\n"
                 b"operador:x:1000:\noutro:x:1001:\nvisita:x:1002:\n")
    archive.file("etc/shells", b"/bin/sh\n")
    with gzip.open(out, "wb", compresslevel=1) as f:
        f.write(archive.finish())


def run_sim(build, keys, board, args=()):
    """mensagens-sim in a copy of the examples, keys piped: its output."""
    # Faults that say how many boards are attached come before the board.
    result = subprocess.run([os.path.join(build, "sim", "mensagens-sim"), *args, "--board", board],
                            input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=EXAMPLES, timeout=60)
    return result.stdout.decode(errors="replace")


class Board:
    """mensagens-board on a socket, for one chip."""

    def __init__(self, build, scratch, name, args=()):
        self.socket = os.path.join(scratch, name + ".sock")
        self.folder = os.path.join(scratch, name + "-board")
        self.log = os.path.join(scratch, name + "-board.log")
        self.process = subprocess.Popen(
            [os.path.join(build, "sim", "mensagens-board"), "--socket", self.socket, "--board",
             self.folder, *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(self.log, "w"))
        boards.append(self)
        deadline = time.monotonic() + 10
        while "listening" not in open(self.log).read():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("mensagens-board did not start: " + open(self.log).read())
            time.sleep(0.02)

    def stop(self):
        if self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def boot(kernel, initrd, scratch, scenario, chips):
    """Boots the guest on the chips (a list of (Board, serial)); returns the
    files the guest sent back, or None, and the QEMU trace's lines."""
    console = os.path.join(scratch, scenario + "-console.log")
    results_path = os.path.join(scratch, scenario + "-results.txt")
    trace = os.path.join(scratch, scenario + "-trace.log")
    command = ["qemu-system-x86_64", "-machine", "pc,accel=tcg", "-cpu", "max", "-m", "256",
               "-display", "none", "-no-reboot", "-nodefaults",
               "-serial", "file:" + console, "-serial", "file:" + results_path,
               "-kernel", os.path.join(kernel, "vmlinux"), "-initrd", initrd,
               "-append", f"console=ttyS0 panic=-1 quiet loglevel=4 scenario={scenario} chips={len(chips)}",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-device", "qemu-xhci,id=usbhc",
               "-trace", "usb_serial_*", "-D", trace]
    for number, (board, serial) in enumerate(chips):
        command += ["-chardev", f"socket,id=chip{number},path={board.socket},reconnect=1",
                    "-device", f"usb-serial,bus=usbhc.0,chardev=chip{number},serial={serial}"]
    started = time.monotonic()
    try:
        qemu = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=BOOT_LIMIT_S)
        status = qemu.returncode
        qemu_output = qemu.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        status = None
        qemu_output = f"killed after {BOOT_LIMIT_S} s"
    seconds = time.monotonic() - started
    files = {}
    current = None
    for line in open(results_path, errors="replace") if os.path.exists(results_path) else []:
        line = line.rstrip("\r\n")
        if line.startswith("@@file "):
            current = line[7:]
            files[current] = []
        elif line == "@@end":
            files[current] = base64.b64decode("".join(files[current]))
            current = None
        elif current is not None:
            files[current].append(line)
    stalled = re.findall(rb"^(?:timeout|hung)=.*$", files.get("notes", b""), re.M)
    passed = status == 3 and bool(files) and not stalled
    if not check(f"{scenario}: guest booted and ran its scenario ({seconds:.0f} s)", passed,
                 f"QEMU status {status}, {len(files)} files back, {stalled}"):
        print(qemu_output[-2000:])
        print("--- guest console (last lines)")
        print("".join(open(console, errors="replace").readlines()[-40:]) if os.path.exists(console) else "")
        print("--- guest notes:", files.get("notes", b"").decode(errors="replace"))
        for board, _ in chips:
            print(f"--- {board.log}:\n" + open(board.log).read())
    trace_lines = open(trace, errors="replace").read().splitlines() if os.path.exists(trace) else []
    return files, trace_lines


def text(files, name):
    return files.get(name, b"").decode(errors="replace")


def same_folders(a, b):
    """'' when both folders hold the same files, byte for byte; else what differs."""
    names_a = sorted(os.listdir(a)) if os.path.isdir(a) else []
    names_b = sorted(os.listdir(b)) if os.path.isdir(b) else []
    if names_a != names_b:
        return f"{names_a} against {names_b}"
    differing = [n for n in names_a if not filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)]
    return f"{differing} differ" if differing else ""


def first_difference(got, expected):
    at = next((i for i, (x, y) in enumerate(zip(got, expected)) if x != y), min(len(got), len(expected)))
    return f"at {at}: got {got[at:at + 60]!r}, expected {expected[at:at + 60]!r}"


def chip_settings(trace_lines):
    """What the driver told each chip, in order: (chip, what, value) from
    QEMU's usb-serial trace."""
    told = []
    for line in trace_lines:
        found = re.search(r"usb_serial_(\w+) .*?dev (\d+):(\d+) (.*)", line)
        if found:
            told.append((found.group(2) + ":" + found.group(3), found.group(1), found.group(4)))
    return told


def check_line_settings(scenario, trace_lines, latency):
    told = chip_settings(trace_lines)
    bauds = [int(re.search(r"(\d+)", v).group(1)) for _, what, v in told if what == "set_baud"]
    check(f"{scenario}: the chip runs at 115200 baud (FTDI divisor: {bauds[-1] if bauds else '-'})",
          bool(bauds) and abs(bauds[-1] - 115200) < 115200 * 0.005, f"baud rates set: {bauds}")
    data = [v for _, what, v in told if what == "set_data"]
    check(f"{scenario}: 8 data bits, no parity, 1 stop bit",
          bool(data) and re.search(r"parity N", data[-1]) and re.search(r"data bits 8", data[-1])
          and re.search(r"stop bits 1\b", data[-1]), f"data settings: {data[-3:]}")
    flow = [v for _, what, v in told if what == "set_flow_control"]
    check(f"{scenario}: no flow control", bool(flow) and re.search(r"\b0$", flow[-1]) is not None,
          f"flow control settings: {flow[-3:]}")
    # FTDI's SET_LATENCY_TIMER, vendor request 9 to the device.
    latencies = [int(m.group(1), 16) for _, what, v in told if what == "handle_control"
                 for m in [re.search(r"control 0x4009, value 0x([0-9a-f]+)", v)] if m]
    check(f"{scenario}: latency timer {latency} ms", bool(latencies) and latencies[-1] == latency,
          f"latency timer settings: {latencies}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kernel", required=True, help="folder with vmlinux and the USB modules")
    parser.add_argument("--build", required=True, help="build folder with static programs")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("scenarios", nargs="*", default=["root", "user", "two", "none", "load"])
    options = parser.parse_args()
    options.kernel = os.path.abspath(options.kernel)
    options.build = os.path.abspath(options.build)
    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="mensagens-real-driver-")
    try:
        initrd = os.path.join(scratch, "guest.cpio.gz")
        make_initramfs(options.kernel, options.build, initrd)
        for scenario in options.scenarios:
            globals()["scenario_" + scenario](options.kernel, options.build, initrd, scratch)
    finally:
        for board in boards:
            board.stop()
        if options.keep or not all(results):
            print("scratch folder kept:", scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed, {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


def with_boards(kernel, initrd, scratch, scenario, chips):
    """Boots, then stops the boards, so that their folders hold what they will."""
    try:
        return boot(kernel, initrd, scratch, scenario, chips)
    finally:
        for board, _ in chips:
            board.stop()


def scenario_root(kernel, build, initrd, scratch):
    # The reference: the same keys through mensagens-sim, on a board that holds
    # message 9 (which key 8 must erase), then the list on a fresh board.
    before = os.path.join(scratch, "root-before")
    run_sim(build, b"39\nfim.gsm\n\033", before)
    reference = os.path.join(scratch, "root-reference")
    shutil.copytree(before, reference)
    expected_keys = run_sim(build, b"548\033", reference)
    expected_list = run_sim(build, b"1\033", reference)
    # In place before the board starts, which takes up its memory then.
    shutil.copytree(before, os.path.join(scratch, "root-board"))
    board = Board(build, scratch, "root")
    files, trace_lines = with_boards(kernel, initrd, scratch, "root", [(board, "BOARD-A")])
    keys = text(files, "keys.out")
    check("root: keys 5, 4 and 8 reach the board and its answers the screen", keys == expected_keys,
          first_difference(keys, expected_keys))
    listed = text(files, "list.out")
    check("root: the list loads as with mensagens-sim", listed == expected_list,
          first_difference(listed, expected_list))
    check("root: the board stores what mensagens-sim's stores, byte for byte",
          not same_folders(board.folder, reference), same_folders(board.folder, reference))
    check("root: both runs end with status 0", text(files, "keys.status").strip() == "0"
          and text(files, "list.status").strip() == "0",
          f"{text(files, 'keys.status')!r}, {text(files, 'list.status')!r}")
    check_line_settings("root", trace_lines, 2)


def scenario_user(kernel, build, initrd, scratch):
    reference = os.path.join(scratch, "user-reference")
    expected_again = run_sim(build, b"34\nfim.gsm\n\033", reference)
    board = Board(build, scratch, "user", ["--unplug-after", str(UNPLUG_AFTER)])
    files, trace_lines = with_boards(kernel, initrd, scratch, "user", [(board, "BOARD-A")])
    notes = dict(line.split("=", 1) for line in text(files, "notes").splitlines() if "=" in line)

    second = text(files, "second.out")
    check("user: a second user's mensagens finds no board while the first holds it, and says so",
          second == NO_BOARD and text(files, "second.status").strip() == "0"
          and "held by another program" in text(files, "second.err"),
          first_difference(second, NO_BOARD) + " " + repr(text(files, "second.err")))
    visitor = text(files, "visitor.out")
    check("user: a user outside dialout finds no board, and is told to join the group",
          visitor == NO_BOARD and "not in the group dialout" in text(files, "visitor.err"),
          first_difference(visitor, NO_BOARD) + " " + repr(text(files, "visitor.err")))
    held = text(files, "hold.out").replace("\r", "")
    failure = re.search(r"\n(Nao conseguiu enviar|Nao recebeu eco[^\n]*)\n\nOcorreu erro durante a gravacao"
                        r"\n\n  (Nao conseguiu ler status do USB!!!|Erro lendo USB!!!)$", held.rstrip("x"))
    check("user: unplugged in an upload: its failure line, then the USB failure line", failure is not None,
          f"the console's last lines: {held[-300:]!r}")
    failure_s = int(notes["failure_cs"]) / 100 if "failure_cs" in notes else None
    check("user: the failure shows at most 3 s after the chip went"
          + (f" ({failure_s:.1f} s)" if failure_s is not None else ""),
          failure_s is not None and failure_s <= 3, f"notes {notes}")
    check("user: the console waits for one key, then ends with status 0",
          "ended_before_key" not in notes and text(files, "hold.status").strip() == "0"
          and int(notes.get("end_cs", "100000")) <= 300,
          f"status {text(files, 'hold.status')!r}, notes {notes}")
    check("user: the terminal is restored", "pty_run: terminal restored" in text(files, "hold.err"),
          text(files, "hold.err")[-300:])
    again = text(files, "again.out")
    check("user: a new run after the chip comes back loads the message", again == expected_again,
          first_difference(again, expected_again))
    check("user: the board holds what mensagens-sim's holds", not same_folders(board.folder, reference),
          same_folders(board.folder, reference))
    check_line_settings("user", trace_lines, 1)


def scenario_two(kernel, build, initrd, scratch):
    expected = run_sim(build, b"x", os.path.join(scratch, "two-reference"), ["--fault", "two-boards"])
    check("two: mensagens-sim's reference", expected == TWO_BOARDS, repr(expected))
    reference_a = os.path.join(scratch, "two-a-reference")
    expected_a = run_sim(build, b"35\nfim.gsm\n\033", reference_a)
    reference_b = os.path.join(scratch, "two-b-reference")
    expected_b = run_sim(build, b"34\nfim.gsm\n\033", reference_b)
    board_a = Board(build, scratch, "two-a")
    board_b = Board(build, scratch, "two-b")
    files, _ = with_boards(kernel, initrd, scratch, "two", [(board_a, "BOARD-A"), (board_b, "BOARD-B")])
    got = text(files, "two.out")
    check("two: two chips: more than one board", got == TWO_BOARDS and text(files, "two.status").strip() == "0",
          first_difference(got, TWO_BOARDS))
    listed = text(files, "list.out").splitlines()
    check("two: --list shows both chips by tty and serial number",
          len(listed) == 2 and all(re.match(r"/dev/ttyUSB[01]\s+BOARD-[AB]\s+free\s", line) for line in listed)
          and {line.split()[1] for line in listed} == {"BOARD-A", "BOARD-B"}, repr(listed))
    by_serial = text(files, "serial.out")
    check("two: --serial BOARD-B loads a message into that board",
          by_serial == expected_b and not same_folders(board_b.folder, reference_b),
          first_difference(by_serial, expected_b) + " " + same_folders(board_b.folder, reference_b))
    by_device = text(files, "device.out")
    check("two: --device with a link to BOARD-A's tty loads a message into that board",
          by_device == expected_a and not same_folders(board_a.folder, reference_a),
          first_difference(by_device, expected_a) + " " + same_folders(board_a.folder, reference_a))
    unknown = text(files, "unknown.out")
    check("two: --serial of no attached chip: no board, and why on standard error",
          unknown == NO_BOARD and "BOARD-C" in text(files, "unknown.err"),
          first_difference(unknown, NO_BOARD) + " " + repr(text(files, "unknown.err")))


def load_events(files, name):
    """The JSON events a load printed, or None when a line is no JSON."""
    try:
        return [json.loads(line) for line in text(files, name).splitlines()]
    except ValueError:
        return None


def scenario_load(kernel, build, initrd, scratch):
    reference = os.path.join(scratch, "load-reference")
    run_sim(build, b"1\033", reference)
    board_a = Board(build, scratch, "load-a")
    board_b = Board(build, scratch, "load-b", ["--unplug-after", str(UNPLUG_AFTER)])
    files, _ = with_boards(kernel, initrd, scratch, "load", [(board_a, "BOARD-A"), (board_b, "BOARD-B")])

    first = load_events(files, "first.out")
    check("load: every line of the first load is a JSON event", bool(first), text(files, "first.out")[-500:])
    first = first or []
    boards = {e["board"]: e for e in first if e["event"] == "board"}
    a_messages = [e for e in first if e["event"] == "message" and e["board"] == "BOARD-A"]
    stored_a = {n: read(os.path.join(reference, n)) for n in os.listdir(reference) if n.endswith(".bin")}
    check("load: BOARD-B unplugged mid-load: status 1, BOARD-B failed, BOARD-A complete",
          text(files, "first.status").strip() == "1" and boards.get("BOARD-B", {}).get("result") == "failed"
          and boards.get("BOARD-A", {}).get("result") == "loaded"
          and [e["result"] for e in a_messages] == ["loaded"] * 4
          and all(e["sha256"] == hashlib.sha256(stored_a["%03d.bin" % e["number"]][:e["bytes"]]).hexdigest()
                  for e in a_messages)
          and first[-1] == {"event": "summary", "boards": 2, "failed_boards": 1, "changed": True, "exit": 1},
          f"status {text(files, 'first.status')!r}, events {first[-3:]}, {text(files, 'first.err')[-300:]!r}")
    second = load_events(files, "second.out") or []
    check("load: the second load, both chips at once: status 0",
          text(files, "second.status").strip() == "0" and bool(second)
          and second[-1] == {"event": "summary", "boards": 2, "failed_boards": 0, "changed": True, "exit": 0},
          f"status {text(files, 'second.status')!r}, events {second[-3:]}, {text(files, 'second.err')[-300:]!r}")
    for name, board in (("BOARD-A", board_a), ("BOARD-B", board_b)):
        check(f"load: {name} stores what key 1 of mensagens-sim stores, byte for byte",
              not same_folders(board.folder, reference), same_folders(board.folder, reference))


def scenario_none(kernel, build, initrd, scratch):
    files, _ = boot(kernel, initrd, scratch, "none", [])
    got = text(files, "none.out")
    check("none: no chip: no board", got == NO_BOARD and text(files, "none.status").strip() == "0",
          first_difference(got, NO_BOARD))


if __name__ == "__main__":
    sys.exit(main())

"""mensagens-board as QEMU's emulated chip meets it: a client on its unix
socket. Each connection is the board plugged in anew; the board keeps reading
while the peer takes none of its answers, its answers paced or not; --unplug-after closes the first
connection only; an upload the host has left silent is abandoned after the
board's patience, which a fault can lengthen; the driver's faults are refused.
(scripts/test-real-driver runs it behind a real kernel driver.)"""

import os
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("MENSAGENS_BUILD", "build")
BOARD = os.path.join(BUILD, "sim", "mensagens-board")


started = []


def check(condition, message):
    if not condition:
        print("FAIL:", message)
        sys.exit(1)


def start(folder, *args):
    return start_at(folder, os.path.join(folder, "chip.sock"), *args)


def start_at(folder, path, *args):
    log = open(os.path.join(folder, "board.log"), "w+")
    process = subprocess.Popen([BOARD, "--socket", path, "--board", os.path.join(folder, "board"), *args],
                               stdout=subprocess.DEVNULL, stderr=log)
    started.append(process)
    deadline = time.monotonic() + 10
    while "listening" not in open(log.name).read():
        check(process.poll() is None and time.monotonic() < deadline, "the board did not listen")
        time.sleep(0.01)
    return process, path


def connect(path):
    chip = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    chip.settimeout(10)
    chip.connect(path)
    return chip


def read_until(chip, wanted):
    got = b""
    while wanted not in got:
        part = chip.recv(4096)
        check(part, f"connection closed; got {got!r}, waiting for {wanted!r}")
        got += part
    return got


def stop(process):
    process.terminate()
    check(process.wait(10) == 0, "the board did not end on SIGTERM with status 0")


def plugged_anew_and_always_reading(folder, queries, *args):
    process, path = start(folder, *args)
    chip = connect(path)
    chip.sendall(b"CCC")
    check(read_until(chip, b"\r") == b"Programacao liberada\r", "start-up answer")
    # 500000 version queries ask for some 20 MB of answers, far beyond what
    # the socket holds: the board must go on reading while nobody takes them.
    chip.sendall(b"*" * queries)
    chip.close()
    chip = connect(path)
    chip.sendall(b"CCC")
    check(read_until(chip, b"\r") == b"Programacao liberada\r", "not protected again after a new plug-in")
    chip.close()
    stop(process)


def unplugged_after(folder):
    process, path = start(folder, "--unplug-after", "5")
    chip = connect(path)
    chip.sendall(b"CCC")
    check(read_until(chip, b"\r") == b"Programacao liberada\r", "start-up answer")
    chip.sendall(b"**")
    while chip.recv(4096):  # the answers given before the unplug, if any
        pass
    chip.close()
    chip = connect(path)
    chip.sendall(b"CCC" * 3)
    check(read_until(chip, b"liberada\r").endswith(b"Programacao liberada\r"), "the second plug-in")
    chip.close()
    stop(process)


def refusals(folder):
    for args in (["--fault", "no-board"], ["--fault", "read-fails=1"], [], ["--unplug-after", "0"]):
        socket_args = ["--socket", os.path.join(folder, "x.sock")] if args else []
        run = subprocess.run([BOARD, *socket_args, *args], capture_output=True, timeout=10)
        check(run.returncode == 2 and run.stderr.startswith(b"mensagens-board: "),
              f"{args}: status {run.returncode}, {run.stderr!r}")


def patience(folder):
    # An upload of 16 bytes left silent after 4 of them for longer than the
    # board's half second: the next byte is a command again, unless the fault
    # has made the board wait longer (2 s) for the length answer it withholds.
    for args, answer in (([], b"Placa quorvel simulada - firmware 3.07\r"), (["--fault", "no-length-answer"], b"*")):
        process, path = start(folder, *args)
        chip = connect(path)
        chip.sendall(b"CCC")
        check(read_until(chip, b"\r") == b"Programacao liberada\r", "start-up answer")
        header = b">>>" + bytes([5, 3, 0, 0, 0, 16])
        expected = bytes([5, 3]) + (b"" if args else bytes([0, 0, 0, 16]))
        chip.sendall(header + b"abcd")
        check(read_until(chip, expected + b"abcd") == expected + b"abcd", f"{args}: the upload's start")
        time.sleep(0.7)
        chip.sendall(b"*")
        got = read_until(chip, b"\r") if not args else chip.recv(len(answer))
        check(got == answer, f"{args}: after the pause the board answered {got!r}")
        chip.close()
        stop(process)


def run_board(*args):
    return subprocess.run([BOARD, *args], capture_output=True, timeout=10)


def socket_path_kept_unless_stale(folder):
    """Only a socket nobody listens on is replaced; whatever else is at the
    path stays as it was, and the board says why it cannot listen."""
    path = os.path.join(folder, "place")
    listener, live = start(folder)
    try:
        cases = [("a list", lambda: open(path, "w").write("1:bomdia.wav\n"), "is not a socket"),
                 ("a folder", lambda: os.mkdir(path), "is not a socket"),
                 ("a link to a list", lambda: os.symlink("kiru.cfg", path), "is not a socket"),
                 ("another board's socket", None, "another program listens on it")]
        for case, put, reason in cases:
            target = path if put else live
            if put:
                put()
            before = os.lstat(target)
            run = run_board("--socket", target, "--board", os.path.join(folder, "refused"))
            err = run.stderr.decode()
            check(run.returncode == 1 and reason in err and target in err, f"{case}: {run.returncode}, {err!r}")
            after = os.lstat(target)
            check((after.st_ino, after.st_mode) == (before.st_ino, before.st_mode), f"{case}: the path changed")
            check(not os.path.exists(os.path.join(folder, "refused")), f"{case}: a board folder was left")
            if put:
                remove(path)
        # The other board still serves.
        chip = connect(live)
        chip.sendall(b"CCC")
        check(read_until(chip, b"\r") == b"Programacao liberada\r", "the listening board after the refusals")
        chip.close()
    finally:
        stop(listener)
    # A board that was killed leaves its socket: the next one takes its place.
    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stale.bind(path)
    stale.close()
    process, _ = start_at(folder, path)
    chip = connect(path)
    chip.sendall(b"CCC")
    check(read_until(chip, b"\r") == b"Programacao liberada\r", "a board on a stale socket")
    chip.close()
    # At the end the board removes its own socket, and nothing put in its place.
    os.unlink(path)
    open(path, "w").write("mine")
    stop(process)
    check(open(path).read() == "mine", "the board removed a file put where its socket was")
    remove(path)


def board_folder_checked_first(folder):
    """A board folder that cannot be used ends the board before it listens."""
    a_file = os.path.join(folder, "a-file")
    open(a_file, "w").write("x")
    for board, reason in ((a_file, "is not a folder"), ("/proc/nope", "cannot make"),
                          (os.path.join(a_file, "inside"), "cannot make")):
        sock = os.path.join(folder, "never.sock")
        run = run_board("--socket", sock, "--board", board)
        err = run.stderr.decode()
        check(run.returncode == 1 and reason in err and board in err, f"{board}: {run.returncode}, {err!r}")
        check(not os.path.exists(sock), f"{board}: the board listened")
    os.remove(a_file)


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        os.rmdir(path)
    else:
        os.remove(path)


def main():
    with tempfile.TemporaryDirectory() as folder:
        try:
            plugged_anew_and_always_reading(folder, 500000)
            # Paced, the answers wait in the board's line model, some bytes each.
            plugged_anew_and_always_reading(folder, 2000, "--realtime")
            unplugged_after(folder)
            patience(folder)
            refusals(folder)
            socket_path_kept_unless_stale(folder)
            board_folder_checked_first(folder)
        finally:
            for process in started:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    print("7 passed, 0 failed")


if __name__ == "__main__":
    main()

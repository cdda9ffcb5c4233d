#!/usr/bin/env python3
"""What loading many boards at once costs: `mensagens-sim load --all --realtime`
with a list of 30 s of audio into 1, 2, 4 and 8 simulated boards.

For each count it measures the wall time of the whole load and the CPU time
(user + system) of the loading process, which runs every board's thread and
the simulated lines. Goals: the wall time of N boards within 1.05 times that
of one, since the boards load side by side; and the process's CPU under 2% of
a core per board, since a board's thread sleeps on its line. Exit status 1
when a run misses a goal.

usage: bench/parallel_load.py [--build DIR] [--boards 1,2,4,8] [--seconds 30]
"""

import argparse
import json
import math
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WALL_GOAL = 1.05
CPU_GOAL = 0.02  # of a core, per board


def write_list(folder, seconds):
    """Three messages of 8 kHz 16-bit speech-like PCM (A-law on the board)
    that add up to the given length, and the list that loads them."""
    parts = [seconds / 2, seconds / 3, seconds - seconds / 2 - seconds / 3]
    with open(os.path.join(folder, "kiru.cfg"), "w") as listing:
        for number, length in enumerate(parts, start=1):
            name = "msg%d.wav" % number
            samples = int(length * 8000)
            frames = b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.07) * math.sin(i * 0.0011)))
                              for i in range(samples))
            with wave.open(os.path.join(folder, name), "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(8000)
                out.writeframes(frames)
            listing.write("%d:%s\n" % (number, name))


def one_load(program, folder, boards):
    args = [program, "load", "--all", "--realtime", "--json", "--no-progress"]
    for board in range(boards):
        args += ["--board", os.path.join(folder, "placa%d" % (board + 1))]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(args, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    summary = json.loads(result.stdout.decode().splitlines()[-1])
    if result.returncode != 0 or summary["exit"] != 0:
        raise RuntimeError(f"the load of {boards} boards failed: {result.stderr.decode()[-500:]}")
    for board in range(boards):
        shutil.rmtree(os.path.join(folder, "placa%d" % (board + 1)))
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--boards", default="1,2,4,8")
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    program = os.path.join(os.path.abspath(args.build), "sim", "mensagens-sim")
    if not os.access(program, os.X_OK):
        sys.exit(f"no {program}: build first (scripts/build)")
    counts = [int(count) for count in args.boards.split(",")]

    folder = tempfile.mkdtemp(prefix="mensagens-bench-")
    try:
        write_list(folder, args.seconds)
        print(f"{'boards':>6} {'wall s':>8} {'wall/one':>9} {'CPU s':>7} {'CPU/board':>10}")
        one = None
        missed = False
        for count in counts:
            wall, cpu = one_load(program, folder, count)
            one = one if one is not None else wall
            share = cpu / wall / count
            ratio = wall / one
            missed |= ratio > WALL_GOAL or share > CPU_GOAL
            print(f"{count:>6} {wall:>8.2f} {ratio:>9.3f} {cpu:>7.2f} {share * 100:>9.2f}%", flush=True)
        print(f"goals: wall/one at most {WALL_GOAL}, CPU under {CPU_GOAL * 100:.0f}% of a core per board")
        sys.exit(1 if missed else 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""mensagens-prep convert against sox on long recordings: time and memory.

Makes 44.1 kHz stereo 16-bit speech (espeak-ng in Portuguese, resampled and
repeated by sox; not timed) of ten minutes and of two hours, then runs, in
pairs whose order alternates, `mensagens-prep convert in.wav -o DIR --force`
and `sox in.wav -r 8000 -c 1 -e a-law out.wav`, each into a fresh output.
Both read the same WAV and write an 8 kHz mono A-law WAV; convert also
measures the loudness, trims and levels the message.

For each length it prints the median wall and CPU (user + system) time of each
program, the median of the pairwise wall-time ratios convert/sox, and each
program's largest peak resident set. The goals: convert's wall time no more
than sox's (ratio <= 1.00), and its peak resident set at most 4 bytes per
output sample plus 24 MB. A figure off its goal is reported, not failed on.

Use a Release build (scripts/bench makes one in build-release/). Needs
espeak-ng, sox and GNU time (/usr/bin/time).

usage: bench/convert_speed.py [--build DIR] [--runs N] [--long-runs N] [--minutes M ...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEXT = ("Bom dia. Bem-vindo ao nosso atendimento. Para vendas, tecle um. Para suporte, tecle dois. "
        "Aguarde um momento, por favor: todos os nossos atendentes estao ocupados. "
        "Obrigado pela ligacao. Ate logo.")
MB = 1e6


def make_input(folder, minutes):
    spoken = os.path.join(folder, "fala.wav")
    if not os.path.exists(spoken):
        subprocess.run(["espeak-ng", "-v", "pt-br", "-s", "150", "-w", spoken, TEXT], check=True)
    seconds = float(subprocess.run(["soxi", "-D", spoken], stdout=subprocess.PIPE, text=True,
                                   check=True).stdout)
    repeats = int(minutes * 60 / seconds) + 1
    path = os.path.join(folder, f"entrada-{minutes:g}.wav")
    subprocess.run(["sox", spoken, "-r", "44100", "-c", "2", "-b", "16", path,
                    "repeat", str(repeats), "trim", "0", str(minutes * 60)], check=True)
    return path


def measured(args, folder):
    """Wall seconds, CPU seconds and peak resident bytes of one run of args.

    A child's own ru_maxrss starts from the resident set of the process that
    forked it (Linux keeps the larger across exec): this Python's would hide a
    small program's. GNU time, a small process, forks the program and reports
    its peak instead."""
    report = os.path.join(folder, "time.txt")
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report, *args], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{args[0]} failed with status {child.returncode}")
    with open(report) as file:
        resident = int(file.read().split()[-1]) * 1024
    return wall, usage.ru_utime + usage.ru_stime, resident


def bench(prep, folder, minutes, runs):
    source = make_input(folder, minutes)
    size = os.path.getsize(source)
    # The message is the recording's length at 8 kHz; trimming takes only
    # espeak's silences off the ends.
    output_samples = minutes * 60 * 8000
    out = os.path.join(folder, "out")
    limit = ["--max-minutes", str(int(minutes) + 10)] if minutes > 60 else []
    commands = {
        "mensagens-prep": [prep, "convert", source, "-o", out, "--force", *limit],
        "sox": ["sox", source, "-r", "8000", "-c", "1", "-e", "a-law", os.path.join(out, "sox.wav")],
    }
    figures = {name: [] for name in commands}
    for run in range(runs):
        # Alternate which goes first, so that neither always follows the other.
        order = list(commands) if run % 2 == 0 else list(commands)[::-1]
        for name in order:
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            figures[name].append(measured(commands[name], folder))
    os.remove(source)
    print(f"{minutes:g} min of 44.1 kHz stereo 16-bit speech ({size / MB:.0f} MB) to 8 kHz A-law WAV, "
          f"{runs} runs each, alternating:")
    for name, runs_of in figures.items():
        walls = [wall for wall, _, _ in runs_of]
        cpus = [cpu for _, cpu, _ in runs_of]
        print(f"  {name:15} wall median {statistics.median(walls):.3f} s (best {min(walls):.3f}); "
              f"CPU median {statistics.median(cpus):.3f} s; peak resident {max(r for _, _, r in runs_of) / MB:.1f} MB")
    ratios = [ours[0] / theirs[0] for ours, theirs in zip(figures["mensagens-prep"], figures["sox"])]
    cpu_ratios = [ours[1] / theirs[1] for ours, theirs in zip(figures["mensagens-prep"], figures["sox"])]
    ratio = statistics.median(ratios)
    print(f"  mensagens-prep/sox wall, median of pairs {ratio:.2f} (from {min(ratios):.2f} to {max(ratios):.2f}); "
          f"CPU {statistics.median(cpu_ratios):.2f} (goal: wall at most 1.00){'' if ratio <= 1 else '  OFF GOAL'}")
    resident = max(r for _, _, r in figures["mensagens-prep"])
    goal = 4 * output_samples + 24 * MB
    print(f"  mensagens-prep peak resident {resident / MB:.1f} MB = {(resident - 24 * MB) / output_samples:.2f} "
          f"bytes per output sample + 24 MB (goal: at most {goal / MB:.0f} MB, 4 bytes per sample + 24 MB)"
          f"{'' if resident <= goal else '  OFF GOAL'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--runs", type=int, default=7, help="pairs of runs for recordings up to an hour")
    parser.add_argument("--long-runs", type=int, default=3, help="pairs of runs for longer recordings")
    parser.add_argument("--minutes", type=float, nargs="+", default=[10, 120])
    options = parser.parse_args()
    prep = os.path.join(options.build, "prep", "mensagens-prep")
    folder = tempfile.mkdtemp(prefix="convert-bench-")
    try:
        for minutes in options.minutes:
            bench(prep, folder, minutes, options.runs if minutes <= 60 else options.long_runs)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

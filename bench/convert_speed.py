#!/usr/bin/env python3
"""mensagens-prep convert against sox on one long recording, side by side.

Makes ten minutes of 44.1 kHz stereo 16-bit speech-like audio (espeak-ng
speech, resampled and repeated by sox; not timed), then times, in alternation,
`mensagens-prep convert in.wav -o DIR --force` and
`sox in.wav -r 8000 -c 1 -e a-law out.wav`, each run into a fresh output. Both
read the same WAV and write an 8 kHz mono A-law WAV; convert also measures the
loudness, trims and levels the message. Prints the median and best wall time
and the median CPU time (user + system) of each, and their ratio. The goal is
convert no slower than sox; a figure off the goal is reported, not failed on.

usage: bench/convert_speed.py [--build DIR] [--runs N] [--minutes M]
"""

import argparse
import os
import resource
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


def make_input(folder, minutes):
    spoken = os.path.join(folder, "fala.wav")
    subprocess.run(["espeak-ng", "-v", "pt-br", "-s", "150", "-w", spoken, TEXT], check=True)
    seconds = float(subprocess.run(["soxi", "-D", spoken], stdout=subprocess.PIPE, text=True,
                                   check=True).stdout)
    repeats = int(minutes * 60 / seconds) + 1
    path = os.path.join(folder, "entrada.wav")
    subprocess.run(["sox", spoken, "-r", "44100", "-c", "2", "-b", "16", path,
                    "repeat", str(repeats), "trim", "0", str(minutes * 60)], check=True)
    return path


def timed(args):
    """Wall and CPU seconds of one run of args."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--minutes", type=float, default=10)
    options = parser.parse_args()
    prep = os.path.join(options.build, "prep", "mensagens-prep")
    folder = tempfile.mkdtemp(prefix="convert-bench-")
    try:
        source = make_input(folder, options.minutes)
        size = os.path.getsize(source)
        runs = {"mensagens-prep": [], "sox": []}
        for run in range(options.runs):
            out = os.path.join(folder, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.mkdir(out)
            commands = [
                ("mensagens-prep", [prep, "convert", source, "-o", out, "--force"]),
                ("sox", ["sox", source, "-r", "8000", "-c", "1", "-e", "a-law", os.path.join(out, "sox.wav")]),
            ]
            # Alternate which goes first, so neither always finds the file cached.
            for name, args in (commands if run % 2 == 0 else commands[::-1]):
                runs[name].append(timed(args))
        print(f"{options.minutes:g} min of 44.1 kHz stereo 16-bit speech ({size / 1e6:.0f} MB) to 8 kHz A-law WAV, "
              f"{options.runs} runs each:")
        medians = {}
        for name, figures in runs.items():
            walls = [wall for wall, _ in figures]
            cpus = [cpu for _, cpu in figures]
            medians[name] = statistics.median(walls)
            print(f"  {name:15} wall median {medians[name]:.3f} s, best {min(walls):.3f} s; "
                  f"CPU median {statistics.median(cpus):.3f} s")
        ratio = medians["mensagens-prep"] / medians["sox"]
        print(f"  mensagens-prep/sox wall {ratio:.2f} (goal: at most 1.00){'' if ratio <= 1 else '  OFF GOAL'}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times two shell commands in turn: first, second, first, second, ...

The machine may be shared, so neither command gets a quiet stretch the
other does not: each round runs the first command, then the second, and the
ratio of the round is taken. It prints, on one line, the median times of
both commands in ms, the median of the ratios of the rounds and their
interquartile range and extremes:

    first-ms second-ms ratio ratio-q1 ratio-q3 ratio-min ratio-max

Each time is the wall time of `sh -c COMMAND` less the median time of
`sh -c :`, measured in the same rounds, so the shell's own start is not
counted. A command that fails stops the bench with its status.

    pairs.py [--pairs N] [--warmup N] [--prepare COMMAND] FIRST SECOND

--prepare runs before each round (and each warm-up), untimed: for a command
that needs a fresh copy of its files.
"""
import argparse
import statistics
import subprocess
import sys
import time


def run(command):
    start = time.perf_counter_ns()
    status = subprocess.run(["sh", "-c", command]).returncode
    elapsed = time.perf_counter_ns() - start
    if status != 0:
        sys.exit("bench: exit status %d from: %s" % (status, command))
    return elapsed / 1e6


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=21)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--prepare")
    parser.add_argument("first")
    parser.add_argument("second")
    args = parser.parse_args()

    def prepare():
        if args.prepare:
            run(args.prepare)

    for _ in range(args.warmup):
        prepare()
        run(args.first)
        run(args.second)
    shells, firsts, seconds = [], [], []
    for _ in range(args.pairs):
        prepare()
        shells.append(run(":"))
        firsts.append(run(args.first))
        seconds.append(run(args.second))
    shell = statistics.median(shells)
    firsts = [t - shell for t in firsts]
    seconds = [t - shell for t in seconds]
    ratios = [a / b for a, b in zip(firsts, seconds)]
    q1, q3 = quartiles(ratios)
    print("%.2f %.2f %.3f %.3f %.3f %.3f %.3f" % (
        statistics.median(firsts), statistics.median(seconds), statistics.median(ratios),
        q1, q3, min(ratios), max(ratios)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times two shell commands in turn: first, second, first, second, ...

The machine may be shared, so neither command gets a quiet stretch the
other does not: each round runs the first command, then the second, and the
ratios of the round are taken. It prints, on one line, the median wall
times of both commands in ms, the median of the rounds' wall ratios with
their interquartile range and extremes, then the same for their CPU time
(user and system, as wait4 tells them for the command and all it waited
for):

    first-ms second-ms ratio q1 q3 min max
    first-cpu-ms second-cpu-ms cpu-ratio cpu-q1 cpu-q3 cpu-min cpu-max

Each time is that of `sh -c COMMAND` less the median time of `sh -c :`,
measured in the same rounds, so the shell's own start is not counted. A
command that fails stops the bench with its status.

Every command starts with descriptors 0, 1 and 2 alone, as cron, systemd
and CI start a program: a shell such as bash holds a high descriptor (255)
while it runs a script, and a program it starts inherits the large table of
descriptors that goes with it, which hides what a program pays to grow its
own. --hold N starts the second command with descriptor N open too (on
/dev/null), as bash starts one.

    pairs.py [--pairs N] [--warmup N] [--prepare COMMAND] [--hold N] FIRST SECOND
    pairs.py --peak COMMAND

--peak prints the peak memory of one run in KiB, the maximum resident set
size that GNU time tells (a child of this script would carry this script's
own as its floor: an exec keeps the peak of the process before it).
--prepare runs before each round (and each warm-up), untimed: for a command
that needs a fresh copy of its files.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, hold=None):
    """The wall ms and CPU ms of one run of `command`."""
    start = time.perf_counter_ns()
    # close_fds: nothing but the standard descriptors (and `hold`) is passed on.
    child = subprocess.Popen(["sh", "-c", command], close_fds=True,
                             pass_fds=() if hold is None else (hold,))
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter_ns() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("bench: exit status %d from: %s" % (child.returncode, command))
    return elapsed / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3


def peak(command):
    """The peak KiB of one run of `command`, as GNU time tells it."""
    with tempfile.NamedTemporaryFile("r") as told:
        run(" ".join(shlex.quote(word) for word in
                     ["/usr/bin/time", "-f", "%M", "-o", told.name, "sh", "-c", command]))
        return int(told.read().split()[-1])


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def spread(firsts, seconds, shell):
    """The medians less the shell's, and the median, quartiles and extremes of the ratios."""
    firsts = [t - shell for t in firsts]
    seconds = [t - shell for t in seconds]
    ratios = [a / b for a, b in zip(firsts, seconds)]
    q1, q3 = quartiles(ratios)
    return (statistics.median(firsts), statistics.median(seconds), statistics.median(ratios),
            q1, q3, min(ratios), max(ratios))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=21)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--prepare")
    parser.add_argument("--hold", type=int)
    parser.add_argument("--peak", action="store_true")
    parser.add_argument("first")
    parser.add_argument("second", nargs="?")
    args = parser.parse_args()
    if args.peak:
        print(peak(args.first))
        return
    if args.second is None:
        parser.error("two commands are timed against each other")
    hold = None
    if args.hold is not None:
        hold = args.hold
        os.dup2(os.open(os.devnull, os.O_RDONLY), hold, inheritable=True)

    def prepare():
        if args.prepare:
            run(args.prepare)

    for _ in range(args.warmup):
        prepare()
        run(args.first)
        run(args.second, hold)
    shells, firsts, seconds = [], [], []
    for _ in range(args.pairs):
        prepare()
        shells.append(run(":"))
        firsts.append(run(args.first))
        seconds.append(run(args.second, hold))
    wall = spread([f[0] for f in firsts], [s[0] for s in seconds],
                  statistics.median(s[0] for s in shells))
    cpu = spread([f[1] for f in firsts], [s[1] for s in seconds],
                 statistics.median(s[1] for s in shells))
    print("%.2f %.2f %.3f %.3f %.3f %.3f %.3f " % wall + "%.2f %.2f %.3f %.3f %.3f %.3f %.3f" % cpu)


if __name__ == "__main__":
    main()

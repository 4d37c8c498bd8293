#!/usr/bin/env python3
"""Runs a command and appends its wall time and peak memory to a log.

  measure.py LOG COMMAND...

One line a command, tab-separated: wall seconds, the peak resident size of
its largest process in MB, its status, the file it writes (the argument
after -o) or the command, and its CPU seconds. Used as
the compiler launcher of the full-scale build and around the translator.
Exits with the command's status.
"""

import os
import resource
import subprocess
import sys
import time


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: measure.py LOG COMMAND...\n")
        return 2
    log, command = argv[1], argv[2:]
    start = time.monotonic()
    status = subprocess.call(command)
    seconds = time.monotonic() - start
    # Linux gives the largest waited-for descendant's peak, in KB.
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    peak_mb = usage.ru_maxrss / 1024.0
    cpu = usage.ru_utime + usage.ru_stime
    target = " ".join(command)
    if "-o" in command[:-1]:
        target = command[command.index("-o") + 1]
    with open(log, "a", encoding="utf-8") as f:
        f.write(f"{seconds:.2f}\t{peak_mb:.0f}\t{status}\t{target}\t{cpu:.2f}\n")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""One row of scripts/bench.sh: our command and the peer's, run by turns.

    run_pair.py RUNS WARMUP OURS_OUT PEER_OUT OURS_CMD PEER_CMD INPUT... > row.json

Each run empties the side's output folder and runs the command as a process of its own
(no shell: "< FILE" and "> FILE" are opened here) under /usr/bin/time, timing it with a
monotonic clock and taking its peak resident size from time's report. (A process forked
from this script would start with the script's own resident size as its peak.) The two sides alternate run by run, and which
goes first alternates too, so that the load of a shared machine falls on both alike.

Every row is measured twice: warm (the inputs as the page cache holds them after the
warm-up runs) and cold (every INPUT file, or every file below an INPUT folder, dropped
from the page cache with posix_fadvise(POSIX_FADV_DONTNEED) before each run of either
side). Prints JSON: per mode and side the median time in seconds, the median CPU time
(user and system, of the command and its children) in seconds and the median peak
resident size in KiB; exit status 1 when our command failed. On a loaded machine the
CPU times of short commands are far steadier than their wall-clock times.
"""
import json
import os
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import time


def split(cmd):
    """The argument list of cmd and the files of its < and > redirections."""
    args, stdin, stdout = [], None, None
    tokens = shlex.split(cmd)
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t in ("<", ">") and i + 1 < len(tokens):
            if t == "<":
                stdin = tokens[i + 1]
            else:
                stdout = tokens[i + 1]
            i += 2
            continue
        args.append(t)
        i += 1
    return args, stdin, stdout


def drop(paths):
    for p in paths:
        files = [p]
        if os.path.isdir(p):
            files = [os.path.join(d, f) for d, _, fs in os.walk(p) for f in fs]
        for f in files:
            try:
                fd = os.open(f, os.O_RDONLY)
            except OSError:
                continue
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


def run_once(cmd, out_dir, cold, inputs, mem_file):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    if cold:
        drop(inputs)
    args, stdin, stdout = split(cmd)
    args = ["/usr/bin/time", "-f", "%M", "-o", mem_file] + args
    fin = open(stdin, "rb") if stdin else subprocess.DEVNULL
    fout = open(stdout, "wb") if stdout else subprocess.DEVNULL
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    # In the side's own output folder: files a tool writes where it runs (unrtf's
    # pictures) land there, not in the caller's folder.
    p = subprocess.run(args, stdin=fin, stdout=fout, stderr=subprocess.PIPE, cwd=out_dir)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    for f in (fin, fout):
        if f is not subprocess.DEVNULL:
            f.close()
    with open(mem_file) as f:
        kib = int(f.read().split()[-1])
    return elapsed, cpu, kib, p.returncode, p.stderr.decode(errors="replace")


def main():
    runs, warmup = int(sys.argv[1]), int(sys.argv[2])
    outs = sys.argv[3:5]
    cmds = sys.argv[5:7]
    inputs = sys.argv[7:]
    result = {}
    for mode in ("warm", "cold"):
        times, cpus, rss = [[], []], [[], []], [[], []]
        for r in range(warmup + runs):
            order = (0, 1) if r % 2 == 0 else (1, 0)
            for side in order:
                t, c, m, code, err = run_once(cmds[side], outs[side], mode == "cold", inputs,
                                           outs[side] + ".mem")
                if side == 0 and code != 0:
                    sys.stderr.write(err)
                    sys.stderr.write("ours failed (%d): %s\n" % (code, cmds[0]))
                    sys.exit(1)
                if r >= warmup:
                    times[side].append(t)
                    cpus[side].append(c)
                    rss[side].append(m)
        result[mode] = {
            "ours_s": statistics.median(times[0]),
            "peer_s": statistics.median(times[1]),
            "ours_cpu_s": statistics.median(cpus[0]),
            "peer_cpu_s": statistics.median(cpus[1]),
            "ours_kib": statistics.median(rss[0]),
            "peer_kib": statistics.median(rss[1]),
        }
        # Cold runs need no warm-up: the inputs are dropped before each run anyway.
        warmup = 0
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Where a push's time goes under Wine, set against the Linux build.

  wine_costs.py OUT LINUX_BIN WINDOWS_BIN BUILD API

Pushes BUILD once more with each program and writes OUT:

- the wineserver requests of one push under Wine, by kind (the server is
  restarted with -d1 for it, then restarted quietly), with the build's
  regular files counted beside them: on Windows each of these is a system
  call or nothing at all, under Wine a round trip to another process;
- when perf is there, processor time by piece for one push of each program
  (cpu-clock samples on every core): the program's own code, SHA-256,
  system libraries, the kernel on the program's behalf, the wineserver, and
  cores left idle.

Needs WINEPREFIX and the rest of Wine's environment set, and the server
kept running (wineserver -p), as bench/run.sh leaves them.
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

out_path, linux_bin, windows_bin, build, api = sys.argv[1:]
PUSH = ["push", build, "--platform", "linux", "--game", "g", "--version", "1.0.0", "--api", api]
quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}


def push_wine():
    subprocess.run(["wine", windows_bin] + PUSH, check=True, **quiet)


def restart_server(*flags, log=None):
    subprocess.run(["wineserver", "-k"], **quiet)
    subprocess.run(["wineserver", "-w"], **quiet)
    err = open(log, "w") if log else subprocess.DEVNULL
    # -f keeps a debugging server in the foreground of its own session, so
    # that its trace goes to the log; -p keeps it between programs.
    subprocess.Popen(["wineserver", "-f", "-p"] + list(flags), stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
    if log:
        err.close()  # the server holds its own copy
    time.sleep(1)
    subprocess.run(["wine", windows_bin, "version"], **quiet)  # starts Wine's services


def server_requests():
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "server.log")
        restart_server("-d1", log=log)
        start = os.path.getsize(log)
        push_wine()
        time.sleep(1)
        with open(log, "rb") as f:
            f.seek(start)
            text = f.read().decode("utf-8", "replace")
    restart_server()
    # A request shows as "0104: create_file( ...", its reply as "0104: create_file() = ...".
    return collections.Counter(re.findall(r"^[0-9a-f]{4}: ([a-z_]+)\( ", text, re.M))


HZ = 999
SHA = "SHA-256 (OpenSSL; Wine's BCrypt)"


def piece_of(comm, dso):
    if comm == "swapper":
        return "cores left idle"
    if comm.startswith("wineserver"):
        return "the wineserver"
    if comm not in ("tolvane", "tolvane.exe"):
        return None
    if dso == "[kernel.kallsyms]":
        return "the kernel, for the program"
    name = os.path.basename(dso)
    if name in ("libcrypto.so.3", "bcrypt.dll"):
        return SHA
    # A static PE program shows as perf's map of code it cannot name.
    if name.startswith("libdeflate") or name == "tolvane" or name.startswith("perf-") \
            or dso.startswith("[JIT]"):
        return "the program's own code and libdeflate"
    return "system libraries (C library; Wine's DLLs)"


def cpu_by_piece(windows):
    """Seconds of processor time by piece, the time the hashing thread kept a
    core busy while the program's other threads left the other core mostly
    idle, and the wall time under perf."""
    if not shutil.which("perf"):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "perf.data")
        started = time.monotonic()
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", str(HZ), "-a", "-o", data,
                        "--"] + (["wine", windows_bin] if windows else [linux_bin]) + PUSH,
                       check=True, **quiet)
        wall = time.monotonic() - started
        script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,time,ip,dso"],
                                capture_output=True, text=True).stdout
    counts = collections.Counter()
    samples = []  # (thread, tenth of a second, piece) of the program's own threads
    for line in script.splitlines():
        m = re.match(r"\s*(.+?)\s+(\d+)\s+([0-9.]+):\s+[0-9a-f]+\s+\((.*)\)\s*$", line)
        if not m:
            continue
        comm, tid, at, dso = m.group(1), int(m.group(2)), float(m.group(3)), m.group(4)
        # perf names a PE program's threads after the program's file.
        if windows and comm == os.path.basename(windows_bin):
            comm = "tolvane.exe"
        piece = piece_of(comm, dso)
        if piece:
            counts[piece] += 1
        if comm in ("tolvane", "tolvane.exe"):
            samples.append((tid, int(at * 10), piece))
    hashing = collections.Counter(t for t, _, p in samples if p == SHA).most_common(1)
    alone = 0
    if hashing:
        hasher = hashing[0][0]
        per_tenth = collections.defaultdict(lambda: [0, 0])
        for t, tenth, _ in samples:
            per_tenth[tenth][0 if t == hasher else 1] += 1
        # A tenth of a second holds HZ / 10 samples per core.
        alone = sum(1 for h, rest in per_tenth.values() if h >= 0.8 * HZ / 10 and rest <= 0.5 * HZ / 10)
    return {k: v / HZ for k, v in counts.items()}, alone / 10, wall


lines = []
files = sum(len(names) for _, _, names in os.walk(build))
requests = server_requests()
lines += ["wineserver requests in one push under Wine, by kind (the build holds %d files):" %
          files, ""]
for name, n in requests.most_common(12):
    lines.append("  %-28s %7d" % (name, n))
lines += ["  %-28s %7d" % ("all", sum(requests.values())), ""]

linux, wine = cpu_by_piece(False), cpu_by_piece(True)
if linux and wine:
    pieces = ["the program's own code and libdeflate", SHA,
              "system libraries (C library; Wine's DLLs)", "the kernel, for the program",
              "the wineserver", "cores left idle"]
    lines += ["Processor time of one push, by piece (perf, cpu-clock on every core; seconds):",
              "", "  %-44s %8s %8s" % ("", "Linux", "Wine")]
    for p in pieces:
        lines.append("  %-44s %8.2f %8.2f" % (p, linux[0].get(p, 0), wine[0].get(p, 0)))
    lines.append("  %-44s %8.2f %8.2f" % ("wall time under perf", linux[2], wine[2]))
    lines += ["", "Of that wall time, the hashing thread kept a core busy while the program's other",
              "threads used less than half of the other core: %.1f s on Linux, %.1f s under Wine" % (
                  linux[1], wine[1]),
              "(tenths of a second where it ran 80 % of the tenth and the rest at most 50 %)."]
open(out_path, "w").write("\n".join(lines) + "\n")

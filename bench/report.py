#!/usr/bin/env python3
"""Writes bench/RESULTS.md from what bench/run.sh measured.

  report.py WORK RESULTS SECTION...

WORK holds log.tsv (section, kind, run, seconds, peak RSS KiB, CPU seconds),
load.tsv (section, load before, load after, busy ticks before and after, wall
seconds, sink CPU seconds), and per section its input's size and entry count,
zip's archive (SECTION.ref.zip), tolvane's (SECTION.ours.zip) and the digest
and size the upload slot was asked for (SECTION.ours.slot). Exits 1 when a
goal is missed.
"""
import hashlib
import json
import os
import platform
import statistics
import subprocess
import sys
import time
import zipfile

work, results = sys.argv[1], sys.argv[2]
sections = sys.argv[3:]
MiB = 1024

rows = [line.split("\t") for line in open(os.path.join(work, "log.tsv")).read().splitlines() if line]
loads = {r[0]: r for r in (line.split("\t") for line in
                           open(os.path.join(work, "load.tsv")).read().splitlines() if line)}

OTHER = {
    "build": "`zip -r -5 -y`, `sha256sum`, `curl -T`",
    "build6": "`zip -r -5 -y`, `sha256sum`, `curl -T`",
    "multi": "`tolvane push ONE` on loopback, then `curl -T` of the three archives over the link",
    "tiny": "`zip -r -5 -y`",
    "million": "`zip -r -5 -y`",
    "elf": "`zip -r -5 -y`",
    "windows": "Linux build: `tolvane push DIR`",
}
TITLE = {
    "build": "The bench build against zip + sha256sum + curl",
    "build6": "The bench build on six cores against zip + sha256sum + curl",
    "multi": "Three builds over a slow link against one packing and the uploads",
    "tiny": "100,000 tiny files against zip alone",
    "million": "1,000,000 entries against zip alone",
    "elf": "A 768 MiB file of ELF code against zip alone",
    "windows": "The Windows build under Wine against the Linux build",
}
INPUT = {
    "build": "made by bench/make-trees.py build",
    "build6": "made by bench/make-trees.py build",
    "multi": "three copies (hard links) of the bench build",
    "tiny": "100 folders of 200 B to 4 KiB files, half source text, a quarter code, a quarter noise (bench/make-trees.py tiny)",
    "million": "1,000 folders of 999 empty files (bench/make-trees.py million)",
    "elf": "one file of the build's libraries end to end (bench/make-trees.py elf)",
    "windows": "the bench build, made by bench/make-trees.py build",
}
SUBJECT = {"windows": "Windows build under Wine: `wine tolvane.exe push DIR`",
           "multi": "`tolvane push ONE TWO THREE --platform linux` over the link"}
# Sections whose ratio is B / A: how much longer the subject takes.
SLOWER = {"windows", "multi"}


def entries(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: (i.CRC, i.file_size, i.external_attr >> 16) for i in z.infolist()}


def fmt(v):
    return " ".join("%.2f" % x for x in v)


model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
              if l.startswith("model name")), "?")
mem_kb = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
cores = os.cpu_count()
hz = os.sysconf("SC_CLK_TCK")

lines = [
    "# Benchmark: push against zip",
    "",
    "Written by bench/run.sh (`make bench`) on %s." % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
    "",
    "- Machine: %s cores (nproc) of which each section uses those named, %s, %.1f GiB of memory, %s %s." % (
        nproc, model, mem_kb / 1024 / 1024, platform.system(), platform.release()),
    "- Storage: a loopback sink (bench/sink.py) that reads and discards each upload.",
    "- Each section times its two commands interleaved, A B A B; medians of the runs.",
    "",
]
all_ok = True
for s in sections:
    mine = [r for r in rows if r[0] == s]
    secs = {k: [float(r[3]) for r in mine if r[1] == k] for k in ("other", "push")}
    rss = {k: max(int(r[4]) for r in mine if r[1] == k) for k in secs}
    cpu = {k: sum(float(r[5]) for r in mine if r[1] == k) for k in secs}
    med = {k: statistics.median(v) for k, v in secs.items()}
    ratio = med["other"] / med["push"]
    if s in SLOWER:
        ratio = med["push"] / med["other"]
    _, load0, load1, busy0, busy1, span, sink_cpu = loads[s]
    busy = (float(busy1) - float(busy0)) / hz
    others = max(busy - cpu["other"] - cpu["push"] - float(sink_cpu), 0)
    span = float(span)

    ours = os.path.join(work, s + ".ours.zip")
    ref = os.path.join(work, s + ".ref.zip")
    slot = json.load(open(os.path.join(work, s + ".ours.slot")))
    h = hashlib.sha256()
    with open(ours, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h.update(piece)
    ours_size, zip_size = os.path.getsize(ours), os.path.getsize(ref)
    growth = 100.0 * (ours_size - zip_size) / zip_size
    a, b = entries(ref), entries(ours)
    same_what = "entries (names, CRC-32, sizes, modes) equal zip's"
    if s == "windows":
        # Wine shows symbolic links as the files they lead to, and Windows has
        # no permission bits to give.
        links = {k for k, v in a.items() if v[2] & 0o170000 == 0o120000}
        a = {k: v[:2] for k, v in a.items() if k not in links}
        b = {k: v[:2] for k, v in b.items() if k not in links}
        same_what = "entries other than links (names, CRC-32, sizes) equal the Linux build's"

    methods = {i.compress_type for i in zipfile.ZipFile(ours).infolist()
               if not i.is_dir() and (i.external_attr >> 16) & 0o170000 == 0o100000}
    size_bytes = int(open(os.path.join(work, s + ".bytes")).read().split()[0])
    count = int(open(os.path.join(work, s + ".entries")).read().split()[0])

    checks = [
        ("digest and size sent match the archive",
         slot["sha256"] == h.hexdigest() and slot["size"] == ours_size, ""),
        (same_what, a == b, "%d entries" % len(b)),
        ("regular files deflated", methods <= {8}, str(sorted(methods))),
    ]
    if s in ("build", "build6"):
        goal = 6.5 if s == "build" else 15
        checks += [
            ("push at least %g times as fast" % goal, ratio >= goal, "%.2f" % ratio),
            ("archive within 0.5 % of zip -5's", growth <= 0.5, "%+.3f %%" % growth),
            ("peak RSS of push < 64 MiB", rss["push"] < 64 * MiB, "%.1f MiB" % (rss["push"] / MiB)),
        ]
    elif s == "tiny":
        checks += [("push at least 4 times as fast as zip alone", ratio >= 4, "%.2f" % ratio)]
    elif s == "multi":
        checks += [("the three-build push within 5 % of one packing and the uploads",
                    ratio <= 1.05, "%.3f" % ratio)]
    elif s == "million":
        checks += [("peak RSS of push < 64 MiB", rss["push"] < 64 * MiB,
                    "%.1f MiB" % (rss["push"] / MiB))]
    elif s == "elf":
        checks += [("archive within 0.5 % of zip -5's", growth <= 0.5, "%+.3f %%" % growth)]
    elif s == "windows":
        checks += [("Windows push within 1.3 times the Linux push", ratio <= 1.3, "%.2f" % ratio)]
    all_ok = all_ok and all(ok for _, ok, _ in checks)

    lines += [
        "## " + TITLE[s],
        "",
        "- Input: %s bytes in %s entries, %s." % (format(size_bytes, ","), format(count, ","), INPUT[s]),
        "- Cores: both commands pinned to CPUs %s (taskset)%s." % (
            open(os.path.join(work, s + ".cpus")).read().strip(),
            "; the link: %s Mbit/s each way, %s ms round trip (bench/shaper.py)" % tuple(
                open(os.path.join(work, "multi.link")).read().split()) if s == "multi" else ""),
        "- Load: load average %s before, %s after. Over the %.0f s of timed runs, other "
        "processes used %.1f core-seconds (%.0f %% of the machine)." % (
            load0, load1, span, others, 100 * others / (span * cores)),
        "",
        "| | median | runs (s, in order) | CPU (s, all runs) | peak RSS | archive |",
        "|---|---|---|---|---|---|",
        "| A: %s | %.2f s | %s | %.1f | %.1f MiB | %s bytes |" % (
            OTHER[s], med["other"], fmt(secs["other"]), cpu["other"], rss["other"] / MiB,
            format(zip_size, ",")),
        "| B: %s | %.2f s | %s | %.1f | %.1f MiB | %s bytes |" % (
            SUBJECT.get(s, "`tolvane push DIR --platform linux`"), med["push"], fmt(secs["push"]), cpu["push"], rss["push"] / MiB, format(ours_size, ",")),
        "",
        "Ratio of medians %s: **%.2f**. Archive size B against A: %+.3f %%." % (
            "B / A" if s in SLOWER else "A / B", ratio, growth),
        "",
        "Checks:",
        "",
    ] + ["- [%s] %s%s" % ("x" if ok else " ", what, (": " + d) if d else "") for what, ok, d in checks]
    lines.append("")
    seams = os.path.join(work, "seams.txt")
    if s == "build" and os.path.exists(seams):
        out = open(seams).read().splitlines()
        lines += [
            "### Joining chunks",
            "",
            "The writer joins chunks that libdeflate (as patched, patches/libdeflate) leaves "
            "open: no final block, then an empty stored block. bench/deflate_cost compressed the "
            "build's files larger than 1 MiB in 1 MiB chunks, closed and open, and decoded each "
            "closed chunk with inflate(Z_BLOCK) as finding its final block would need, on one "
            "thread (CPU seconds; load average %s at the end):" % out[-1],
            "",
            "```",
        ] + out[:-1] + ["```", ""]

    if s == "windows" and any(r[1] == "push-large" for r in mine):
        part = {k: statistics.median(float(r[3]) for r in mine if r[1] == k)
                for k in ("other-large", "push-large", "other-small", "push-small")}
        small = int(open(os.path.join(work, "windows.small-files")).read().split()[0])
        lines += [
            "### The build in two parts",
            "",
            "The same pushes, interleaved the same way: the build without its folder of %s "
            "small files (`--ignore WebUI`), and that folder alone." % format(small, ","),
            "",
            "| | Linux build | Windows build under Wine | ratio |",
            "|---|---|---|---|",
            "| the whole build | %.2f s | %.2f s | %.2f |" % (med["other"], med["push"], ratio),
            "| without its small files | %.2f s | %.2f s | %.2f |" % (
                part["other-large"], part["push-large"], part["push-large"] / part["other-large"]),
            "| the small files alone | %.2f s | %.2f s | %.2f |" % (
                part["other-small"], part["push-small"], part["push-small"] / part["other-small"]),
            "",
        ]
    costs = os.path.join(work, "wine-costs.txt")
    if s == "windows" and os.path.exists(costs):
        lines += [
            "### What Wine adds to one push",
            "",
            "bench/wine_costs.py pushed the build once more with each program: once under a "
            "wineserver started with -d1, to count its requests, and once each under "
            "`perf record -a`, to split the processor time by where it was spent.",
            "",
            "```",
        ] + open(costs).read().splitlines() + ["```", ""]

    pieces = [os.path.join(work, "pieces." + side) for side in ("linux", "wine")]
    if s == "windows" and all(os.path.exists(p) for p in pieces):
        lines += [
            "### The pieces, one by one",
            "",
            "bench/pieces.cpp on the build's main program and a level file (56 MiB), one "
            "thread each, twice per side; the load average before each run is shown.",
            "",
        ]
        for p, side in zip(pieces, ("Linux build", "Windows build under Wine")):
            lines += ["%s:" % side, "", "```"] + open(p).read().splitlines() + ["```", ""]

text = "\n".join(lines)
open(results, "w").write(text)
print(text)
sys.exit(0 if all_ok else 1)

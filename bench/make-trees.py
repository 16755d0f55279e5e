#!/usr/bin/env python3
"""The benchmark's other inputs, the same on every machine that builds tolvane
(their content comes from the libraries and headers the build needs, as
../shared/bench/make-build.sh takes it, and from a fixed seed):

  make-trees.py tiny DEST     100,000 files of 200 B to 4 KiB in 100 folders:
                              half source text, a quarter code, a quarter noise
  make-trees.py million DEST  1,000,000 entries: 1,000 folders of 999 empty files
  make-trees.py elf DEST      DEST/game.bin, 768 MiB of ELF libraries end to end
"""
import os
import random
import sys

LIB = "/usr/lib/x86_64-linux-gnu"
ELF = [os.path.realpath(os.path.join(LIB, n)) for n in
       ("libc.so.6", "libm.so.6", "libstdc++.so.6", "libcrypto.so.3", "libssl.so.3",
        "libcurl.so.4", "libz.so.1")]
HEADERS = ["/usr/include/c++/12", "/usr/include/openssl", "/usr/include/curl",
           "/usr/include/nlohmann"]
MTIME = 1717200000


def files_under(root):
    out = []
    for dp, dn, fn in os.walk(root):
        dn.sort()
        out += [os.path.join(dp, f) for f in sorted(fn)
                if os.path.isfile(os.path.join(dp, f)) and not os.path.islink(os.path.join(dp, f))]
    return out


class Pool:
    """Real files end to end, in a fixed shuffled order, taken a piece at a time."""

    def __init__(self, paths, seed):
        self.paths = [p for p in paths if os.path.isfile(p)]
        if not self.paths:
            sys.exit("make-trees.py: the build's libraries and headers are missing; run make build")
        random.Random(seed).shuffle(self.paths)
        self.i = 0
        self.buf = bytearray()

    def take(self, n):
        while len(self.buf) < n:
            with open(self.paths[self.i % len(self.paths)], "rb") as f:
                self.buf += f.read()
            self.i += 1
        out = bytes(self.buf[:n])
        del self.buf[:n]
        return out


def tiny(dest):
    rng = random.Random(16)
    code, text = Pool(ELF, 1), Pool([p for d in HEADERS for p in files_under(d)], 2)
    for i in range(100_000):
        size = rng.randint(200, 4096)
        kind = rng.random()
        data = text.take(size) if kind < 0.5 else code.take(size) if kind < 0.75 else rng.randbytes(size)
        folder = os.path.join(dest, f"d{i % 100:02d}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"f{i:06d}")
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (MTIME, MTIME))


def million(dest):
    for d in range(1000):
        folder = os.path.join(dest, f"d{d:03d}")
        os.makedirs(folder)
        for i in range(999):
            path = os.path.join(folder, f"f{i:03d}")
            open(path, "wb").close()
            os.utime(path, (MTIME, MTIME))


def elf(dest):
    code = Pool(ELF, 3)
    os.makedirs(dest, exist_ok=True)
    with open(os.path.join(dest, "game.bin"), "wb") as f:
        for _ in range(768):
            f.write(code.take(1 << 20))


if __name__ == "__main__":
    kind, dest = sys.argv[1], sys.argv[2]
    {"tiny": tiny, "million": million, "elf": elf}[kind](dest)

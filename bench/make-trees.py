#!/usr/bin/env python3
"""The benchmark's other inputs, the same on every machine that builds tolvane
(their content comes from the libraries and headers the build needs, as
../shared/bench/make-build.sh takes it, and from a fixed seed):

  make-trees.py build DEST    the bench build: a game of about 600 MiB, 40 % ELF
                              code, 40 % random bytes, 20 % small files (4,773)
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


def put(dest, rel, data, mode=0o644):
    path = os.path.join(dest, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def build(dest):
    """A game's build: one random stream (seed 20240601) gives the sizes, the
    choices and the bytes that stand in for media already compressed."""
    KiB, MiB = 1024, 1 << 20
    rng = random.Random(20240601)
    code, text = Pool(ELF, 1), Pool([p for d in HEADERS for p in files_under(d)], 2)
    if len(code.paths) < 5 or len(text.paths) < 100:
        sys.exit("make-trees.py: the build's libraries and headers are missing; run make build")
    D = "MyGame_Data"
    # Compressible code and data: executables, libraries, managed DLLs, levels.
    put(dest, "MyGame.x86_64", code.take(48 * MiB), 0o755)
    put(dest, "UnityPlayer.so", code.take(32 * MiB), 0o755)
    put(dest, f"{D}/Plugins/libsteam_api.so.1", code.take(2 * MiB), 0o755)
    put(dest, f"{D}/Plugins/libfmod.so.13", code.take(4 * MiB), 0o755)
    put(dest, f"{D}/Managed/Assembly-CSharp.dll", code.take(10 * MiB))
    put(dest, f"{D}/Managed/UnityEngine.CoreModule.dll", code.take(8 * MiB))
    put(dest, f"{D}/Managed/mscorlib.dll", code.take(6 * MiB))
    for i in range(34):
        put(dest, f"{D}/Managed/System.Module{i:02d}.dll", code.take(1 * MiB))
    for i in range(12):
        put(dest, f"{D}/Levels/level{i + 1:02d}.dat", text.take(8 * MiB))
    # Media already compressed.
    put(dest, f"{D}/data.pak", rng.randbytes(96 * MiB))
    put(dest, f"{D}/sharedassets0.assets.resS", rng.randbytes(40 * MiB))
    for i in range(8):
        put(dest, f"{D}/StreamingAssets/Audio/music_{i + 1:02d}.ogg", rng.randbytes(8 * MiB))
    for i in range(40):
        put(dest, f"{D}/StreamingAssets/Textures/tex_{i:03d}.png", rng.randbytes(1 * MiB))
    # Many small files of 1 to 50 KiB in nested folders: a web UI.
    dirs = [f"{D}/StreamingAssets/WebUI/{a}/{b}"
            for a in ("app", "assets", "locales", "shaders", "vendor", "data")
            for b in ("core", "ui", "net", "fx", "common", "extra/deep/er")]
    total = n = 0
    while total < 120 * MiB:
        size = rng.randint(1 * KiB, 50 * KiB)
        kind = rng.random()
        d = rng.choice(dirs)
        if kind < 0.5:
            ext, data = rng.choice([".js", ".json", ".html", ".css", ".shader", ".txt"]), text.take(size)
        elif kind < 0.75:
            ext, data = ".bytes", code.take(size)
        else:
            ext, data = rng.choice([".png", ".webp", ".ogg"]), rng.randbytes(size)
        put(dest, f"{d}/f{n:05d}{ext}", data)
        total += size
        n += 1
    # A launcher, a config, links and an empty folder.
    put(dest, "run_game.sh", b'#!/bin/sh\ncd "$(dirname "$0")"\n'
        b'export LD_LIBRARY_PATH="$PWD/MyGame_Data/Plugins:$LD_LIBRARY_PATH"\n'
        b'exec ./MyGame.x86_64 "$@"\n', 0o755)
    put(dest, f"{D}/boot.config", text.take(2 * KiB))
    os.symlink("libsteam_api.so.1", os.path.join(dest, D, "Plugins/libsteam_api.so"))
    os.symlink("libfmod.so.13", os.path.join(dest, D, "Plugins/libfmod.so"))
    os.makedirs(os.path.join(dest, D, "Logs"))
    for dp, dn, fn in os.walk(dest):
        for x in dn + fn:
            os.utime(os.path.join(dp, x), (MTIME, MTIME), follow_symlinks=False)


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
    {"build": build, "tiny": tiny, "million": million, "elf": elf}[kind](dest)

#!/usr/bin/env python3
"""Writes the demo game's content files: made-up level maps, a soundtrack and a stand-in runtime.

The files are committed; run this again only to change them. The output is the same every time.
"""
import random
from pathlib import Path

HERE = Path(__file__).resolve().parent
TILES = " .,:;~^#%&@"


def level(name, seed, rows):
    rng = random.Random(seed)
    lines = [f"# {name}: {rows} rows of tiles"]
    for row in range(rows):
        lines.append("".join(rng.choice(TILES) for _ in range(96)))
    return ("\n".join(lines) + "\n").encode()


def level_update(name, base_seed, base_rows, seed):
    """The base level with a stretch of rows redrawn and rows added in the middle, as an update
    of a level would change it; the rest stays byte for byte, so a delta ships little."""
    old = level(name, base_seed, base_rows).split(b"\n")[1:-1]
    rng = random.Random(seed)
    fresh = ["".join(rng.choice(TILES) for _ in range(96)).encode() for _ in range(40)]
    rows = old[:120] + fresh[:20] + old[140:300] + fresh[20:] + old[300:]
    header = f"# {name} 1.0.1: {len(rows)} rows of tiles".encode()
    return b"\n".join([header] + rows) + b"\n"


def soundtrack(seed, size):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def main():
    files = {
        "bundles/core.txt": level("core", 1, 520),
        "bundles/forest.txt": level("forest", 2, 760),
        "bundles/caves.txt": level("caves", 3, 640),
        "bundles/music.bin": soundtrack(4, 56 * 1024),
        "bundles/core-1.0.1.txt": level_update("core", 1, 520, 5),
        "runtime/Lanternfall.apk": b"Lanternfall runtime stand-in\n" + soundtrack(6, 16 * 1024),
    }
    for relative, content in files.items():
        path = HERE / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)


if __name__ == "__main__":
    main()

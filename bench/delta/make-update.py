#!/usr/bin/env python3
"""Makes a base and an updated file of real data for the delta benchmarks.

The base is the first SIZE bytes of SOURCE (a name-sorted tar of system files); the update changes
about a tenth of it in stretches scattered over the whole file, a third each replaced by other
bytes of SOURCE (taken past the base, so never repeated), inserted from there, or deleted, so that
everything after an insertion or a deletion shifts.

usage: make-update.py SOURCE SIZE BASE NEW
"""
import random
import sys


def main():
    source, size, base_path, new_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    with open(source, "rb") as f:
        base = f.read(size)
        spare = f.read(size // 8)
    if len(base) < size or len(spare) < size // 8:
        sys.exit("source too short: it needs %d bytes" % (size + size // 8))
    rng = random.Random(25)
    budget = size // 10
    edits = []
    while budget > 0:
        length = min(budget, rng.randint(1 << 10, 1 << 18))
        edits.append((rng.randrange(size - length), rng.choice("rid"), length))
        budget -= length
    edits.sort()
    out, at, taken = [], 0, 0
    for position, kind, length in edits:
        if position < at:
            continue
        out.append(base[at:position])
        fresh = spare[taken:taken + length]
        taken += length
        if kind == "r":
            out.append(fresh)
            at = position + length
        elif kind == "i":
            out.append(fresh)
            at = position
        else:
            at = position + length
    out.append(base[at:])
    with open(base_path, "wb") as f:
        f.write(base)
    with open(new_path, "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main()

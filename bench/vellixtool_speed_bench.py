"""The commands of vellixtool against each other on one card file of 32767
cards of 8 fields, measured in one run, as ratios:

    check / cat                       the load against reading the bytes alone
    find / check                      the search against the bare load
    sort --by 2 fields / import --replace of the CSV export
                                      both read and save the whole file
    export -f text / export -f csv    drawing cards against listing them
    set of one card / check           a change of one field against the bare load
    delete --where of half / import --replace
    reshape adding a field / import --replace
                                      all three read and save the whole file

Every other export and import is shown too; given a second vellixtool (an
older build), each figure is also set against that build's. Each figure is
the best of several runs of the whole process, files in memory (/dev/shm)
where it exists.

Usage: python3 bench/vellixtool_speed_bench.py VELLIXTOOL [OLDER_VELLIXTOOL]"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from card_bytes import CardBytes  # noqa: E402

CARDS = 32767
RUNS = 7
WORDS = [b"Mara", b"Quill", b"Tomas", b"Brede", b"Ilse", b"Varga", b"Oster", b"Kamp, Nord",
         b"\x8eland", b"Gr\x81n"]


def real(value):
    # The nearest 6-byte real of a double whose 53-bit mantissa is cut to 40.
    if value == 0:
        return bytes(6)
    mantissa, exponent = __import__("math").frexp(abs(value))  # [0.5, 1)
    fraction = round((mantissa * 2 - 1) * 2**39)
    if fraction == 2**39:
        fraction, exponent = 0, exponent + 1
    out = [exponent - 1 + 129] + [(fraction >> (8 * i)) & 0xFF for i in range(5)]
    if value < 0:
        out[5] |= 0x80
    return bytes(out)


def card_file():
    size = 31 + 21 + 41 + 4 + 4 + 6 + 6 + 2
    out = (CardBytes().signature().window(2, 2, 79, 24, size)
           .string(2, 2, b"Name: ", 30)
           .string(2, 3, b"Town: ", 20)
           .string(2, 4, b"Note: ", 40)
           .integer(2, 2, 5, b"Born: ", 4, 1800, 2100)
           .integer(3, 2, 6, b"Code: ", 5, 0, 99999)
           .real(2, 7, b"Balance: ", 12, 2)
           .real(2, 8, b"Weight: ", 10, -1)
           .slider(2, 9, b"Rating: ", 0, 10, 1)
           .end_fields().cards(CARDS, size))
    rng = random.Random(17)
    for _ in range(CARDS):
        out.string_value(b" ".join(rng.choice(WORDS) for _ in range(3))[:30], 31)
        out.string_value(rng.choice(WORDS), 21)
        out.string_value(b" ".join(rng.choice(WORDS) for _ in range(6))[:40], 41)
        out.i32(rng.randint(1800, 2100))
        out.i32(rng.randint(0, 99999))
        out.raw(real(round(rng.uniform(-10000, 10000), 2)))
        out.raw(real(rng.uniform(0, 500)))
        out.i16(rng.randint(0, 10))
    return out.bytes()


def best(command, before=None, output=os.devnull):
    times = []
    for _ in range(RUNS):
        if before:
            before()
        with open(output, "wb") as out:
            start = time.perf_counter()
            subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, check=True)
            times.append(time.perf_counter() - start)
    return min(times)


def measure(tool, tmp, cards):
    """The time of every command of `tool` on the same cards, in seconds."""
    work = os.path.join(tmp, "work.crd")
    fresh = lambda: shutil.copyfile(cards, work)
    figures = {"check": best([tool, "check", cards]), "cat": best(["cat", cards])}
    # A text in about one card of twenty: the search dominates, not the
    # writing of what it finds.
    figures["find"] = best([tool, "find", cards, "varga quill mara"])
    figures["find --field"] = best([tool, "find", cards, "quill", "--field", "Town"])
    exported = {}
    for fmt in ["csv", "tsv", "json", "jsonl", "rec", "text"]:
        exported[fmt] = os.path.join(tmp, "cards." + fmt)
        figures["export " + fmt] = best([tool, "export", cards, "-f", fmt], output=exported[fmt])
    for fmt in ["csv", "tsv", "json", "jsonl"]:
        figures["import --replace " + fmt] = best(
            [tool, "import", "--replace", work, exported[fmt]], before=fresh)
    figures["sort --by 2"] = best([tool, "sort", work, "--by", "Town", "--by", "Born"],
                                  before=fresh)
    return figures


def measure_changes(tool, tmp, cards):
    """The commands that change cards in place, of a build that has them."""
    work = os.path.join(tmp, "work.crd")
    fresh = lambda: shutil.copyfile(cards, work)
    figures = {"set one card": best([tool, "set", work, "--where", "#16384", "Code=7"],
                                    before=fresh)}
    # Born is even over 1800 to 2100: about half of the cards.
    figures["delete --where half"] = best([tool, "delete", work, "--where", "Born<1950"],
                                          before=fresh)
    layout = json.loads(subprocess.run([tool, "layout", cards], capture_output=True,
                                       check=True).stdout)
    layout["fields"].append({"kind": "string", "x": 2, "y": 10, "title": "Phone: ",
                             "length": 16})
    new_layout = os.path.join(tmp, "new.json")
    with open(new_layout, "w") as f:
        json.dump(layout, f)
    figures["reshape +1 field"] = best([tool, "reshape", work, "--layout", new_layout],
                                       before=fresh)
    return figures


def main():
    tool = sys.argv[1]
    older = sys.argv[2] if len(sys.argv) > 2 else None
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=memory) as tmp:
        cards = os.path.join(tmp, "cards.crd")
        with open(cards, "wb") as f:
            f.write(card_file())
        print(f"{CARDS} cards of 8 fields, {os.path.getsize(cards)} bytes; best of {RUNS}")
        now = measure(tool, tmp, cards)
        before = measure(older, tmp, cards) if older else None
        changes = measure_changes(tool, tmp, cards)
        for name, seconds in now.items():
            line = f"{name:24} {seconds * 1000:8.1f} ms"
            if before:
                line += f"   older {before[name] * 1000:8.1f} ms   now / older {seconds / before[name]:.2f}"
            print(line)
        print(f"check / cat:                         {now['check'] / now['cat']:.2f}  (at most 4)")
        print(f"find / check:                        {now['find'] / now['check']:.2f}  (at most 1.5)")
        print(f"sort --by 2 / import --replace csv:  "
              f"{now['sort --by 2'] / now['import --replace csv']:.2f}  (at most 1)")
        print(f"export text / export csv:            "
              f"{now['export text'] / now['export csv']:.2f}  (at most 3)")
        for name, seconds in changes.items():
            print(f"{name:24} {seconds * 1000:8.1f} ms")
        replace = now["import --replace csv"]
        print(f"set one card / check:                "
              f"{changes['set one card'] / now['check']:.2f}  (at most 2)")
        print(f"delete half / import --replace csv:  "
              f"{changes['delete --where half'] / replace:.2f}  (at most 2)")
        print(f"reshape / import --replace csv:      "
              f"{changes['reshape +1 field'] / replace:.2f}  (at most 2)")


if __name__ == "__main__":
    main()

"""Export of 32767 cards (string, integer, real and slider fields) in every
format, against rec2csv converting the same cards and against plain buffered
I/O of the same bytes. Each figure is the best of several runs of the whole
process, output to a file.

Usage: python3 bench/vellixtool_bench.py VELLIXTOOL PLAIN_IO_BASELINE"""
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
RUNS = 5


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
    size = 31 + 21 + 4 + 6 + 2
    out = (CardBytes().signature().window(2, 2, 79, 24, size)
           .string(2, 2, b"Name: ", 30)
           .string(2, 3, b"Town: ", 20)
           .integer(2, 2, 4, b"Born: ", 4, 1800, 2100)
           .real(2, 5, b"Balance: ", 12, 2)
           .slider(2, 6, b"Rating: ", 0, 10, 1)
           .end_fields().cards(CARDS, size))
    rng = random.Random(17)
    words = [b"Mara", b"Quill", b"Tomas", b"Brede", b"Ilse", b"Varga", b"Oster", b"Kamp, Nord"]
    for i in range(CARDS):
        name = b" ".join(rng.choice(words) for _ in range(3))[:30]
        town = rng.choice(words)
        out.string_value(name, 31).string_value(town, 21)
        out.i32(rng.randint(1800, 2100))
        out.raw(real(round(rng.uniform(-10000, 10000), 2)))
        out.i16(rng.randint(0, 10))
    return out.bytes()


def best(command, stdout_path):
    times = []
    for _ in range(RUNS):
        with open(stdout_path, "wb") as out:
            start = time.perf_counter()
            subprocess.run(command, stdout=out, check=True)
            times.append(time.perf_counter() - start)
    return min(times)


def main():
    tool, baseline = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        cards = os.path.join(tmp, "cards.crd")
        with open(cards, "wb") as f:
            f.write(card_file())
        sink = os.path.join(tmp, "out")
        print(f"{CARDS} cards, {os.path.getsize(cards)} bytes of card file; best of {RUNS}")
        figures = {}
        for fmt in ["csv", "tsv", "json", "jsonl", "rec", "text"]:
            figures[fmt] = best([tool, "export", cards, "--format", fmt], sink)
            size = os.path.getsize(sink)
            kept = os.path.join(tmp, "out." + fmt)
            shutil.copy(sink, kept)
            print(f"export {fmt:5}  {figures[fmt] * 1000:8.1f} ms  {size:9} bytes")
        plain = best([baseline, cards, os.path.join(tmp, "out.csv")], sink)
        print(f"plain buffered I/O of the csv bytes  {plain * 1000:8.1f} ms")
        print(f"csv export / plain I/O: {figures['csv'] / plain:.2f}")
        if shutil.which("rec2csv"):
            rec2csv = best(["rec2csv", os.path.join(tmp, "out.rec")], sink)
            print(f"rec2csv on the same cards            {rec2csv * 1000:8.1f} ms")
            print(f"rec2csv / csv export: {rec2csv / figures['csv']:.1f}")
        else:
            print("rec2csv missing: install recutils")


if __name__ == "__main__":
    main()

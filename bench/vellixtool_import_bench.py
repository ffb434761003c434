"""Import of 32767 cards (string, integer, real and slider fields) from CSV
(UTF-8, and the same cards in cp1252 read with --encoding, as spreadsheets
write them) and from JSON into an empty card file, against csv2rec
converting the same CSV. Each figure is the best of several runs of the whole process. The
files are kept in memory (/dev/shm) where it exists, so that the figures are
the programs' work and not the disk's: the import's safe save flushes the
card file to the disk, which csv2rec, writing to a pipe, never does; the
time of that flush on the disk is shown apart.

Usage: python3 bench/vellixtool_import_bench.py VELLIXTOOL"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

CARDS = 32767
RUNS = 9
LAYOUT = {
    "window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24},
    "fields": [
        {"kind": "string", "x": 2, "y": 2, "title": "Name: ", "length": 30},
        {"kind": "string", "x": 2, "y": 3, "title": "Town: ", "length": 20},
        {"kind": "integer", "x": 2, "y": 4, "title": "Born: ", "length": 4, "min": 1800,
         "max": 2100},
        {"kind": "real", "x": 2, "y": 5, "title": "Balance: ", "length": 12, "decimals": 2},
        {"kind": "slider", "x": 2, "y": 6, "title": "Rating: ", "min": 0, "max": 10, "delta": 1},
    ],
}


def csv_text():
    rng = random.Random(17)
    words = ["Mara", "Quill", "Tomas", "Brède", "Ilse", "Varga", "Öster", "Kamp, Nord"]
    rows = ["Name,Town,Born,Balance,Rating"]
    for _ in range(CARDS):
        name = " ".join(rng.choice(words) for _ in range(3))[:30]
        town = rng.choice(words)
        quote = lambda s: '"' + s + '"' if "," in s else s
        rows.append(f"{quote(name)},{quote(town)},{rng.randint(1800, 2100)},"
                    f"{round(rng.uniform(-10000, 10000), 2)},{rng.randint(0, 10)}")
    return "\r\n".join(rows) + "\r\n"


def best(command, before=None):
    times = []
    for _ in range(RUNS):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    tool = sys.argv[1]
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    with tempfile.TemporaryDirectory(dir=memory) as tmp:
        layout = os.path.join(tmp, "layout.json")
        with open(layout, "w") as f:
            json.dump(LAYOUT, f)
        empty = os.path.join(tmp, "empty.crd")
        subprocess.run([tool, "new", empty, "--layout", layout], check=True)
        cards = os.path.join(tmp, "cards.crd")
        fresh = lambda: shutil.copy(empty, cards)
        source = os.path.join(tmp, "cards.csv")
        with open(source, "w") as f:
            f.write(csv_text())
        fresh()
        subprocess.run([tool, "import", cards, source], check=True, stderr=subprocess.DEVNULL)
        source_cp1252 = os.path.join(tmp, "cards-cp1252.csv")
        with open(source_cp1252, "w", encoding="cp1252") as f:
            f.write(csv_text())
        source_json = os.path.join(tmp, "cards.json")
        with open(source_json, "wb") as f:
            subprocess.run([tool, "export", cards, "--format", "json"], stdout=f, check=True)
        print(f"{CARDS} cards; csv {os.path.getsize(source)} bytes, json "
              f"{os.path.getsize(source_json)} bytes; best of {RUNS}")
        csv_time = best([tool, "import", cards, source], fresh)
        print(f"import csv   {csv_time * 1000:8.1f} ms")
        cp1252_time = best([tool, "import", cards, source_cp1252, "--encoding", "cp1252"], fresh)
        print(f"import csv --encoding cp1252  {cp1252_time * 1000:8.1f} ms")
        json_time = best([tool, "import", cards, source_json], fresh)
        print(f"import json  {json_time * 1000:8.1f} ms")
        with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(tool))) as disk:
            on_disk = os.path.join(disk, "cards.crd")
            disk_time = best([tool, "import", on_disk, source],
                             lambda: shutil.copy(empty, on_disk))
            print(f"import csv to a card file on the disk  {disk_time * 1000:8.1f} ms")
        if shutil.which("csv2rec"):
            csv2rec = best(["csv2rec", source])
            print(f"csv2rec on the same csv  {csv2rec * 1000:8.1f} ms")
            print(f"csv2rec / csv import: {csv2rec / csv_time:.1f} "
                  f"(to the disk: {csv2rec / disk_time:.1f}); "
                  f"csv2rec / csv import --encoding cp1252: {csv2rec / cp1252_time:.1f}")
        else:
            print("csv2rec missing: install recutils")


if __name__ == "__main__":
    main()

"""vellixtool's exports read back by the tools they are for: Python's csv and
json modules, and the recutils programs. The card file is built here byte by
byte; every reader must give the same values."""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

from card_bytes import CardBytes

TOOL = os.environ["VELLIX_VELLIXTOOL"]


def card_file(cards):
    size = 21 + 4 + 4 + 6 + 2
    out = (CardBytes().signature().window(1, 1, 60, 10, size)
           .string(2, 2, b"Name: ", 20)
           .integer(2, 2, 3, b"Age:", 3, 0, 150)
           .integer(3, 2, 4, b"Code", 5, 0, 99999)
           .real(2, 5, b"Price", 12, 2)
           .slider(2, 6, b"Level", 0, 10, 1)
           .end_fields().cards(len(cards), size))
    for name, age, code, price, level in cards:
        out.string_value(name, 21).i32(age).i32(code).raw(price).i16(level)
    return out.bytes()


# Name bytes (CP437) with their text, age, code, the real's bytes with its
# value, level.
CARDS = [
    (b"Alice", "Alice", 30, 42, bytes([0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48]), "3.14", 5),
    (b'Lee, "Jo"', 'Lee, "Jo"', 151, 7, bytes([0x87, 0, 0, 0, 0, 0xA1]), "-80.5", 0),
    (b"  two blanks ", "  two blanks ", -5, 99999, bytes(6), "0", 10),
    (b"", "", 0, 0, bytes([0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C]), "0.1", 1),
    (b"Zo\x89 \xC9\xCD\xBB a\\b;c", "Zoë ╔═╗ a\\b;c", 2147483647, -2147483648,
     bytes([0xFF, 0xB5, 0x50, 0x99, 0x76, 0x16]), "1" + "0" * 38, -1),
    (b"Stra\xE1e", "Straße", 77, 12345, bytes([0x9E, 0xEB, 0xAE, 0xC5, 0xE0, 0xFF]),
     "-1073230187.7295", 3),
]
NAMES = ["Name", "Age", "Code", "Price", "Level"]
EXPECTED = [[c[1], str(c[2]), str(c[3]), c[5], str(c[6])] for c in CARDS]


def run(*args):
    return subprocess.run([TOOL, *args], check=True, capture_output=True).stdout.decode("utf-8")


def main():
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}:\n  got    {got!r}\n  wanted {wanted!r}")

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cards.crd")
        with open(path, "wb") as f:
            f.write(card_file([(c[0], c[2], c[3], c[4], c[6]) for c in CARDS]))

        rows = list(csv.reader(io.StringIO(run("export", path), newline="")))
        expect("csv header", rows[0], NAMES)
        expect("csv rows", rows[1:], EXPECTED)

        rows = list(csv.reader(io.StringIO(run("export", path, "-f", "tsv")), delimiter="\t"))
        unescaped = [[v.replace("\\\\", "\\") for v in row] for row in rows]
        expect("tsv", unescaped, [NAMES] + EXPECTED)

        document = json.loads(run("export", path, "-f", "json"))
        expect("json layout kinds", [f["kind"] for f in document["layout"]["fields"]],
               ["string", "integer", "padded", "real", "slider"])
        as_text = [[v if isinstance(v, str) else None for v in card.values()]
                   for card in document["cards"]]
        expect("json names", [list(card) for card in document["cards"]], [NAMES] * len(CARDS))
        expect("json strings", [row[0] for row in as_text], [row[0] for row in EXPECTED])
        expect("json integers", [[card[n] for n in ("Age", "Code", "Level")]
                                 for card in document["cards"]],
               [[int(row[1]), int(row[2]), int(row[4])] for row in EXPECTED])
        expect("json reals", [float(card["Price"]) for card in document["cards"]],
               [float(row[3]) for row in EXPECTED])

        lines = [json.loads(line) for line in run("export", path, "-f", "jsonl").splitlines()]
        expect("jsonl equals json cards", lines, document["cards"])

        if shutil.which("rec2csv") is None:
            print("recutils missing: rec read-back skipped")
        else:
            rec = os.path.join(tmp, "cards.rec")
            with open(rec, "w", encoding="utf-8") as f:
                f.write(run("export", path, "-f", "rec"))
            subprocess.run(["recfix", rec], check=True)
            out = subprocess.run(["rec2csv", rec], check=True, capture_output=True).stdout
            rows = list(csv.reader(io.StringIO(out.decode("utf-8"))))
            expect("rec2csv", rows, [NAMES] + EXPECTED)
            out = subprocess.run(["recsel", "-e", "Age > 70", "-P", "Name", rec], check=True,
                                 capture_output=True).stdout.decode("utf-8")
            expect("recsel by number", [line for line in out.splitlines() if line], ['Lee, "Jo"', "Zoë ╔═╗ a\\b;c", "Straße"])

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

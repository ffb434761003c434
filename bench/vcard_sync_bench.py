"""vellixtool sync of 32767 cards against their folder of vCards, as ratios
to `export -f vdir` of the same cards (one file a card): a sync in which
nothing changed (the promise: within 3 times the export), and one in which
one card changed, with the files it wrote (the promise: one). Each figure is
the best of several runs of the whole process; the files are kept in memory
(/dev/shm) where it exists, so that the figures are the programs' work and
not the disk's flushes.

Usage: python3 bench/vcard_sync_bench.py VELLIXTOOL"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CARDS = 32767
RUNS = 5
LAYOUT = {"window": {"x1": 1, "y1": 1, "x2": 80, "y2": 25}, "fields": [
    {"kind": "string", "x": 2, "y": 2, "title": "Name: ", "length": 30},
    {"kind": "string", "x": 2, "y": 3, "title": "Phone: ", "length": 20},
    {"kind": "string", "x": 2, "y": 4, "title": "E-mail: ", "length": 30},
    {"kind": "string", "x": 2, "y": 5, "title": "Town: ", "length": 20},
    {"kind": "string", "x": 2, "y": 6, "title": "UID: ", "length": 45}]}


def timed(command, before=None):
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
        at = lambda name: os.path.join(tmp, name)
        with open(at("layout.json"), "w") as f:
            json.dump(LAYOUT, f)
        subprocess.run([tool, "new", at("c.crd"), "--layout", at("layout.json")], check=True)
        with open(at("cards.jsonl"), "w") as f:
            for i in range(CARDS):
                f.write(json.dumps({"Name": "Person %05d Lee" % i, "Phone": "+44 %07d" % i,
                                    "E-mail": "p%d@example.org" % i, "Town": "Town %d" % (i % 97),
                                    "UID": "urn:uuid:00000000-0000-4000-8000-%012d" % i}) + "\n")
        subprocess.run([tool, "import", at("c.crd"), at("cards.jsonl")], check=True,
                       stderr=subprocess.DEVNULL)
        fresh = lambda: shutil.rmtree(at("out"), ignore_errors=True)
        export = timed([tool, "export", at("c.crd"), "-f", "vdir", at("out")], fresh)
        subprocess.run([tool, "sync", at("c.crd"), at("d")], check=True, stderr=subprocess.DEVNULL)
        unchanged = timed([tool, "sync", at("c.crd"), at("d")])
        # One card changed in its vCard file each time.
        name = "urn%3Auuid%3A00000000-0000-4000-8000-000000000007.vcf"
        counter = [0]

        def change():
            counter[0] += 1
            with open(at(os.path.join("d", name)), "rb") as f:
                text = f.read().decode()
            lines = [("TEL:%d" % counter[0]) if l.startswith("TEL:") else l
                     for l in text.split("\r\n")]
            with open(at(os.path.join("d", name)), "wb") as f:
                f.write("\r\n".join(lines).encode())
        one = timed([tool, "sync", at("c.crd"), at("d")], change)
        # The vCard files a sync wrote: those whose time changed.
        change()
        before = {n: os.stat(at(os.path.join("d", n))).st_mtime_ns for n in os.listdir(at("d"))}
        result = subprocess.run([tool, "sync", at("c.crd"), at("d")], check=True,
                                capture_output=True)
        written = [n for n in os.listdir(at("d")) if n.endswith(".vcf") and
                   os.stat(at(os.path.join("d", n))).st_mtime_ns != before.get(n)]
        print("export -f vdir of %d cards: %.3f s" % (CARDS, export))
        print("sync, nothing changed:      %.3f s  (%.2f x the export; the promise: 3 x)"
              % (unchanged, unchanged / export))
        print("sync, one vCard changed:    %.3f s  (%.2f x the export); vCard files written: %d "
              "(the change goes to the card file); %s"
              % (one, one / export, len(written), result.stderr.decode().strip()))
        # And one card changed in the card file: one vCard file written.
        subprocess.run([tool, "export", at("c.crd"), "-f", "jsonl", "-o", at("now.jsonl")], check=True)
        with open(at("now.jsonl")) as f:
            cards = [json.loads(l) for l in f]
        cards[3]["Town"] = "Elsewhere"
        with open(at("now.jsonl"), "w") as f:
            f.write("".join(json.dumps(c) + "\n" for c in cards))
        subprocess.run([tool, "import", at("c.crd"), at("now.jsonl"), "--replace"], check=True,
                       stderr=subprocess.DEVNULL)
        before = {n: os.stat(at(os.path.join("d", n))).st_mtime_ns for n in os.listdir(at("d"))}
        time.sleep(0.01)
        result = subprocess.run([tool, "sync", at("c.crd"), at("d")], check=True,
                                capture_output=True)
        written = [n for n in os.listdir(at("d")) if n.endswith(".vcf") and
                   os.stat(at(os.path.join("d", n))).st_mtime_ns != before.get(n)]
        print("sync, one card changed:     vCard files written: %d (the promise: 1); %s"
              % (len(written), result.stderr.decode().strip()))


if __name__ == "__main__":
    main()

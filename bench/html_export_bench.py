"""The html view of 32767 cards against the CSV export of the same cards, in
one run: the best of several runs of each whole process, output to a file,
the ratio printed (it is to stay under 20). With a headless browser on the
machine (chromium-headless-shell or chromium), the page is then opened in it
and the cards drawn in the parsed page counted.

Usage: python3 bench/html_export_bench.py VELLIXTOOL"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vellixtool_bench  # noqa: E402  (the same cards as the other exports)

RUNS = 7


def best(command):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        cards = os.path.join(tmp, "cards.crd")
        with open(cards, "wb") as f:
            f.write(vellixtool_bench.card_file())
        csv_path = os.path.join(tmp, "cards.csv")
        html_path = os.path.join(tmp, "cards.html")
        csv = best([tool, "export", cards, "-o", csv_path])
        html = best([tool, "export", cards, "-o", html_path])
        print(f"{vellixtool_bench.CARDS} cards; best of {RUNS}")
        print(f"export csv   {csv * 1000:8.1f} ms  {os.path.getsize(csv_path):10} bytes")
        print(f"export html  {html * 1000:8.1f} ms  {os.path.getsize(html_path):10} bytes")
        print(f"html / csv: {html / csv:.1f}")

        browser = shutil.which("chromium-headless-shell") or shutil.which("chromium")
        if browser is None:
            print("no headless browser: the page was not opened")
            return
        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + os.path.join(tmp, "profile"),
                   "--dump-dom", "file://" + html_path]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        start = time.perf_counter()
        dom = subprocess.run(command, check=True, capture_output=True).stdout
        opened = time.perf_counter() - start
        drawn = dom.count(b'<section class="card">')
        print(f"opened in the browser in {opened:.1f} s: {drawn} cards drawn")


if __name__ == "__main__":
    main()

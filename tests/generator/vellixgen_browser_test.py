"""A card file that vellixgen makes opens in vellix: the browser, in an 80x25
tmux pane, shows "You have 0 Cards" on row 1 and the fields at their rows
and columns, and Esc with n leaves it with exit code 0 and the file as it
was.

Usage: vellixgen_browser_test.py PATH-OF-VELLIXGEN PATH-OF-VELLIX
Exits with 77 (skipped) when tmux is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIXGEN, VELLIX = sys.argv[1], sys.argv[2]


def main():
    tmux_terminal.require_tmux()
    work = tempfile.mkdtemp(prefix="vellixgen-browser-")
    try:
        # Two entries, one of them the (0, 0) field that ends every dialogue.
        path = os.path.join(work, "new.cards")
        answers = "\n".join([path, "2", "2", "79", "24", "3", "3", "Name: ", "20",
                             "0", "0", "Note", "5"]) + "\n"
        made = subprocess.run([VELLIXGEN], input=answers.encode(), capture_output=True,
                              timeout=20)
        assert made.returncode == 0, f"vellixgen: exit code {made.returncode}"
        written = open(path, "rb").read()

        with TmuxTerminal([VELLIX, path]) as term:
            def row(number):
                rows = term.text_rows()
                return rows[number - 1] if len(rows) >= number else ""

            term.wait_until(lambda: "You have 0 Cards" in row(1), '"You have 0 Cards" on row 1')
            term.wait_for_text("Name:")
            # The form's window (2, 2)-(79, 24) is blank on the pattern; Name: at
            # (3, 3) of it stands at column 4 of row 4, its 20 blanks after it;
            # the (0, 0) field lies outside the window and follows where the
            # cursor stood, right after Name's value, at column 30.
            expected = "\u2591  Name: " + " " * 20 + "Note" + " " * 5 + " " * 41 + "\u2591"
            assert row(4) == expected, f"row 4 is {row(4)!r}, not {expected!r}"
            assert row(3) == "\u2591" + " " * 78 + "\u2591", f"row 3 is {row(3)!r}"
            term.send("Escape")
            term.wait_until(lambda: "Update card file (Y/N)?" in row(25), "the question on row 25")
            term.send("n")
            status = term.exit_code()
            assert status == 0, f"vellix: exit status {status}"
        assert open(path, "rb").read() == written, "the file changed"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("vellix opened the new file")
    return 0


if __name__ == "__main__":
    sys.exit(main())

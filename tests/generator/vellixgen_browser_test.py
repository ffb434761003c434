"""A card file that vellixgen makes opens in vellix: the browser, in an 80x25
tmux pane, shows "You have 0 Cards" on row 1 and the fields at their rows
and columns, and Esc with n leaves it with
exit code 0 and the file as it was. Every wait is a bounded poll.

Usage: vellixgen_browser_test.py PATH-OF-VELLIXGEN PATH-OF-VELLIX
Exits with 77 (skipped) when tmux is missing.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

VELLIXGEN, VELLIX = sys.argv[1], sys.argv[2]
WAIT_SECONDS = 15


def wait_until(predicate, what, screen):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}; the screen:\n{screen()}")


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return 77
    work = tempfile.mkdtemp(prefix="vellixgen-browser-")
    socket = os.path.join(work, "tmux.sock")
    env = {**os.environ, "LC_ALL": "C.UTF-8"}

    def tmux(*args, check=True):
        return subprocess.run(["tmux", "-S", socket, *args], env=env, check=check,
                              capture_output=True, text=True).stdout

    try:
        # Two entries, one of them the (0, 0) field that ends every dialogue.
        path = os.path.join(work, "new.cards")
        answers = "\n".join([path, "2", "2", "79", "24", "3", "3", "Name: ", "20",
                             "0", "0", "Note", "5"]) + "\n"
        made = subprocess.run([VELLIXGEN], input=answers.encode(), capture_output=True,
                              timeout=20)
        assert made.returncode == 0, f"vellixgen: exit code {made.returncode}"
        written = open(path, "rb").read()

        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\n"
                    "set -g default-terminal screen\nset -g escape-time 0\n")
        # The shell around the browser records its exit status: tmux itself
        # may not notice a child's end when its signal mask came from a test
        # runner.
        rc = os.path.join(work, "rc")
        command = (f"env TERM=screen LC_ALL=C.UTF-8 {shlex.quote(VELLIX)} {shlex.quote(path)};"
                   f" echo $? > {shlex.quote(rc)}.tmp; mv {shlex.quote(rc)}.tmp {shlex.quote(rc)}")
        tmux("-f", conf, "new-session", "-d", "-s", "t", "-x", "80", "-y", "25", command)

        def screen():
            return tmux("capture-pane", "-p", "-t", "t", check=False)

        def row(number):
            rows = screen().split("\n")
            return rows[number - 1] if len(rows) >= number else ""

        wait_until(lambda: "You have 0 Cards" in row(1), '"You have 0 Cards" on row 1', screen)
        wait_until(lambda: "Name:" in screen(), "the field shown", screen)
        # The form's window (2, 2)-(79, 24) is blank on the pattern; Name: at
        # (3, 3) of it stands at column 4 of row 4, its 20 blanks after it;
        # the (0, 0) field lies outside the window and follows where the
        # cursor stood, right after Name's value, at column 30.
        expected = "\u2591  Name: " + " " * 20 + "Note" + " " * 5 + " " * 41 + "\u2591"
        assert row(4) == expected, f"row 4 is {row(4)!r}, not {expected!r}"
        assert row(3) == "\u2591" + " " * 78 + "\u2591", f"row 3 is {row(3)!r}"
        tmux("send-keys", "-t", "t", "Escape")
        wait_until(lambda: "Update card file (Y/N)?" in row(25), "the question on row 25", screen)
        tmux("send-keys", "-t", "t", "n")

        def exit_status():
            if not os.path.exists(rc):
                return None
            with open(rc) as f:
                return f.read().strip()

        status = wait_until(exit_status, "vellix to end", screen)
        assert status == "0", f"vellix: exit status {status}"
        assert open(path, "rb").read() == written, "the file changed"
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(work, ignore_errors=True)
    print("vellix opened the new file")
    return 0


if __name__ == "__main__":
    sys.exit(main())

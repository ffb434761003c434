"""Another process holds a lock on the card file: any user who may read a
file may hold a shared lock on it. The browser says whom it waits for,
waits no longer than its limit (made short here by VELLIX_TEST_SAVE_WAIT_MS)
and ends a wait at once at Ctrl-C or SIGTERM, the edited cards kept in the
-unsaved- file; vellixtool names the holder, and says that the file is open
in vellix only when a browser holds it."""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import textwrap
import time
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal, Unprivileged

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
TOOL = os.environ.get("VELLIX_VELLIXTOOL", "vellixtool")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")

OPEN_RANGE = 0x7FFFFF00
DATA_RANGE = 0x7FFFFF01

# Holds a shared open-file-description lock on bytes of a file (from START,
# LENGTH of them, 0 for all to its end) until its standard input closes.
HOLDER = textwrap.dedent("""\
    import fcntl, os, struct, sys
    fd = os.open(sys.argv[1], os.O_RDONLY)
    start, length = int(sys.argv[2]), int(sys.argv[3])
    lock = struct.pack("hhqqi", fcntl.F_RDLCK, os.SEEK_SET, start, length, 0)
    fcntl.fcntl(fd, 37, lock)  # F_OFD_SETLK
    print("held", flush=True)
    sys.stdin.read()
""")

# The first card's Name becomes "Zed", accepted with F2.
EDIT = ["Enter", "Zed", "F2"]
UNSAVED = re.compile(r"contacts-unsaved-\d{8}-\d{6}\.crd")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def user_name():
    import pwd
    return pwd.getpwuid(os.geteuid()).pw_name


class Held(unittest.TestCase):
    def setUp(self):
        self.dir = tmux_terminal.reachable_temp_dir("vellix-lock-wait-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.card_file = os.path.join(self.dir, "contacts.crd")
        shutil.copyfile(SAMPLE, self.card_file)
        os.chmod(self.card_file, 0o644)

    def hold(self, at, length=1, prefix=()):
        """A process that holds a shared lock at `at` of the card file."""
        holder = subprocess.Popen([*prefix, sys.executable, "-c", HOLDER, self.card_file, str(at),
                                   str(length)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def end():
            holder.stdin.close()
            holder.wait(timeout=10)
            holder.stdout.close()
        self.addCleanup(end)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        return holder

    def browse(self, env=None):
        term = TmuxTerminal([VELLIX, self.card_file], env={"HOME": self.home, **(env or {})})
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        return term

    def edit_and_save(self, term):
        for key in EDIT:
            term.send(key)
        term.wait_until(lambda: "Zed" in term.text_rows()[4] and "Press H for help" in term.text(),
                        "the accepted edit")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")

    def waits_in_fcntl(self, pid):
        """Asleep in the kernel's lock request: not a busy wait. The program
        writes its line before it goes (back) to sleep there, and its timer
        wakes it now and then, so a few looks are allowed before the answer
        is no."""
        deadline = time.monotonic() + 5
        while not tmux_terminal.asleep_in_lock_request(self, pid):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def unsaved_file(self):
        names = [n for n in os.listdir(self.dir) if UNSAVED.fullmatch(n)]
        self.assertEqual(len(names), 1, os.listdir(self.dir))
        return os.path.join(self.dir, names[0])

    def assert_unsaved_after_wait(self, term, holder_words, echoed=""):
        """The screen after a save given up: the waiting line, the message of
        the failed save (after what the terminal echoed of a key typed
        meanwhile), the line of the -unsaved- file; the card file as it was,
        the edited cards in the -unsaved- file."""
        self.assertEqual(term.exit_code(timeout=40), 1, term.text())
        self.assertTrue(term.modes_restored())
        kept = self.unsaved_file()
        lines = [f"vellix: waiting for {holder_words} to let go of {self.card_file}",
                 f"{echoed}Disk write error: {self.card_file}",
                 "vellix: the cards of a session that ended without saving are in " + kept]
        screen = [row for row in tmux_terminal_rows(term) if row]
        self.assertEqual(screen, lines)
        self.assertEqual(read(self.card_file), read(SAMPLE))
        check = subprocess.run([TOOL, "export", kept], capture_output=True, timeout=20)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertIn(b"Zed", check.stdout)


class BrowserWaits(Held):
    def test_a_save_waits_for_a_shared_lock_no_longer_than_its_limit(self):
        holder = self.hold(DATA_RANGE)
        term = self.browse(env={"VELLIX_TEST_SAVE_WAIT_MS": "3000"})
        pid = term.program_pid()
        self.edit_and_save(term)
        words = f"process {holder.pid} (user {user_name()})"
        wait_for_line(term, f"vellix: waiting for {words} to let go of {self.card_file}")
        term.wait_until(lambda: self.waits_in_fcntl(pid), "the browser asleep in its lock request")
        self.assert_unsaved_after_wait(term, words)

    def test_ctrl_c_or_sigterm_ends_the_wait_at_once(self):
        def ctrl_c(term, pid):
            term.send("C-c")

        def sigterm(term, pid):
            os.kill(pid, signal.SIGTERM)

        # The screen is the user's own during the save: the terminal echoes
        # the Ctrl-C.
        endings = {"Ctrl-C": (ctrl_c, "^C"), "SIGTERM": (sigterm, "")}
        for name, (end, echoed) in endings.items():
            with self.subTest(name):
                for entry in os.listdir(self.dir):
                    if UNSAVED.fullmatch(entry):
                        os.remove(os.path.join(self.dir, entry))
                holder = self.hold(DATA_RANGE)
                # The limit of a real session: only the signal ends this wait.
                term = self.browse()
                pid = term.program_pid()
                self.edit_and_save(term)
                words = f"process {holder.pid} (user {user_name()})"
                wait_for_line(term, f"vellix: waiting for {words} to let go of {self.card_file}")
                try:
                    end(term, pid)
                    self.assert_unsaved_after_wait(term, words, echoed)
                finally:
                    holder.stdin.close()
                    holder.wait(timeout=10)

    def test_a_holder_of_another_user_is_named(self):
        if os.geteuid() != 0:
            self.skipTest("only root can run the holder as another user")
        nobody = Unprivileged(self, sys.executable)
        words = nobody.command("-c", HOLDER, self.card_file, str(DATA_RANGE), "1")
        holder = subprocess.Popen(words, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (holder.stdin.close(), holder.wait(timeout=10),
                                 holder.stdout.close()))
        self.assertEqual(holder.stdout.readline(), b"held\n")
        term = self.browse(env={"VELLIX_TEST_SAVE_WAIT_MS": "2000"})
        self.edit_and_save(term)
        self.assert_unsaved_after_wait(term, f"process {holder.pid} (user nobody)")


class ToolNamesTheHolder(Held):
    def tool(self, *args, prefix=()):
        return subprocess.run([*prefix, TOOL, *args], capture_output=True, timeout=30)

    def test_a_lock_on_the_open_range_is_no_browser(self):
        # The range alone, and a lock on the whole file, which covers it.
        for at, length in ((OPEN_RANGE, 1), (0, 0)):
            with self.subTest(at=at, length=length):
                holder = self.hold(at, length)
                result = self.tool("sort", self.card_file, "--by", "Name")
                self.assertEqual(
                    (result.returncode, result.stderr.decode()),
                    (1, f"vellixtool: {self.card_file} is locked by process {holder.pid} "
                        f"(user {user_name()})\n"))
                self.assertEqual(read(self.card_file), read(SAMPLE))
                holder.stdin.close()
                holder.wait(timeout=10)

    def test_a_holder_that_cannot_be_seen_is_a_process_of_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("only root can hold the lock where the tool's user cannot see it")
        nobody = Unprivileged(self, TOOL)
        os.chmod(self.card_file, 0o666)
        self.hold(OPEN_RANGE)
        result = subprocess.run(nobody.command("sort", self.card_file, "--by", "Name"),
                                capture_output=True, timeout=30)
        self.assertEqual(
            (result.returncode, result.stderr.decode()),
            (1, f"vellixtool: {self.card_file} is locked by a process of another user\n"))
        self.assertEqual(read(self.card_file), read(SAMPLE))

    def test_a_save_says_whom_it_waits_for_and_goes_on_when_let_go(self):
        holder = self.hold(DATA_RANGE)
        tool = subprocess.Popen([TOOL, "sort", self.card_file, "--by", "Name"],
                                stderr=subprocess.PIPE)
        self.addCleanup(tool.kill)
        ready, _, _ = select.select([tool.stderr], [], [], 10)
        self.assertTrue(ready, "no line from the waiting tool")
        line = tool.stderr.readline().decode()
        self.assertEqual(line, f"vellixtool: waiting for process {holder.pid} (user {user_name()}) "
                               f"to let go of {self.card_file}\n")
        self.assertTrue(self.waits_in_fcntl(tool.pid))
        holder.stdin.close()
        self.assertEqual(tool.wait(timeout=20), 0)
        self.assertEqual(tool.stderr.read(), b"")
        tool.stderr.close()
        self.assertNotEqual(read(self.card_file), read(SAMPLE))


def tmux_terminal_rows(term):
    """The pane's rows, those that a long line wrapped onto joined."""
    return [row.rstrip() for row in term.tmux("capture-pane", "-p", "-J", "-t", "t:0").split("\n")]


def wait_for_line(term, line):
    term.wait_until(lambda: line in tmux_terminal_rows(term), repr(line))


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

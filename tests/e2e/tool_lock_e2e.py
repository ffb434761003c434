"""vellixtool beside a browser that has the card file open, in a real
terminal: the writing commands refuse the file, with the browser's process
id, and leave it as it was byte for byte; reading commands work on; once the
browser has ended, however it ended, the same commands succeed at once. Two
writing commands on one file: the second refuses."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
TOOL = os.environ.get("VELLIX_VELLIXTOOL", "vellixtool")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ToolBesideBrowser(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-lock-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.card_file = os.path.join(self.dir, "contacts.crd")
        shutil.copyfile(SAMPLE, self.card_file)
        self.csv = os.path.join(self.dir, "more.csv")
        with open(self.csv, "w") as f:
            f.write("Name,Town,Born,Code,Balance,Rating\nNova Rell,Brede,1985,7,12.5,4\n")
        # The sync's folder of vCards, beside the card file's folder.
        self.folder = tempfile.mkdtemp(prefix="vellix-lock-vcards-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.layout = os.path.join(self.dir, "layout.json")
        with open(self.layout, "wb") as f:
            f.write(self.tool("layout", self.card_file).stdout)

    def tool(self, *args):
        return subprocess.run([TOOL, *args], capture_output=True, timeout=20)

    def writers(self):
        return {
            "import": ["import", self.card_file, self.csv],
            "sort": ["sort", self.card_file, "--by", "Name"],
            "add": ["add", self.card_file, "Name=Nova Rell"],
            "set": ["set", self.card_file, "--all", "Code=7"],
            "set --dry-run": ["set", self.card_file, "--all", "Code=8", "--dry-run"],
            "delete": ["delete", self.card_file, "--where", "#1"],
            "reshape": ["reshape", self.card_file, "--layout", self.layout],
            "sync": ["sync", self.card_file, self.folder, "--add-uid"],
            "new --force": ["new", self.card_file, "--layout", self.layout, "--force"],
        }

    def holds_lock(self, pid, inode=None):
        """The locks are open-file-description locks, which /proc/locks shows
        without a process: the process's own descriptors tell (on the file
        `inode` when given)."""
        fdinfo = f"/proc/{pid}/fdinfo"
        try:
            fds = os.listdir(fdinfo)
        except OSError:  # the process has ended
            return False
        for fd in fds:
            try:
                with open(os.path.join(fdinfo, fd)) as f:
                    for line in f:
                        words = line.split()
                        if "OFDLCK" in words and (
                                inode is None or words[-3].endswith(f":{inode}")):
                            return True
            except OSError:
                pass
        return False

    def waits_for_lock(self, pid):
        return tmux_terminal.asleep_in_lock_request(self, pid)

    def browse(self):
        term = TmuxTerminal([VELLIX, self.card_file])
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        return term

    def assert_refused_while_open(self, pid):
        before = read(self.card_file)
        message = (f"vellixtool: {self.card_file} is open in vellix (process {pid}); "
                   "close it first\n")
        for name, args in self.writers().items():
            with self.subTest(name):
                result = self.tool(*args)
                self.assertEqual((result.returncode, result.stderr.decode()), (1, message))
                self.assertEqual(read(self.card_file), before)
        exported = self.tool("export", self.card_file)
        self.assertEqual(exported.returncode, 0)
        self.assertIn(b"Mara Quill,Harrowgate,1961,42,1250.75,7", exported.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["contacts.crd", "layout.json", "more.csv"])

    def assert_writers_succeed(self):
        for name, args in self.writers().items():
            with self.subTest(name):
                result = self.tool(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.tool("check", self.card_file).stdout.decode(),
                         f"{self.card_file}: 0 cards, 6 fields\n")

    def test_refused_while_open_and_taken_after_every_ending(self):
        def answer(key, code):
            def end(term, pid):
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send(key)
                self.assertEqual(term.exit_code(timeout=15), code, term.text())
            return end

        def ctrl_c(term, pid):
            term.send("C-c")
            self.assertEqual(term.exit_code(timeout=15), 255, term.text())

        def killed(term, pid):
            os.kill(pid, signal.SIGKILL)
            self.assertEqual(term.exit_code(timeout=15), 128 + signal.SIGKILL)

        endings = {"Y": answer("y", 0), "N": answer("n", 0), "Ctrl-C": ctrl_c,
                   "SIGKILL": killed}
        for ending, end in endings.items():
            with self.subTest(ending=ending):
                shutil.copyfile(SAMPLE, self.card_file)
                term = self.browse()
                pid = term.program_pid()
                self.assert_refused_while_open(pid)
                end(term, pid)
                self.assert_writers_succeed()

    def test_a_second_writer_refuses_while_the_first_writes(self):
        # The first import reads its cards from a pipe that stays open, so
        # it holds the file while the second one tries.
        first = subprocess.Popen([TOOL, "import", self.card_file], stdin=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(first.kill)
        first.stdin.write(b"Name,Town,Born,Code,Balance,Rating\n")
        first.stdin.flush()
        before = read(self.card_file)
        message = (f"vellixtool: {self.card_file} is being changed by vellixtool "
                   f"(process {first.pid})\n")
        # The first command has the lock once it waits for its input.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.holds_lock(first.pid):
            time.sleep(0.02)
        second = self.tool("sort", self.card_file, "--by", "Born")
        self.assertEqual((second.returncode, second.stderr.decode()), (1, message))
        self.assertEqual(read(self.card_file), before)
        first.stdin.write(b"Nova Rell,Brede,1985,7,12.5,4\n")
        first.stdin.close()
        self.assertEqual(first.wait(timeout=20), 0)
        self.assertEqual(first.stderr.read(), b"1 card imported, 4 in the file\n")
        first.stderr.close()
        self.assertEqual(self.tool("sort", self.card_file, "--by", "Born").returncode, 0)

    def test_a_browser_started_during_a_write_loads_what_was_written(self):
        writer = subprocess.Popen([TOOL, "import", self.card_file], stdin=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(writer.kill)
        writer.stdin.write(b"Name,Town,Born,Code,Balance,Rating\n")
        writer.stdin.flush()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.holds_lock(writer.pid):
            time.sleep(0.02)
        term = TmuxTerminal([VELLIX, self.card_file])
        self.addCleanup(term.close)
        # The browser waits for the lock, says so once, and shows nothing of
        # the file yet.
        browser = term.program_pid()
        term.wait_until(lambda: self.waits_for_lock(browser), "the browser to wait for the lock")
        line = (f"vellix: waiting for vellixtool (process {writer.pid}) to finish writing "
                f"{self.card_file}")
        joined = lambda: [r.rstrip() for r in
                          term.tmux("capture-pane", "-p", "-J", "-t", "t:0").split("\n") if r]
        term.wait_until(lambda: joined() == [line], "the line of the wait")
        writer.stdin.write(b"Nova Rell,Brede,1985,7,12.5,4\n")
        writer.stdin.close()
        self.assertEqual(writer.wait(timeout=20), 0)
        term.wait_for_text("You have 4 Cards")
        term.send("C-c")
        self.assertEqual(term.exit_code(timeout=15), 255)

    def test_the_browsers_lock_follows_a_new_file_under_the_name(self):
        term = self.browse()
        pid = term.program_pid()
        # Another program's save: a new file renamed over the name.
        replacement = os.path.join(self.dir, "replacement.crd")
        shutil.copyfile(SAMPLE, replacement)
        os.replace(replacement, self.card_file)
        # The browser wakes on the folder's change and locks the new file.
        inode = os.stat(self.card_file).st_ino
        term.wait_until(lambda: self.holds_lock(pid, inode), "the lock on the new file")
        result = self.tool("import", self.card_file, self.csv)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, f"vellixtool: {self.card_file} is open in vellix (process {pid}); "
                             "close it first\n"))
        term.send("C-c")
        self.assertEqual(term.exit_code(timeout=15), 255)

    def test_a_name_swapped_during_an_import_is_not_written(self):
        other = os.path.join(self.dir, "other.crd")
        shutil.copyfile(SAMPLE, other)
        before = read(self.card_file)
        writer = subprocess.Popen([TOOL, "import", self.card_file], stdin=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        self.addCleanup(writer.kill)
        writer.stdin.write(b"Name,Town,Born,Code,Balance,Rating\n")
        writer.stdin.flush()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.holds_lock(writer.pid):
            time.sleep(0.02)
        moved = os.path.join(self.dir, "moved.crd")
        os.rename(self.card_file, moved)
        os.symlink("other.crd", self.card_file)
        writer.stdin.write(b"Nova Rell,Brede,1985,7,12.5,4\n")
        writer.stdin.close()
        self.assertEqual(writer.wait(timeout=20), 1)
        self.assertEqual(writer.stderr.read().decode(),
                         f"vellixtool: {self.card_file} was moved, replaced or removed while it "
                         "was being changed; nothing written\n")
        writer.stderr.close()
        self.assertEqual(read(other), read(SAMPLE))
        self.assertEqual(read(moved), before)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["contacts.crd", "layout.json", "more.csv", "moved.crd", "other.crd"])


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

"""The card browser when things go wrong around it, in a real terminal: memory
running out while a file loads, SIGTERM and SIGHUP during the closing wipe
and during the save, Ctrl-C in every state of the browser, and two browsers
saving the same file. Whatever happens, the card file is either the old one
or a whole new one, no temporary file is left beside it, and the terminal is
given back as it was."""

import os
import re
import shutil
import signal
import tempfile
import time
import unittest

import tmux_terminal
from card_bytes import CardBytes
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")
SANITIZED = os.environ.get("VELLIX_SANITIZED", "") not in ("", "0", "OFF", "FALSE")
WIPE_SECONDS = 2.5


def read(path):
    with open(path, "rb") as f:
        return f.read()


def big_card_file(length, count):
    """A form with one string field of `length` characters and `count` cards,
    laid out as a card file."""
    size = length + 1
    data = (CardBytes().signature().window(2, 2, 79, 24, size).string(2, 2, b"Text: ", length)
            .end_fields().cards(count, size))
    for i in range(count):
        data.string_value(f"card {i}".encode(), size)
    return data.bytes()


def wipe_started(term):
    """The question, answered, has left row 25 while the program still holds
    the screen: the wipe runs."""
    return "Update card file" not in term.text_rows()[24] and term.alternate_on()


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-faults-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.card_file = self.copy_of_sample("contacts.crd")

    def copy_of_sample(self, name):
        path = os.path.join(self.dir, name)
        shutil.copyfile(SAMPLE, path)
        return path

    def browse(self, path, data_limit_kb=None):
        argv = [VELLIX, path]
        if data_limit_kb is not None:
            argv = ["sh", "-c", f'ulimit -d {data_limit_kb}; exec "$@"', "sh", *argv]
        term = TmuxTerminal(argv)
        self.addCleanup(term.close)
        return term

    def open_sample(self, path=None):
        term = self.browse(path or self.card_file)
        term.wait_for_text("You have 3 Cards")
        return term

    def snapshot(self, path):
        info = os.stat(path)
        return read(path), info.st_ino, info.st_mtime_ns

    def assert_given_back(self, term, code, what):
        self.assertEqual(term.exit_code(timeout=15), code, f"{what}:\n{term.text()}")
        self.assertTrue(term.modes_restored(), f"{what}: terminal modes differ afterwards")
        # The emulator may still be reading the program's last output.
        term.wait_until(lambda: not term.alternate_on(), f"{what}: the normal screen")

    def assert_nothing_beside(self, *names):
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names),
                         "a temporary file was left beside the card file")


class MemoryRunsOut(Workspace):
    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory cannot start under a data limit")
    def test_loading_a_file_too_big_for_the_memory_stops_with_203(self):
        # 8 MB of data: enough to start and load the sample, not enough for
        # 30000 cards of 1001 bytes.
        limit = 8000
        control = self.browse(self.card_file, data_limit_kb=limit)
        control.wait_for_text("You have 3 Cards")
        control.send("C-c")
        self.assert_given_back(control, 255, "the sample under the limit")

        path = os.path.join(self.dir, "big.crd")
        with open(path, "wb") as f:
            f.write(big_card_file(1000, 30000))
        before = self.snapshot(path)
        term = self.browse(path, data_limit_kb=limit)
        term.wait_for_text("Runtime error 203 at")
        self.assert_given_back(term, 203, "out of memory")
        self.assertRegex(term.text(), re.compile(r"^Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\.$",
                                                 re.MULTILINE))
        self.assertEqual(self.snapshot(path), before)
        self.assert_nothing_beside("contacts.crd", "big.crd")


class CtrlC(Workspace):
    def ctrl_c_ends_without_writing(self, states):
        for name, keys, reached in states:
            with self.subTest(name):
                before = self.snapshot(self.card_file)
                term = self.open_sample()
                for key in keys:
                    if key in ("y", "n"):
                        term.wait_for_text("Update card file (Y/N)?")
                    term.send(key)
                term.wait_until(lambda: reached(term), name)
                term.send("C-c")
                self.assert_given_back(term, 255, name)
                term.wait_for_text("^C")
                self.assertEqual(self.snapshot(self.card_file), before, name)
                self.assert_nothing_beside("contacts.crd")

    def test_ctrl_c_in_every_state_ends_without_writing(self):
        self.ctrl_c_ends_without_writing([
            ("browsing", [], lambda t: True),
            ("help box", ["h"], lambda t: "HELP" in t.text()),
            ("information box", ["i"], lambda t: "INFO" in t.text()),
            ("editing a field", ["Enter", "Zed"],
             lambda t: "Edit  │" in t.text() and "Zed" in t.text()),
            ("delete question", ["DC"], lambda t: "Delete this card (Y/N)?" in t.text()),
            ("exit question", ["Escape"], lambda t: "Update card file (Y/N)?" in t.text()),
        ])

    # After the last answer nothing more is read: a Ctrl-C typed during the
    # wipe is left for the shell, and the answer stands.
    def test_ctrl_c_during_the_wipe_is_left_unread(self):
        for answer in ("y", "n"):
            with self.subTest(answer):
                before = self.snapshot(self.card_file)
                term = self.open_sample()
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send(answer)
                term.wait_until(lambda: wipe_started(term), "the wipe")
                term.send("C-c")
                self.assert_given_back(term, 0, f"Ctrl-C after {answer}")
                self.assertNotIn("^C", term.text())
                after = self.snapshot(self.card_file)
                if answer == "n":
                    self.assertEqual(after, before)
                else:
                    self.assertEqual(after[0], before[0])
                    self.assertNotEqual(after[1], before[1], "not saved")
                self.assert_nothing_beside("contacts.crd")
                term.close()


class Signals(Workspace):
    def test_sigterm_and_sighup_during_the_wipe_save_nothing(self):
        for number, answer in ((signal.SIGTERM, "y"), (signal.SIGTERM, "n"),
                               (signal.SIGHUP, "y"), (signal.SIGHUP, "n")):
            name = f"{signal.Signals(number).name} after {answer}"
            with self.subTest(name):
                before = self.snapshot(self.card_file)
                term = self.open_sample()
                pid = term.program_pid()
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send(answer)
                term.wait_until(lambda: wipe_started(term), f"{name}: the wipe")
                os.kill(pid, number)
                self.assert_given_back(term, 128 + number, name)
                self.assertEqual(self.snapshot(self.card_file), before, name)
                self.assert_nothing_beside("contacts.crd")

    def test_sigterm_and_sighup_during_the_save_leave_a_whole_file(self):
        # 30 MB take the save long enough to be caught in the middle of it.
        original = big_card_file(1000, 30000)
        path = os.path.join(self.dir, "big.crd")
        for number in (signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(number).name
            with self.subTest(name):
                with open(path, "wb") as f:
                    f.write(original)
                inode = os.stat(path).st_ino
                term = self.browse(path)
                term.wait_for_text("You have 30000 Cards", timeout=30)
                pid = term.program_pid()
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send("y")

                def temporary():
                    return [n for n in os.listdir(self.dir) if n.startswith(".big.crd.vellix-saving-")]
                # The new file appears beside the old one after the wipe; hold
                # the program there, so that the signal lands in the save.
                deadline = time.monotonic() + WIPE_SECONDS + 15
                while not temporary():
                    self.assertLess(time.monotonic(), deadline, "no save began")
                    time.sleep(0.001)
                os.kill(pid, signal.SIGSTOP)
                try:
                    self.assertTrue(temporary(), f"{name}: the save ended before it was held")
                    os.kill(pid, number)
                finally:
                    os.kill(pid, signal.SIGCONT)
                code = term.exit_code(timeout=30)
                self.assertTrue(term.modes_restored(), name)
                term.wait_until(lambda: not term.alternate_on(), f"{name}: the normal screen")
                # A save of an unchanged file with its first card current
                # writes the same bytes: old file or new, it must be whole.
                self.assertEqual(read(path), original, f"{name}: exit status {code}")
                # The device notices the signal at its next wait or output,
                # and a save has neither: the program may finish the save and
                # end with 0, the file then being the new one.
                self.assertIn(code, (0, 128 + number), term.text())
                if code == 0:
                    self.assertNotEqual(os.stat(path).st_ino, inode, name)
                self.assert_nothing_beside("contacts.crd", "big.crd")


class FileSizeLimit(Workspace):
    def test_a_save_beyond_the_file_size_limit_is_a_write_error(self):
        # The limit lets the file be read but not written whole.
        before = self.snapshot(self.card_file)
        limit = len(before[0]) - 100
        term = TmuxTerminal(["prlimit", f"--fsize={limit}", VELLIX, self.card_file])
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        self.assert_given_back(term, 1, "a save beyond the file-size limit")
        term.wait_for_text(f"Disk write error: {self.card_file}")
        self.assertEqual(self.snapshot(self.card_file), before)
        self.assert_nothing_beside("contacts.crd")


class ClosedDescriptors(Workspace):
    """A program started with one of its standard descriptors closed finds
    /dev/null there: its own files never take their place."""

    def start(self, fd):
        term = TmuxTerminal(["sh", "-c", f'exec "$@" {fd}>&-', "sh", VELLIX, self.card_file])
        self.addCleanup(term.close)
        return term

    def test_closed_standard_input_or_output_is_no_terminal(self):
        for fd in (0, 1):
            with self.subTest(fd=fd):
                before = self.snapshot(self.card_file)
                term = self.start(fd)
                term.wait_for_text("vellix: the screen needs a terminal, and standard input or "
                                   "output is not one")
                self.assertEqual(term.exit_code(timeout=15), 1, term.text())
                self.assertEqual(self.snapshot(self.card_file), before)
                self.assert_nothing_beside("contacts.crd")

    def test_closed_standard_error_is_dev_null(self):
        term = self.start(2)
        term.wait_for_text("You have 3 Cards")
        pid = term.program_pid()
        self.assertEqual(os.readlink(f"/proc/{pid}/fd/2"), "/dev/null")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("n")
        self.assert_given_back(term, 0, "standard error closed")


class TwoBrowsers(Workspace):
    """Each browser works on the cards it loaded; the one that saves last
    decides what the file holds. A reference browser does the same on a copy
    of its own, to tell what a whole save of each writes."""

    def delete_first(self, term):
        term.send("DC")
        term.wait_for_text("Delete this card (Y/N)?")
        term.send("y")
        term.wait_for_text("You have 2 Cards")

    def insert_one(self, term):
        term.send("IC")
        term.wait_for_text("Edit  │")
        term.send_text("Nova Rell")
        term.send("F2")
        term.wait_for_text("You have 4 Cards")

    def ask_to_save(self, term):
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")

    def start_pair(self):
        """The two browsers on the file, and the references on copies."""
        deleting_copy = self.copy_of_sample("deleting.crd")
        inserting_copy = self.copy_of_sample("inserting.crd")
        deleting = self.open_sample()
        inserting = self.open_sample()
        deleting_ref = self.open_sample(deleting_copy)
        inserting_ref = self.open_sample(inserting_copy)
        for term in (deleting, deleting_ref):
            self.delete_first(term)
        for term in (inserting, inserting_ref):
            self.insert_one(term)
        for term in (deleting, inserting, deleting_ref, inserting_ref):
            self.ask_to_save(term)
        return deleting, inserting, deleting_ref, inserting_ref, deleting_copy, inserting_copy

    def saved(self, *terms):
        for term in terms:
            term.send("y")
        for term in terms:
            self.assertEqual(term.exit_code(timeout=20), 0, term.text())

    def count_on_opening(self, count):
        term = self.browse(self.card_file)
        term.wait_for_text(f"You have {count} Cards")
        term.send("C-c")
        self.assertEqual(term.exit_code(), 255)

    def test_the_last_save_decides_the_file(self):
        deleting, inserting, deleting_ref, inserting_ref, deleted, inserted = self.start_pair()
        self.saved(deleting, deleting_ref)
        self.assertEqual(read(self.card_file), read(deleted))
        self.saved(inserting, inserting_ref)
        self.assertNotEqual(read(deleted), read(inserted))
        self.assertEqual(read(self.card_file), read(inserted))
        self.assert_nothing_beside("contacts.crd", "deleting.crd", "inserting.crd")
        self.count_on_opening(4)

    def test_saves_at_the_same_moment_leave_one_of_them_whole(self):
        deleting, inserting, deleting_ref, inserting_ref, deleted, inserted = self.start_pair()
        self.saved(deleting, inserting, deleting_ref, inserting_ref)
        data = read(self.card_file)
        self.assertIn(data, (read(deleted), read(inserted)), "the file is a mixture")
        self.assert_nothing_beside("contacts.crd", "deleting.crd", "inserting.crd")
        self.count_on_opening(2 if data == read(deleted) else 4)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

"""The card browser when things go wrong around it, in a real terminal: memory
running out while a file loads, signals after the update question's yes and
before it, Ctrl-C in every state of the browser, and two browsers saving the
same file. Whatever happens, the card file is either the old one or a whole
new one, no temporary file is left beside it (the cards that a hang-up keeps
go to a file of their own), and the terminal is given back as it was."""

import datetime
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import tmux_terminal
from browser_session import SAMPLE, VELLIX, BrowserSession, read
from card_bytes import CardBytes
from tmux_terminal import TmuxTerminal

SANITIZED = os.environ.get("VELLIX_SANITIZED", "") not in ("", "0", "OFF", "FALSE")
WIPE_SECONDS = 2.5


def big_card_file(length, count):
    """A form with one string field of `length` characters and `count` cards,
    laid out as a card file."""
    size = length + 1
    data = (CardBytes().signature().window(2, 2, 79, 24, size).string(2, 2, b"Text: ", length)
            .end_fields().cards(count, size))
    for i in range(count):
        data.string_value(f"card {i}".encode(), size)
    return data.bytes()


def stopped(pid):
    """Whether the process is stopped by a signal."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


def wipe_started(term):
    """The question, answered, has left row 25 while the program still holds
    the screen: the wipe runs."""
    return "Update card file" not in term.text_rows()[24] and term.alternate_on()


class Workspace(BrowserSession):
    folder_prefix = "vellix-faults-"

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="vellix-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def browse(self, path, data_limit_kb=None):
        argv = [VELLIX, path]
        if data_limit_kb is not None:
            argv = ["sh", "-c", f'ulimit -d {data_limit_kb}; exec "$@"', "sh", *argv]
        # A home of the test's own, looked into by each of its browsers:
        # the browser looks there for kept cards too.
        home = os.path.join(self.home, "")
        term = TmuxTerminal(argv, env={"HOME": home})
        self.addCleanup(term.close)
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

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory cannot start under a memory limit")
    def test_a_file_whose_cards_fit_one_by_one_under_an_address_space_limit_loads(self):
        # 32767 cards of 62 bytes take about 3.6 MB as allocations of their
        # own. Under an address-space limit (ulimit -v, which the free-bytes
        # figure does not see) of what the browser takes with the sample
        # plus 4.7 MB they load, though not as one piece with room to start
        # on a large page: the screen is that of a load without the limit.
        control = self.browse(self.card_file)
        control.wait_for_text("You have 3 Cards")
        with open(f"/proc/{control.program_pid()}/status") as f:
            peak_kb = int(re.search(r"^VmPeak:\s+(\d+) kB", f.read(), re.MULTILINE).group(1))
        control.send("C-c")
        self.assert_given_back(control, 255, "the sample")
        path = os.path.join(self.dir, "big.crd")
        with open(path, "wb") as f:
            f.write(big_card_file(61, 32767))
        screens = []
        for limit in (None, peak_kb + 4700):
            argv = [VELLIX, path]
            if limit is not None:
                argv = ["sh", "-c", f'ulimit -v {limit}; exec "$@"', "sh", *argv]
            term = TmuxTerminal(argv, env={"HOME": os.path.join(self.home, "")})
            self.addCleanup(term.close)
            term.wait_until(lambda: "You have" in term.text() or "error" in term.text(),
                            f"the load under {limit} KB")
            screens.append(term.text())
            term.send("C-c")
            self.assert_given_back(term, 255, f"the load under {limit} KB:\n{term.text()}")
        self.assertEqual(screens[1], screens[0])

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
    # wipe after no is left for the shell, and the program ends as asked.
    def test_ctrl_c_during_the_wipe_after_no_is_left_unread(self):
        before = self.snapshot(self.card_file)
        term = self.open_sample()
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("n")
        term.wait_until(lambda: wipe_started(term), "the wipe")
        term.send("C-c")
        self.assert_given_back(term, 0, "Ctrl-C during the wipe after no")
        self.assertNotIn("^C", term.text())
        self.assertEqual(self.snapshot(self.card_file), before)
        self.assert_nothing_beside("contacts.crd")

    # After yes the save is the user's: a Ctrl-C typed then is not read.
    def test_ctrl_c_during_the_wipe_after_yes_does_not_stop_the_save(self):
        before, inode, _ = self.snapshot(self.card_file)
        term = self.open_sample()
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        term.wait_until(lambda: wipe_started(term), "the wipe")
        term.send("C-c")
        self.assert_given_back(term, 0, "Ctrl-C during the wipe after yes")
        # An unchanged file with its first card current is saved as it was.
        self.assertEqual(read(self.card_file), before)
        self.assertNotEqual(os.stat(self.card_file).st_ino, inode)
        self.assert_nothing_beside("contacts.crd")


# The first card's Name becomes "Zed", accepted with F2.
EDIT = ["Enter", "Zed", "F2"]
KEPT_NAME = re.compile(r"contacts-unsaved-(\d{8}-\d{6})\.crd")
UNSAVED_LINE = "vellix: the cards of a session that ended without saving are in "


def joined_text(term):
    """The pane's text with the rows that a long line wrapped onto joined."""
    return term.tmux("capture-pane", "-p", "-J", "-t", "t:0")


class Signals(Workspace):
    _reference = None

    def edited_reference(self):
        """The card file as a save after EDIT writes it, made in a folder of
        its own by the browser itself, once for the tests of the class."""
        if Signals._reference is None:
            folder = tempfile.mkdtemp(prefix="vellix-reference-")
            self.addCleanup(shutil.rmtree, folder, True)
            path = os.path.join(folder, "contacts.crd")
            shutil.copyfile(SAMPLE, path)
            term = self.open_sample(path)
            self.edit(term)
            term.send("Escape")
            term.wait_for_text("Update card file (Y/N)?")
            term.send("y")
            self.assert_given_back(term, 0, "the reference save")
            reference = read(path)
            self.assertNotEqual(reference, read(SAMPLE))
            Signals._reference = reference
        return Signals._reference

    def edit(self, term, keys=EDIT):
        for key in keys:
            term.send(key)
        term.wait_until(lambda: "Zed" in term.text_rows()[4] and "Press H for help" in term.text(),
                        "the accepted edit")

    def fresh_card_file(self):
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        self.card_file = self.copy_of_sample("contacts.crd")
        # Older than anything the browser writes now, as a file at rest is.
        past = time.time() - 60
        os.utime(self.card_file, (past, past))

    def test_a_signal_after_yes_ends_the_program_once_the_save_is_done(self):
        reference = self.edited_reference()
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            name = signal.Signals(number).name
            with self.subTest(name):
                self.fresh_card_file()
                term = self.open_sample()
                pid = term.program_pid()
                self.edit(term)
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send("y")
                term.wait_until(lambda: wipe_started(term), f"{name}: the wipe")
                os.kill(pid, number)
                self.assert_given_back(term, 128 + number, name)
                self.assertEqual(read(self.card_file), reference, name)
                self.assert_nothing_beside("contacts.crd")

    def test_a_signal_after_no_keeps_nothing(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(number).name
            with self.subTest(name):
                self.fresh_card_file()
                before = self.snapshot(self.card_file)
                term = self.open_sample()
                pid = term.program_pid()
                self.edit(term)
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send("n")
                term.wait_until(lambda: wipe_started(term), f"{name}: the wipe")
                os.kill(pid, number)
                self.assert_given_back(term, 128 + number, name)
                self.assertEqual(self.snapshot(self.card_file), before, name)
                self.assert_nothing_beside("contacts.crd")

    def test_a_hang_up_before_yes_keeps_the_accepted_cards_beside_the_file(self):
        reference = self.edited_reference()
        states = [
            ("card screen", [], lambda t: "Press H for help" in t.text()),
            # The open edit was never accepted: the kept cards lack it.
            ("editing", ["Enter", "Qqq"], lambda t: "Qqq" in t.text()),
            ("help box", ["h"], lambda t: "HELP" in t.text()),
            ("update question", ["Escape"], lambda t: "Update card file (Y/N)?" in t.text()),
        ]
        for number in (signal.SIGTERM, signal.SIGHUP):
            for index, (state, keys, reached) in enumerate(states):
                name = f"{signal.Signals(number).name} at the {state}"
                with self.subTest(name):
                    self.fresh_card_file()
                    before = self.snapshot(self.card_file)
                    term = self.open_sample()
                    pid = term.program_pid()
                    self.edit(term)
                    for key in keys:
                        term.send(key)
                    term.wait_until(lambda: reached(term), name)
                    # The program's clock for the name is the kernel's coarse
                    # one, which may stand a tick behind this one at a second's
                    # turn.
                    earliest = (datetime.datetime.now().replace(microsecond=0)
                                - datetime.timedelta(seconds=1))
                    os.kill(pid, number)
                    self.assert_given_back(term, 128 + number, name)
                    latest = datetime.datetime.now()
                    self.assertEqual(self.snapshot(self.card_file), before, name)
                    kept = [n for n in os.listdir(self.dir) if n != "contacts.crd"]
                    self.assertEqual(len(kept), 1, f"{name}: {kept}")
                    match = KEPT_NAME.fullmatch(kept[0])
                    self.assertIsNotNone(match, f"{name}: {kept[0]}")
                    stamp = datetime.datetime.strptime(match.group(1), "%Y%m%d-%H%M%S")
                    self.assertTrue(earliest <= stamp <= latest, f"{name}: {kept[0]}")
                    kept_path = os.path.join(self.dir, kept[0])
                    self.assertEqual(read(kept_path), reference, name)
                    self.assertEqual(os.listdir(self.home), [], name)
                    if index > 0:
                        continue
                    # The next browser on the file says where the cards are,
                    # once its screen is given back.
                    term = self.open_sample()
                    self.assertNotIn(UNSAVED_LINE, term.text())
                    term.send("Escape")
                    term.wait_for_text("Update card file (Y/N)?")
                    term.send("n")
                    self.assert_given_back(term, 0, f"{name}: the next start")
                    line = UNSAVED_LINE + kept_path
                    term.wait_until(lambda: line in joined_text(term), repr(line))
                    self.assertEqual(joined_text(term).count(UNSAVED_LINE), 1, joined_text(term))

    def test_a_hang_up_keeps_the_cards_of_a_file_with_a_long_name(self):
        """The kept file's name is shortened to fit in 255 bytes, at a
        character boundary, and the next browser finds it."""
        reference = self.edited_reference()
        for stem in ("L" * 240, "\u5361" * 80):
            with self.subTest(len(stem)):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                card_file = self.copy_of_sample(stem + ".crd")
                past = time.time() - 60
                os.utime(card_file, (past, past))
                term = self.open_sample(card_file)
                pid = term.program_pid()
                self.edit(term)
                os.kill(pid, signal.SIGHUP)
                self.assert_given_back(term, 128 + signal.SIGHUP, "a hang-up")
                [kept] = [n for n in os.listdir(self.dir) if n != stem + ".crd"]
                self.assertLessEqual(len(kept.encode()), 255)
                shortened, tail = kept.split("-unsaved-")
                self.assertTrue(stem.startswith(shortened) and shortened, kept)
                self.assertRegex(tail, r"^\d{8}-\d{6}\.crd$")
                self.assertEqual(read(os.path.join(self.dir, kept)), reference)
                term = self.open_sample(card_file)
                term.send("Escape")
                term.wait_for_text("Update card file (Y/N)?")
                term.send("n")
                self.assert_given_back(term, 0, "the next start")
                line = UNSAVED_LINE + os.path.join(self.dir, kept)
                term.wait_until(lambda: line in joined_text(term), repr(line))

    def test_a_hang_up_keeps_the_cards_in_home_when_the_folder_takes_no_new_file(self):
        reference = self.edited_reference()
        browser = tmux_terminal.Unprivileged(self, VELLIX)
        folder = tmux_terminal.reachable_temp_dir("vellix-read-only-")
        self.addCleanup(shutil.rmtree, folder, True)
        home = tmux_terminal.reachable_temp_dir("vellix-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o777)
        card_file = os.path.join(folder, "contacts.crd")
        shutil.copyfile(SAMPLE, card_file)
        os.chmod(card_file, 0o666)
        past = time.time() - 60
        os.utime(card_file, (past, past))
        os.chmod(folder, 0o555)
        self.addCleanup(os.chmod, folder, 0o755)
        before = self.snapshot(card_file)

        def browse():
            term = TmuxTerminal(browser.command(card_file), env={"HOME": home})
            self.addCleanup(term.close)
            term.wait_for_text("You have 3 Cards")
            return term

        term = browse()
        pid = term.program_pid()
        self.edit(term)
        os.kill(pid, signal.SIGTERM)
        self.assert_given_back(term, 128 + signal.SIGTERM, "SIGTERM")
        self.assertEqual(self.snapshot(card_file), before)
        self.assertEqual(os.listdir(folder), ["contacts.crd"])
        [kept] = os.listdir(home)
        self.assertRegex(kept, KEPT_NAME)
        self.assertEqual(read(os.path.join(home, kept)), reference)

        term = browse()
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("n")
        self.assert_given_back(term, 0, "the next start")
        line = UNSAVED_LINE + os.path.join(home, kept)
        term.wait_until(lambda: line in joined_text(term), repr(line))

    @unittest.skipUnless(os.geteuid() == 0, "mounting a full file system needs root")
    def test_a_failed_save_keeps_the_changed_cards_in_home(self):
        reference = self.edited_reference()
        folder = tempfile.mkdtemp(prefix="vellix-full-")
        self.addCleanup(shutil.rmtree, folder, True)
        # One page: the card file fills it, so no new file fits beside it.
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", folder]).returncode:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", folder])
        home = tempfile.mkdtemp(prefix="vellix-home-")
        self.addCleanup(shutil.rmtree, home, True)
        card_file = os.path.join(folder, "contacts.crd")
        shutil.copyfile(SAMPLE, card_file)
        before = self.snapshot(card_file)
        term = TmuxTerminal([VELLIX, card_file], env={"HOME": home})
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        self.edit(term)
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        self.assert_given_back(term, 1, "a save on a full disk")
        term.wait_for_text(f"Disk write error: {card_file}")
        self.assertEqual(self.snapshot(card_file), before)
        self.assertEqual(os.listdir(folder), ["contacts.crd"])
        [kept] = os.listdir(home)
        self.assertRegex(kept, KEPT_NAME)
        self.assertEqual(read(os.path.join(home, kept)), reference)
        line = UNSAVED_LINE + os.path.join(home, kept)
        term.wait_until(lambda: line in joined_text(term), repr(line))

    def test_a_hang_up_keeps_nothing_when_nothing_changed(self):
        states = [
            ("nothing done", []),
            ("an edit accepted as it was", ["Enter", "F2"]),
            ("a delete answered no", ["DC", "n"]),
        ]
        for number in (signal.SIGTERM, signal.SIGHUP):
            for state, keys in states:
                name = f"{signal.Signals(number).name} after {state}"
                with self.subTest(name):
                    self.fresh_card_file()
                    before = self.snapshot(self.card_file)
                    term = self.open_sample()
                    pid = term.program_pid()
                    for key in keys:
                        term.send(key)
                    term.wait_until(lambda: "Press H for help" in term.text_rows()[24], name)
                    os.kill(pid, number)
                    self.assert_given_back(term, 128 + number, name)
                    self.assertEqual(self.snapshot(self.card_file), before, name)
                    self.assert_nothing_beside("contacts.crd")

    def test_sigint_before_yes_is_ctrl_break_and_keeps_nothing(self):
        self.fresh_card_file()
        before = self.snapshot(self.card_file)
        term = self.open_sample()
        pid = term.program_pid()
        self.edit(term)
        os.kill(pid, signal.SIGINT)
        self.assert_given_back(term, 255, "SIGINT")
        self.assertEqual(self.snapshot(self.card_file), before)
        self.assert_nothing_beside("contacts.crd")

    def held_in_the_save(self, path, original, name):
        """A browser on a fresh copy of `original` at `path`, stopped (SIGSTOP)
        while its save of it goes on, and the copy's inode. A save that
        ends before the stop takes hold is let go and tried again."""
        def temporary():
            return [n for n in os.listdir(self.dir) if n.startswith(".big.crd.vellix-saving-")]

        for _ in range(5):
            with open(path, "wb") as f:
                f.write(original)
            inode = os.stat(path).st_ino
            term = self.browse(path)
            term.wait_for_text("You have 30000 Cards", timeout=30)
            pid = term.program_pid()
            term.send("Escape")
            term.wait_for_text("Update card file (Y/N)?")
            term.send("y")
            # The new file appears beside the old one after the wipe; hold
            # the program there, so that the signal lands in the save.
            deadline = time.monotonic() + WIPE_SECONDS + 15
            while not temporary():
                self.assertLess(time.monotonic(), deadline, f"{name}: no save began")
                time.sleep(0.001)
            os.kill(pid, signal.SIGSTOP)
            # A stop is sent at once but takes hold later: the program may
            # finish a step of its save first.
            term.wait_until(lambda: stopped(pid), f"{name}: the program stopped")
            if temporary():
                return term, inode
            os.kill(pid, signal.SIGCONT)
            self.assertEqual(term.exit_code(timeout=30), 0, f"{name}: a save not held")
            term.close()
        self.fail(f"{name}: each save ended before the program was held")

    def test_sigterm_and_sighup_during_the_save_leave_a_whole_file(self):
        # 30 MB take the save long enough to be caught in the middle of it.
        original = big_card_file(1000, 30000)
        path = os.path.join(self.dir, "big.crd")
        for number in (signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(number).name
            with self.subTest(name):
                term, inode = self.held_in_the_save(path, original, name)
                pid = term.program_pid()
                try:
                    os.kill(pid, number)
                finally:
                    os.kill(pid, signal.SIGCONT)
                code = term.exit_code(timeout=30)
                self.assertTrue(term.modes_restored(), name)
                term.wait_until(lambda: not term.alternate_on(), f"{name}: the normal screen")
                # A save of an unchanged file with its first card current
                # writes the same bytes: the new file, whole.
                self.assertEqual(read(path), original, f"{name}: exit status {code}")
                # The save the user asked for is finished first, then the
                # signal ends the program.
                self.assertEqual(code, 128 + number, term.text())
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


class TwoBrowsersCase(Workspace):
    """Each browser works on the cards it loaded; one that would save over a
    change it did not see asks first, and N keeps both. A reference browser
    does the same on a copy of its own, to tell what a whole save of each
    writes."""

    QUESTION = " Card file changed by another program. Overwrite it (Y/N)? "

    def browse_noting_errors(self, path, name, umask=None):
        """A browser whose standard error goes to the file `name` here, run
        with `umask` where given."""
        errors = os.path.join(self.dir, name)
        command = 'exec "$0" "$1" 2>"$2"'
        if umask is not None:
            command = f"umask {umask}; {command}"
        term = TmuxTerminal(["sh", "-c", command, VELLIX, path, errors])
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        return term, errors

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
        inserting, errors = self.browse_noting_errors(self.card_file, "inserting.err")
        deleting_ref = self.open_sample(deleting_copy)
        inserting_ref = self.open_sample(inserting_copy)
        for term in (deleting, deleting_ref):
            self.delete_first(term)
        for term in (inserting, inserting_ref):
            self.insert_one(term)
        for term in (deleting, inserting, deleting_ref, inserting_ref):
            self.ask_to_save(term)
        return deleting, inserting, deleting_ref, inserting_ref, deleting_copy, inserting_copy, errors

    def saved(self, *terms):
        for term in terms:
            term.send("y")
        for term in terms:
            self.assertEqual(term.exit_code(timeout=20), 0, term.text())

    def asked(self, term):
        term.wait_for_text("Overwrite it (Y/N)?")
        # The text may be seen before the rest of the row is drawn.
        row = term.wait_until(lambda: self.question_row(term), "the whole question row")
        self.assertEqual(row, self.QUESTION.rstrip(), "the question alone on row 25")

    def question_row(self, term):
        """Row 25 when it is the question alone, in one colour."""
        cells = term.cells()[24]
        row = term.text_rows()[24]
        return row if row == self.QUESTION.rstrip() and len({c.bg for c in cells}) == 1 else None

    def mine_files(self):
        return sorted(n for n in os.listdir(self.dir)
                      if re.fullmatch(r"contacts-mine-\d{8}-\d{6}(-\d+)?\.crd", n))

    def count_on_opening(self, count):
        term = self.browse(self.card_file)
        term.wait_for_text(f"You have {count} Cards")
        term.send("C-c")

    def insert_at_the_question(self, umask=None):
        """A browser on the file that inserted a card and asks to save, and
        the copy that a reference browser saved with the same card."""
        inserting_copy = self.copy_of_sample("inserting.crd")
        inserting, errors = self.browse_noting_errors(self.card_file, "inserting.err", umask)
        reference = self.open_sample(inserting_copy)
        for term in (inserting, reference):
            self.insert_one(term)
            self.ask_to_save(term)
        self.saved(reference)
        return inserting, errors, inserting_copy

    def changed_while_open(self, change, umask=None):
        """A browser that inserted a card and was asked to save while
        `change` was done to the card file, now at the overwrite question;
        the browser, its standard error's file and what it would save."""
        inserting, errors, inserting_copy = self.insert_at_the_question(umask)
        change()
        inserting.send("y")
        self.asked(inserting)
        return inserting, errors, read(inserting_copy)


class TwoBrowsers(TwoBrowsersCase):
    """The question and its answers."""

    def test_y_at_the_question_saves_over_the_other_save(self):
        deleting, inserting, deleting_ref, inserting_ref, deleted, inserted, _ = self.start_pair()
        self.saved(deleting, deleting_ref)
        self.assertEqual(read(self.card_file), read(deleted))
        inserting.send("y")
        self.asked(inserting)
        self.saved(inserting, inserting_ref)
        self.assertNotEqual(read(deleted), read(inserted))
        self.assertEqual(read(self.card_file), read(inserted))
        self.assert_nothing_beside("contacts.crd", "deleting.crd", "inserting.crd",
                                   "inserting.err")
        self.count_on_opening(4)

    def test_n_or_any_other_key_keeps_both(self):
        # Ctrl-C too: after the yes it is a key like any other.
        for key in ("n", "x", "C-c"):
            with self.subTest(key):
                shutil.copyfile(SAMPLE, self.card_file)
                for name in self.mine_files():
                    os.unlink(os.path.join(self.dir, name))
                deleting, inserting, deleting_ref, inserting_ref, deleted, inserted, errors = (
                    self.start_pair())
                self.saved(deleting, deleting_ref)
                self.saved(inserting_ref)
                inserting.send("y")
                self.asked(inserting)
                inserting.send(key)
                self.assertEqual(inserting.exit_code(timeout=20), 0, inserting.text())
                self.assertEqual(read(self.card_file), read(deleted))
                [mine] = self.mine_files()
                self.assertEqual(read(os.path.join(self.dir, mine)), read(inserted))
                with open(errors) as f:
                    self.assertEqual(f.read(), f"vellix: {self.card_file} was changed by another "
                                     f"program; your cards are in {self.dir}/{mine}\n")

    def test_a_hang_up_or_sigterm_at_the_question_keeps_both(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            name = signal.Signals(number).name
            with self.subTest(name):
                shutil.copyfile(SAMPLE, self.card_file)
                for kept in self.mine_files():
                    os.unlink(os.path.join(self.dir, kept))
                deleting, inserting, deleting_ref, inserting_ref, deleted, inserted, errors = (
                    self.start_pair())
                self.saved(deleting, deleting_ref)
                self.saved(inserting_ref)
                pid = inserting.program_pid()
                inserting.send("y")
                self.asked(inserting)
                os.kill(pid, number)
                self.assertEqual(inserting.exit_code(timeout=20), 128 + number, inserting.text())
                self.assertEqual(read(self.card_file), read(deleted), name)
                [mine] = self.mine_files()
                self.assertEqual(read(os.path.join(self.dir, mine)), read(inserted), name)
                with open(errors) as f:
                    self.assertEqual(f.read(), f"vellix: {self.card_file} was changed by another "
                                     f"program; your cards are in {self.dir}/{mine}\n")
                self.assertEqual([n for n in os.listdir(self.dir) if "-unsaved-" in n], [], name)

class TwoBrowsersOtherChanges(TwoBrowsersCase):
    """A removed file, keys typed ahead, a pipe at the name."""

    def test_a_removed_file_is_a_change_too(self):
        inserting, errors, inserting_copy = self.insert_at_the_question()
        os.unlink(self.card_file)
        inserting.send("y")
        self.asked(inserting)
        inserting.send("n")
        self.assertEqual(inserting.exit_code(timeout=20), 0, inserting.text())
        self.assertFalse(os.path.exists(self.card_file))
        [mine] = self.mine_files()
        self.assertEqual(read(os.path.join(self.dir, mine)), read(inserting_copy))

    def test_keys_typed_ahead_never_answer_the_question(self):
        """Y twice at once (a double press, key repeat): the second comes
        before the question, which waits for a key pressed once it shows."""
        inserting, errors, inserting_copy = self.insert_at_the_question()
        # Another program renames a changed file over the name.
        theirs = read(SAMPLE).replace(b"Tomas Brede", b"Tomas Bredo")
        self.assertNotEqual(theirs, read(SAMPLE))
        written = os.path.join(self.dir, "other.tmp")
        with open(written, "wb") as f:
            f.write(theirs)
        os.rename(written, self.card_file)
        asking = inserting.cell_rows()
        inserting.send_text("yy")
        self.asked(inserting)
        self.assertEqual(inserting.cell_rows()[:24], asking[:24])
        self.assertEqual(read(self.card_file), theirs)
        self.assertFalse(os.path.exists(os.path.join(inserting.dir, "rc")), "the question waits")
        inserting.send("n")
        self.assertEqual(inserting.exit_code(timeout=20), 0, inserting.text())
        self.assertEqual(read(self.card_file), theirs)
        [mine] = self.mine_files()
        self.assertEqual(read(os.path.join(self.dir, mine)), read(inserting_copy))
        with open(errors) as f:
            self.assertEqual(f.read(), f"vellix: {self.card_file} was changed by another "
                             f"program; your cards are in {self.dir}/{mine}\n")

    def test_a_pipe_at_the_name_takes_no_cards(self):
        def to_a_pipe():
            os.unlink(self.card_file)
            os.mkfifo(self.card_file)
        inserting, errors, cards = self.changed_while_open(to_a_pipe)
        inserting.send("y")
        self.assert_given_back(inserting, 1, "a pipe at the name")
        inserting.wait_for_text(f"Cannot create file: {self.card_file}")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.card_file).st_mode))
        [kept] = [n for n in os.listdir(self.dir) if KEPT_NAME.fullmatch(n)]
        self.assertEqual(read(os.path.join(self.dir, kept)), cards)
        with open(errors) as f:
            self.assertEqual(f.read(), UNSAVED_LINE + os.path.join(self.dir, kept) + "\n")

class TwoBrowsersFiles(TwoBrowsersCase):
    """The files made for the cards, and saves at one moment."""

    def test_files_made_for_the_cards_are_as_private_as_the_card_file(self):
        """The card file (0600, umask 022) removed during the session: N keeps
        the cards in a -mine- file, Y makes the card file again; both 0600."""
        for key in ("n", "y"):
            with self.subTest(key):
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))
                shutil.copyfile(SAMPLE, self.card_file)
                os.chmod(self.card_file, 0o600)
                inserting, _, cards = self.changed_while_open(
                    lambda: os.unlink(self.card_file), umask="022")
                inserting.send(key)
                self.assertEqual(inserting.exit_code(timeout=20), 0, inserting.text())
                made = os.path.join(self.dir, self.mine_files()[0]) if key == "n" else self.card_file
                self.assertEqual(read(made), cards)
                self.assertEqual(oct(os.stat(made).st_mode & 0o7777), "0o600")

    def test_saves_at_the_same_moment_lose_neither(self):
        deleting, inserting, deleting_ref, inserting_ref, deleted, inserted, _ = self.start_pair()
        self.saved(deleting_ref, inserting_ref)
        for term in (deleting, inserting):
            term.send("y")
        # The later of the two finds the other's save at one of its checks:
        # at the first it asks, at the second it keeps both without asking.
        for term in (deleting, inserting):
            term.wait_until(lambda: os.path.exists(os.path.join(term.dir, "rc")) or
                            "Overwrite it (Y/N)?" in term.text(), "a save or the question")
            if "Overwrite it (Y/N)?" in term.text():
                term.send("n")
            self.assertEqual(term.exit_code(timeout=20), 0, term.text())
        data = read(self.card_file)
        self.assertIn(data, (read(deleted), read(inserted)), "the file is a mixture")
        [mine] = self.mine_files()
        other = read(inserted) if data == read(deleted) else read(deleted)
        self.assertEqual(read(os.path.join(self.dir, mine)), other)
        self.assert_nothing_beside("contacts.crd", "deleting.crd", "inserting.crd",
                                   "inserting.err", mine)


class EarlierSave(Workspace):
    """A copy that an unfinished save in place left beside the file is named
    once the screen is given back, also after a refused load."""

    def test_the_copy_is_named_after_the_screen_and_after_a_refusal(self):
        info = os.stat(self.card_file)
        copy = os.path.join(self.dir, f".contacts.crd.vellix-old-{info.st_dev}-{info.st_ino}-Ab12Cd")
        shutil.copyfile(SAMPLE, copy)
        note = (f"vellix: an earlier save of {self.card_file} did not finish; the cards as they "
                f"were before it are in {copy}\n")
        errors = os.path.join(self.dir, "errors")
        argv = ["sh", "-c", 'exec "$0" "$1" 2>"$2"', VELLIX, self.card_file, errors]
        term = TmuxTerminal(argv)
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        self.assertFalse(os.path.getsize(errors), "named before the screen was given back")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("n")
        self.assertEqual(term.exit_code(timeout=15), 0)
        with open(errors) as f:
            self.assertEqual(f.read(), note)
        with open(self.card_file, "r+b") as f:
            f.truncate(3)
        refused = TmuxTerminal(argv)
        self.addCleanup(refused.close)
        self.assertEqual(refused.exit_code(timeout=15), 1)
        self.assertIn(f"File format error: {self.card_file}", refused.text())
        with open(errors) as f:
            self.assertEqual(f.read(), note)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

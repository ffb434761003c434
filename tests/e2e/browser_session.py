"""Sessions of the card browser in a real terminal, for the end-to-end tests:
a folder of the test's own with a copy of the sample card file, the browser
started on it, and the ways a session ends. A session whose end is not
what its test is about is hung up (`hang_up`: the terminal closed, which
keeps nothing when nothing changed); `leave` goes the user's way out, Esc
and an answer, and waits for the wipe."""

import os
import re
import shutil
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")
QUESTION = "Update card file (Y/N)?"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def name_field(term):
    """The value of the sample's Name field, as row 5 shows it."""
    return term.text_rows()[4][14:38].rstrip()


def screen(term):
    """The whole screen as drawn, but for the free-memory figure, which
    follows the memory the system has free when each session starts."""
    rows = term.cell_rows()
    rows[0] = re.sub(r"\d+(?= memory left)", lambda m: "#" * len(m.group()), rows[0])
    return rows


class BrowserSession(unittest.TestCase):
    """A test with its own folder (`dir`, reachable by every user) holding
    `card_file`, a copy of the sample."""

    folder_prefix = "vellix-browser-"

    def setUp(self):
        self.dir = tmux_terminal.reachable_temp_dir(self.folder_prefix)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.card_file = self.copy_of_sample("contacts.crd")

    def copy_of_sample(self, name):
        path = os.path.join(self.dir, name)
        shutil.copyfile(SAMPLE, path)
        return path

    def browse(self, *args, **kwargs):
        """The browser on `args` in a terminal of its own (TmuxTerminal's
        keyword arguments), closed when the test ends."""
        term = TmuxTerminal([VELLIX, *args], **kwargs)
        self.addCleanup(term.close)
        return term

    def open_sample(self, path=None, **kwargs):
        term = self.browse(path or self.card_file, **kwargs)
        term.wait_for_text("You have 3 Cards")
        return term

    def ask_to_leave(self, term):
        term.send("Escape")
        term.wait_for_text(QUESTION)

    def leave(self, term, answer="n"):
        """Esc and `answer`, the user's way out; returns the exit status."""
        if QUESTION not in term.text():
            self.ask_to_leave(term)
        term.send(answer)
        return term.exit_code(timeout=15)

    def hang_up(self, term):
        term.close()

    def assert_saved(self, term, inode, what):
        self.assertEqual(term.exit_code(timeout=15), 0, what)
        self.assertNotEqual(os.stat(self.card_file).st_ino, inode, f"{what}: not saved")

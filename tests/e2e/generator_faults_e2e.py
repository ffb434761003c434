"""The generator interrupted in a real terminal: Ctrl-C at each kind of
prompt shows "^C", ends with 255, gives the terminal back and writes no
file, nor touches one of the name it was given."""

import fcntl
import os
import shutil
import struct
import tempfile
import termios
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIXGEN = os.environ.get("VELLIX_VELLIXGEN", "vellixgen")


def unread_lines(term):
    """Bytes of whole lines typed on the pane's terminal that no program has
    read yet."""
    fd = os.open(term.info("#{pane_tty}"), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        count = fcntl.ioctl(fd, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]
    finally:
        os.close(fd)


class CtrlC(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-gen-faults-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.card_file = os.path.join(self.dir, "new.crd")

    def test_ctrl_c_at_every_kind_of_prompt_writes_nothing(self):
        name = self.card_file
        window = [name, "2", "2", "79", "24"]
        # (prompt, text shown before it, whole lines answered, the half-typed
        # answer, whether a file of the name exists already)
        cases = [
            ("file name", "Enter file to save as", [], name, False),
            ("a window number", "Enter size if top", [name, "2"], "7", False),
            ("an entry's place", "enter x,y,title,how long", window, "3", False),
            ("a title", "enter x,y,title,how long", window + ["3", "3"], "Name: ", False),
            ("a length", "enter x,y,title,how long", window + ["3", "3", "Name: "], "40",
             False),
            ("the last entry's length", "enter x,y,title,how long",
             window + ["3", "3", "Name: ", "40", "0", "0", ""], "0", True),
        ]
        for prompt, shown, lines, partial, existing in cases:
            with self.subTest(prompt):
                old = b"a file of that name"
                if existing:
                    with open(name, "wb") as f:
                        f.write(old)
                term = TmuxTerminal([VELLIXGEN])
                self.addCleanup(term.close)
                term.wait_for_text("Enter file to save as")
                for line in lines:
                    term.send_text(line + "\n")
                term.wait_for_text(shown)
                # Every answer taken: the program waits at the prompt.
                term.wait_until(lambda: unread_lines(term) == 0, f"{prompt}: the answers read")
                term.send_text(partial)
                term.send("C-c")
                self.assertEqual(term.exit_code(), 255, f"{prompt}:\n{term.text()}")
                self.assertTrue(term.modes_restored(), f"{prompt}: terminal modes differ")
                term.wait_for_text("^C")
                self.assertFalse(term.alternate_on())
                if existing:
                    with open(name, "rb") as f:
                        self.assertEqual(f.read(), old, prompt)
                    os.remove(name)
                self.assertEqual(os.listdir(self.dir), [], f"{prompt}: a file was written")


class CtrlD(unittest.TestCase):
    def test_ctrl_d_after_typing_leaves_the_next_line_on_its_own_row(self):
        d = tempfile.mkdtemp(prefix="vellix-gen-eof-")
        self.addCleanup(shutil.rmtree, d, True)
        name = os.path.join(d, "new.crd")
        term = TmuxTerminal([VELLIXGEN])
        self.addCleanup(term.close)
        term.wait_for_text("Enter file to save as")
        # Ctrl-D after typing hands the typed text over as the answer; a second
        # one ends the line. Ctrl-D at the start of a line ends the input.
        term.send_text(name)
        term.send("C-d")
        term.send("C-d")
        term.wait_for_text("Enter size if top")
        term.send_text("2")
        term.send("C-d")
        term.send("C-d")
        term.wait_until(lambda: unread_lines(term) == 0 and term.text_rows()[5] == "2",
                        "the number read")
        term.send("C-d")
        self.assertEqual(term.exit_code(), 1, term.text())
        term.wait_for_text("End of input")
        expected = ["Vellix card generatore V1.00", "Makes a new, empty card file.",
                    "Enter file to save as", name,
                    "Enter size if top start at x:2 if bottom y:24", "2",
                    "End of input: no file written"]
        rows = [row.rstrip() for row in term.text_rows()]
        self.assertEqual(rows, expected + [""] * (len(rows) - len(expected)))
        self.assertEqual(os.listdir(d), [])


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

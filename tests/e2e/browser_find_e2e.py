"""Finding a card in the browser, in a real terminal: / asks on the last row,
Enter makes the card that shows the text current, a text that no card shows
is named on the last row until the next key."""

import os
import shutil
import tempfile
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")
STATUS = "Press H for help ║ Press I for more information."


def name_field(term):
    """The value of the sample's Name field, as row 5 shows it."""
    return term.text_rows()[4][14:38].rstrip()


def bottom_row(term):
    return term.text_rows()[24].rstrip()


class Find(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-find-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        card_file = os.path.join(self.dir, "contacts.crd")
        shutil.copyfile(SAMPLE, card_file)
        self.term = TmuxTerminal([VELLIX, card_file])
        self.addCleanup(self.term.close)
        self.term.wait_for_text("You have 3 Cards")

    def find(self, text):
        term = self.term
        term.send("/")
        term.wait_until(lambda: bottom_row(term).startswith(" Find:"), "the Find prompt")
        term.send_text(text)
        term.wait_until(lambda: text in bottom_row(term), "the text typed")
        term.send("Enter")

    def test_find_a_card_then_a_text_that_no_card_shows(self):
        term = self.term
        self.assertEqual(name_field(term), "Mara Quill")
        # The town of the second card, in the other case.
        self.find("LINDHOLM")
        term.wait_until(lambda: name_field(term) == "Tomas Brede", "the card found")
        term.wait_until(lambda: bottom_row(term) == STATUS, "the status line back")
        self.assertIn("Town:     Lindholm", term.text_rows()[6])

        # The prompt starts with the last text; a zero-padded number.
        term.send("/")
        term.wait_until(lambda: bottom_row(term) == " Find: LINDHOLM", "the last text")
        term.send_text("00042")
        term.send("Enter")
        term.wait_until(lambda: name_field(term) == "Mara Quill", "the card with Code 00042")

        self.find("nobody")
        term.wait_until(lambda: bottom_row(term) == " Not found: nobody", "the not-found line")
        self.assertEqual(name_field(term), "Mara Quill")
        # The next key is a command.
        term.send("Down")
        term.wait_until(lambda: name_field(term) == "Tomas Brede" and bottom_row(term) == STATUS,
                        "the next card and the status line")

        term.send("i")
        term.wait_for_text("║ Press / to find a card║")
        term.close()


class TypedBytes(unittest.TestCase):
    """Bytes that make no character the console can show are refused one by
    one: the keys typed after them in the same burst still arrive."""

    def test_a_burst_with_bytes_that_make_no_character(self):
        # a, é in UTF-8, b, a lone Latin-1 é, c, a byte that begins nothing, d,
        # € (not in the code page), f
        burst = b"a\xc3\xa9b\xe9c\xffd\xe2\x82\xacf"
        cases = [("C.UTF-8", " Find: aébcdf"), ("C", " Find: abcdf")]
        for locale, expected in cases:
            with self.subTest(locale):
                work = tempfile.mkdtemp(prefix="vellix-find-bytes-")
                self.addCleanup(shutil.rmtree, work, True)
                card_file = os.path.join(work, "contacts.crd")
                shutil.copyfile(SAMPLE, card_file)
                term = TmuxTerminal([VELLIX, card_file], env={"LC_ALL": locale})
                self.addCleanup(term.close)
                term.wait_for_text("You have 3 Cards")
                term.send("/")
                term.wait_until(lambda: bottom_row(term).startswith(" Find:"), "the Find prompt")
                term.send_bytes(burst)
                term.wait_until(lambda: bottom_row(term) == expected, repr(expected))
                term.send("Escape")
                # Without UTF-8 the status line's bar is a line-drawing character.
                term.wait_until(lambda: bottom_row(term).startswith("Press H for help"),
                                "the status line back")
                term.close()


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

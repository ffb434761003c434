"""The card list over a full file of 32767 cards, in a real terminal: L shows
every card one a row, the keys move the mark and the pages, / finds, a
terminal too small shows its notice and the list comes back whole, Enter
shows the card, and the file saved afterwards starts with it."""

import os
import re
import shutil
import struct
import tempfile
import unittest

import tmux_terminal
from card_bytes import CardBytes
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
COUNT = 32767
RECORD = 25  # Name: 21 bytes, Number: 4
KEYS = "  ↑↓ PgUp PgDn: move  Enter: show card  Esc: back  /: find"
STATUS = "Press H for help ║ Press I for more information."
BLUE, LIGHT_GREY, CYAN = 4, 7, 6


def record(n):
    name = b"Person %05d" % n
    return bytes([len(name)]) + name + bytes(20 - len(name)) + struct.pack("<i", n * 3)


def card_file(records):
    head = (CardBytes().signature().window(3, 4, 60, 10, RECORD)
            .string(3, 2, b"Name:     ", 20)
            .integer(2, 3, 4, b"Number:   ", 6, 0, 99999)
            .end_fields().cards(len(records), RECORD).bytes())
    return head + b"".join(records)


def list_rows(top, marked, count=COUNT):
    """Rows 2 to 25 of the list whose page starts at card `top` (1-based),
    card `marked` marked: its place, as wide as the last card's, and the
    keys."""
    rows = [f"{'Name':<20} Number".ljust(80)]
    for n in range(top, top + 22):
        rows.append(f"{'Person %05d' % n:<20} {n * 3:6d}".ljust(80) if n <= count else " " * 80)
    place = f" card {marked} of {count}".ljust(len(f" card {count} of {count}"))
    rows.append((place + KEYS).ljust(80))
    return rows


class CardListOverAFullFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-list-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.path = os.path.join(self.dir, "people.crd")
        self.records = [record(n) for n in range(1, COUNT + 1)]
        with open(self.path, "wb") as f:
            f.write(card_file(self.records))
        self.term = TmuxTerminal([VELLIX, self.path])
        self.addCleanup(self.term.close)
        self.term.wait_for_text(f"You have {COUNT} Cards")

    def rows(self):
        return [row.ljust(80) for row in self.term.text_rows()[:25]]

    def assert_list(self, top, marked):
        """The whole list screen: page from card `top`, card `marked` marked
        in cyan and every other card row on blue, the cursor on its row."""
        term = self.term
        term.wait_until(lambda: self.rows()[1:] == list_rows(top, marked) and
                        term.cells()[2 + marked - top][0].bg == CYAN,
                        f"the page from card {top} with card {marked} marked")
        self.assertRegex(self.rows()[0],
                         rf"^Vellix {{23}}\d+ memory left +You have {COUNT} Cards +$")
        cells = term.cells()
        for row in range(2, 24):
            want = CYAN if row == 2 + marked - top else BLUE
            self.assertEqual({c.bg for c in cells[row]}, {want}, f"row {row + 1}")
        self.assertEqual({c.bg for c in cells[1]}, {LIGHT_GREY})
        self.assertEqual(term.cursor(), (0, 2 + marked - top))

    def test_the_list_of_a_full_file(self):
        term = self.term
        term.send("Down", "Down")
        term.wait_until(lambda: "Person 00003" in self.rows()[4], "the third card")
        term.send("l")
        self.assert_list(1, 3)
        term.send("Up")
        self.assert_list(1, 2)
        term.send("End")
        # 32767 cards are 1489 pages of 22 and one of 9.
        self.assert_list(32759, COUNT)
        term.send("Down")
        term.send("PPage")
        self.assert_list(32737, 32745)
        term.send("Home")
        self.assert_list(1, 1)
        # Right shifts no column away: the first stays, the second is the last.
        term.send("Right")
        self.assert_list(1, 1)
        term.send("Up", "NPage", "NPage")
        self.assert_list(45, 45)

        term.send("/")
        term.wait_until(lambda: self.rows()[24].startswith(" Find: "), "the find prompt")
        term.send_text("PERSON 30100")
        term.send("Enter")
        self.assert_list(30097, 30100)

        # Too small: the notice; large enough again: the list as it was.
        term.resize(70, 20)
        term.wait_for_text("Terminal too small")
        term.resize(80, 25)
        self.assert_list(30097, 30100)

        term.send("Enter")
        term.wait_until(lambda: "Name:     Person 30100" in self.rows()[4] and
                        self.rows()[24].startswith(STATUS), "the card view on card 30100")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        self.assertEqual(term.exit_code(timeout=30), 0)
        # Saved with the card shown first, the ring's order kept.
        with open(self.path, "rb") as f:
            saved = f.read()
        self.assertEqual(saved, card_file(self.records[30099:] + self.records[:30099]))


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

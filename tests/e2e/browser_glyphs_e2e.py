"""Codes that a terminal acts on (bell, backspace, line feed, carriage
return), held in a card's values and a field's title: the terminal shows
each as its glyph, cell for cell what the headless device shows, on the card
and on the next card after paging."""

import math
import os
import re
import shutil
import tempfile
import unittest

import tmux_terminal
from card_bytes import CardBytes
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME_TITLE = b"N\x07m\x08e\r:\n  "
CARDS = [  # name, town, born, code, balance, rating
    (b"AB\x08\x08XY bell\x07", b"CR\rover\nLF", 1961, 42, 1250.75, 7),
    (b"Tomas Brede", b"Lindholm", 1978, 1307, -80.5, 3),
]


def six_byte_real(value):
    """The 6-byte real: exponent byte (biased by 129), then 39 bits of
    fraction and the sign, least significant byte first."""
    if value == 0:
        return bytes(6)
    m, e = math.frexp(abs(value))
    fraction = int((2 * m - 1) * 2**39)
    mantissa = fraction | ((1 << 39) if value < 0 else 0)
    return bytes([e + 128]) + mantissa.to_bytes(5, "little")


def card_file():
    """The form of the headless pictures' session, with these cards."""
    out = CardBytes().signature().window(3, 4, 60, 19, 62)
    out.string(3, 2, NAME_TITLE, 24).string(3, 4, b"Town:     ", 20)
    out.integer(2, 3, 6, b"Born:     ", 6, 1800, 2100)
    out.integer(3, 3, 8, b"Code:     ", 5, 0, 99999)
    out.real(3, 10, b"Balance:  ", 12, 2).slider(3, 12, b"Rating:  ", 0, 10, 1)
    out.end_fields().cards(len(CARDS), 62)
    for name, town, born, code, balance, rating in CARDS:
        out.string_value(name, 25).string_value(town, 21).i32(born).i32(code)
        out.raw(six_byte_real(balance)).i16(rating)
    return out.bytes()


def masked(rows):
    """The rows with row 1's free-memory figure, which differs from run to
    run and in its number of digits, and the blanks after it, as one mark."""
    first = re.sub(r"[#0-9]+ memory left +", "# memory left ", rows[0])
    return [first] + rows[1:]


def stored_characters(name):
    """The character rows of a stored headless picture."""
    with open(os.path.join(TESTS_DIR, "browser", "pictures", name), encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("characters") + 3
    return masked([line[4:-1] for line in lines[start:start + 25]])


def pane_characters(term):
    return masked(term.cell_rows()[:25])


class Glyphs(unittest.TestCase):
    terminals = ("screen", "xterm-256color")

    def test_interpreted_codes_show_as_their_glyphs(self):
        folder = tempfile.mkdtemp(prefix="vellix-glyphs-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "contacts.crd"), "wb") as f:
            f.write(card_file())
        for term_name in tmux_terminal.terminal_types(self):
            with self.subTest(term_name):
                term = TmuxTerminal(["sh", "-c", f'cd "$0" && exec {VELLIX} contacts.crd', folder],
                                    env={"TERM": term_name})
                self.addCleanup(term.close)
                term.wait_for_text("You have 2 Cards")
                want = stored_characters("control_codes.txt")
                term.wait_until(lambda: pane_characters(term) == want, "the card with the codes")
                self.assertEqual(term.cursor(), (48, 24))
                term.send("Down")
                want = stored_characters("control_codes_after_paging.txt")
                term.wait_until(lambda: pane_characters(term) == want, "the next card")
                term.close()


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

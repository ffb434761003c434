"""The console demo's screen in a real terminal: colours, glyphs, the cursor,
monochrome terminals, the C locale, and terminals of the wrong size."""

import os
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

DEMO = os.environ.get("VELLIX_CONSOLE_DEMO", "console_demo")

PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
CONTROL_GLYPHS = (" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
                  "►◄↕‼¶§▬↨↑↓→←∟↔▲▼")


def expected_glyph_row(high):
    """The sixteen glyphs the demo's CP437 table shows in row `high`."""
    if high < 2:
        return CONTROL_GLYPHS[high * 16:high * 16 + 16]
    if high == 7:
        return "pqrstuvwxyz{|}~⌂"
    return bytes(range(high * 16, high * 16 + 16)).decode("cp437")


def start_demo(**kwargs):
    term = TmuxTerminal([DEMO, "screen"], **kwargs)
    term.wait_for_text("Vellix console demo")
    return term


class ColourScreen(unittest.TestCase):
    def check_colour_grid(self, term, sixteen):
        cells = term.cells()
        for background in range(8):
            row = cells[2 + background]
            for foreground in range(16):
                cell = row[5 + foreground]
                name = f"bg {background} fg {foreground}: {cell}"
                self.assertEqual(cell.char, "0123456789ABCDEF"[foreground], name)
                self.assertEqual(cell.bg, PC_TO_ANSI[background], name)
                bright = foreground >= 8
                ansi = PC_TO_ANSI[foreground % 8]
                if sixteen:
                    self.assertEqual(cell.fg, ansi + (8 if bright else 0), name)
                    self.assertFalse(cell.bold, name)
                else:
                    self.assertEqual(cell.fg, ansi, name)
                    self.assertEqual(cell.bold, bright, name)

    def test_eight_colour_terminal_draws_bright_as_bold(self):
        with start_demo(env={"TERM": "screen"}) as term:
            self.assertTrue(term.alternate_on())
            self.check_colour_grid(term, sixteen=False)
            title = term.cells()[0][0]
            self.assertEqual((title.char, title.fg, title.bg, title.bold), ("V", 7, 4, True))
            self.assertIn("colour", term.text_rows()[0])

    def test_sixteen_colour_terminal_draws_bright_colours(self):
        with start_demo(env={"TERM": "screen-256color"}) as term:
            self.check_colour_grid(term, sixteen=True)
            entries = [term.cells()[19][40 + 3 * i] for i in range(4)]
            # The colour scheme: grey on blue, black on grey, black on cyan,
            # yellow on magenta.
            self.assertEqual([(c.fg, c.bg) for c in entries], [(7, 4), (0, 7), (0, 6), (11, 5)])

    def test_every_cp437_code_shows_its_glyph_and_the_cursor_stands_where_the_console_has_it(self):
        with start_demo() as term:
            rows = term.text_rows()
            for high in range(16):
                self.assertEqual(rows[2 + high][31:47], expected_glyph_row(high), f"row {high:X}")
            self.assertEqual(term.cursor(), (6, 23))


class MonochromeScreen(unittest.TestCase):
    def test_terminal_without_colours_runs_in_monochrome_mode(self):
        with start_demo(env={"TERM": "vt100"}) as term:
            self.assertIn("mono", term.text_rows()[0])
            row = term.cells()[19]
            styles = {
                "normal": (0, (False, False, False)),
                "bright": (7, (True, False, False)),
                "reverse": (14, (False, False, True)),
                "underline": (22, (False, True, False)),
            }
            for word, (column, (bold, underline, reverse)) in styles.items():
                for k, ch in enumerate(word):
                    cell = row[column + k]
                    self.assertEqual(cell.char, ch, word)
                    self.assertEqual((cell.bold, cell.underline, cell.reverse),
                                     (bold, underline, reverse), f"{word}: {cell}")
                    self.assertIsNone(cell.fg, word)
            # Black on black shows nothing; the scheme's entries are the
            # monochrome ones: normal, reverse, reverse, normal.
            self.assertEqual("".join(c.char for c in row[32:38]).strip(), "")
            self.assertEqual([row[40 + 3 * i].reverse for i in range(4)],
                             [False, True, True, False])


class PlainLocaleScreen(unittest.TestCase):
    def test_c_locale_draws_line_drawing_and_ascii_stand_ins(self):
        with start_demo(env={"LC_ALL": None}) as term:
            rows = term.cell_rows()
            frames_c = rows[2 + 0xC][31:47]
            self.assertEqual(frames_c[4], "─")   # C4
            self.assertEqual(frames_c[13], "─")  # CD: double lines as single
            self.assertEqual(frames_c[9], "┌")   # C9
            self.assertEqual(rows[2 + 0xB][31 + 3], "│")
            self.assertEqual(rows[2 + 0x8][31:35], "Cuea")
            self.assertEqual(rows[2 + 0x4][31:47], "@ABCDEFGHIJKLMNO")
            shades = rows[2 + 0xB][31:34]
            self.assertEqual(len(set(shades)), 1)
            self.assertNotIn(shades[0], " ?")


class TerminalSize(unittest.TestCase):
    def test_small_terminal_shows_a_notice_holds_keys_and_redraws_when_large_enough(self):
        with TmuxTerminal([DEMO, "screen"], width=80, height=24) as term:
            term.wait_for_text("Needs 80x25, has 80x24")
            term.send("a")
            term.resize(60, 20)
            term.wait_for_text("Needs 80x25, has 60x20")
            self.assertNotIn("count", term.text())
            term.resize(100, 30)
            term.wait_for_text("count 1")
            rows = term.text_rows()
            self.assertTrue(rows[0].startswith("Vellix console demo"))
            self.assertIn("key ch 097 scan 000", rows[21])
            self.assertNotIn("Needs", term.text())
            self.assertEqual(rows[2 + 4][31:47], "@ABCDEFGHIJKLMNO")
            # Beyond the 80x25 screen the terminal stays blank.
            self.assertTrue(all(len(r.rstrip()) <= 80 for r in rows))
            self.assertTrue(all(r.strip() == "" for r in rows[25:]))


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

"""The card browser in the terminals people have: the editing keys under
terminal descriptions that do not list what the terminal sends, an escape
sequence split by a slow link, Ctrl-C while the terminal is too small and
keys are held, a terminal that reports no size, and a terminal that grew
while the browser ran."""

import os
import shutil
import time
import unittest

import tmux_terminal
from browser_session import SAMPLE, BrowserSession, name_field


class Workspace(BrowserSession):
    folder_prefix = "vellix-terminals-"

    def browse(self, **kwargs):
        return super().browse(self.card_file, **kwargs)

    def open_sample(self, **kwargs):
        term = self.browse(**kwargs)
        term.wait_for_text("You have 3 Cards")
        return term


class EditingKeys(Workspace):
    # tmux sends Home, End, Ins and Del as ESC [ 1 ~, ESC [ 4 ~, ESC [ 2 ~
    # and ESC [ 3 ~, F2 as ESC O Q and Shift+Tab as ESC [ Z; neither
    # description lists all of them.
    terminals = ("xterm-256color", "vt100")

    def test_editing_keys_work_whatever_the_description_lists(self):
        for term_name in tmux_terminal.terminal_types(self):
            with self.subTest(term_name):
                shutil.copyfile(SAMPLE, self.card_file)
                term = self.open_sample(env={"TERM": term_name})
                term.send("Enter")
                term.wait_for_text("Edit  │")
                term.send("End")  # not the first key that replaces the text
                term.send_text("X")
                term.send("Home")
                term.send_text("Y")
                term.send("DC")  # the M after the Y
                term.send("F2")
                term.wait_until(lambda: name_field(term) == "Yara QuillX", "the edited name")
                term.send("IC")
                term.wait_for_text("Edit  │")
                term.send_text("Nova Rell")
                term.send("F2")
                term.wait_for_text("You have 4 Cards")
                self.assertEqual(name_field(term), "Nova Rell")
                term.send("BTab")
                term.wait_until(lambda: name_field(term) == "Yara QuillX",
                                "the card before the new one")
                self.hang_up(term)


class SplitSequences(Workspace):
    measures_time = True

    def send_split_up(self, term, pause):
        term.send_bytes(b"\x1b")
        time.sleep(pause)  # the pause is what this test is about
        term.send_bytes(b"[A")

    def test_a_late_tail_after_a_lone_esc_is_dropped(self):
        inode = os.stat(self.card_file).st_ino
        term = self.open_sample()
        self.send_split_up(term, 0.060)
        # The Esc counts on its own and asks; the rest of the sequence must
        # not answer the question (its "[" would be a "no").
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        self.assertEqual(term.exit_code(timeout=15), 0)
        self.assertNotEqual(os.stat(self.card_file).st_ino, inode, "the file was not saved")

    def test_a_longer_escape_delay_takes_the_split_sequence_whole(self):
        term = self.open_sample(env={"ESCDELAY": "200"})
        self.send_split_up(term, 0.060)
        term.wait_until(lambda: name_field(term) == "Ilse Varga", "the card before the first")
        self.assertNotIn("Update card file", term.text())
        self.hang_up(term)


class TooSmall(Workspace):
    def test_ctrl_c_ends_the_program_whatever_keys_are_held(self):
        term = self.browse(width=60, height=20)
        term.wait_for_text("Terminal too small")
        term.send(*["Down"] * 70)
        term.send("C-c")
        self.assertEqual(term.exit_code(), 255)
        self.assertTrue(term.modes_restored())


class UnknownSize(Workspace):
    def test_a_terminal_without_a_size_is_drawn_as_80x25(self):
        known = self.open_sample()
        expected = known.text_rows()
        term = self.open_sample(prelude="stty rows 0 cols 0")
        self.assertEqual(term.text_rows(), expected)
        term.send("Down")
        term.wait_until(lambda: name_field(term) == "Tomas Brede", "the second card")
        self.hang_up(term)


class Growing(Workspace):
    def test_leaving_after_the_terminal_grew_gives_the_normal_screen_back(self):
        for name, leave, left in (("Esc, N", ["Escape", "n"], [], ),
                                  ("Ctrl-C", ["C-c"], ["^C"])):
            with self.subTest(name):
                term = self.open_sample(prelude="printf 'line one\\nline two\\n'")
                term.resize(100, 30)
                # A key read after the redraw for the new size.
                term.send("Down")
                term.wait_until(lambda: name_field(term) == "Tomas Brede", "the second card")
                for key in leave:
                    if key == "n":
                        term.wait_for_text("Update card file (Y/N)?")
                    term.send(key)
                term.exit_code(timeout=15)
                term.wait_until(lambda: not term.alternate_on(), "the normal screen")
                expected = ["line one", "line two"] + left
                expected += [""] * (30 - len(expected))
                self.assertEqual([row.rstrip() for row in term.text_rows()[:30]], expected)
                self.assertEqual(term.cursor(), (0, len(expected) - expected.count("")))
                term.close()


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

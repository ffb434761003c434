"""What reaches the card browser from the terminal is keys only: reports that
the terminal sends of itself are passed over wherever the browser reads,
a burst of any length is read in full, a key split by a slow link is not
taken for keys, a paste is text in a field and nothing elsewhere, and what
is typed while the screen wipes is left for the shell."""

import os
import shlex
import struct
import time
import unittest

import tmux_terminal
from browser_session import SAMPLE, VELLIX, BrowserSession, name_field, read, screen
from tmux_terminal import TmuxTerminal

TERMS = ("xterm-256color", "tmux-256color", "linux")

# What terminals left in mouse, focus or paste mode by another program send.
# The X10 report is a click at column 72, row 1: its position bytes are the
# letters h and !, the first of which is the help key.
REPORTS = [
    ("X10 mouse", b"\x1b[M h!"),
    ("X10 mouse, position !!", b"\x1b[M!!!"),
    ("SGR mouse", b"\x1b[<0;1;1M"),
    ("SGR mouse release", b"\x1b[<0;1;1m"),
    ("urxvt mouse", b"\x1b[32;72;1M"),
    ("focus in", b"\x1b[I"),
    ("focus out", b"\x1b[O"),
    ("paste start and end", b"\x1b[200~\x1b[201~"),
    ("OSC", b"\x1b]11;rgb:0000/0000/0000\x07"),
]


def numbered_cards(count):
    """The sample card file with `count` cards, named Card 1, Card 2...,
    the rest of each taken from the sample's cards in turn."""
    data = read(SAMPLE)
    size = struct.unpack("<h", data[12:14])[0]
    count_at = len(data) - 3 * size - 4
    head, records = data[:count_at], data[count_at + 4:]
    cards = []
    for i in range(count):
        name = f"Card {i + 1}".encode()
        record = records[i % 3 * size:(i % 3 + 1) * size]
        # The Name field's value comes first: a length and 24 characters.
        cards.append(bytes([len(name)]) + name.ljust(24, b"\0") + record[25:])
    return head + struct.pack("<hH", count, size) + b"".join(cards)


class Workspace(BrowserSession):
    folder_prefix = "vellix-input-"

    def open_sample(self, **kwargs):
        """The browser on a fresh copy of the sample, alone in the folder:
        nothing kept by an earlier session of the test beside it."""
        for name in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, name))
        self.copy_of_sample("contacts.crd")
        return super().open_sample(**kwargs)

    def assert_no_key_before_and_at_the_question(self, data, asking, what, term=None, **kwargs):
        """`data` is neither a command at the card screen, where the screen
        after it and Esc is the one Esc alone gives (`asking`), nor an answer
        at the update question, where the user's Y saves. In a session of
        its own unless `term` is one at the card screen."""
        term = term or self.open_sample(**kwargs)
        inode = os.stat(self.card_file).st_ino
        term.send_bytes(data)
        self.ask_to_leave(term)
        self.assertEqual(screen(term), asking)
        term.send_bytes(data)
        term.send("y")
        self.assert_saved(term, inode, what)
        term.close()

    def reference_screen(self, keys, wait, **kwargs):
        """The whole screen after typing `keys` (tmux names) in a session of
        its own, once `wait` holds."""
        term = self.open_sample(**kwargs)
        term.send(*keys)
        term.wait_until(lambda: wait(term), "the reference screen")
        rows = screen(term)
        self.hang_up(term)
        return rows


class Reports(Workspace):
    """Each report at the card screen, in a field and at a question, in one
    session per terminal type; its screens are those of a session that
    typed the same keys without the reports."""

    terminals = TERMS

    def go_through(self, term, report):
        """For each report (or none): at the card screen before Down and Up,
        in a field before X and F2 (then the X taken back), and at the
        delete question before its yes. The whole screen after each."""
        screens = []
        cards = len(REPORTS) + 3
        for what, data in REPORTS:
            current = name_field(term)
            # At the card screen: neither a command nor the first key's worth.
            if report:
                term.send_bytes(data)
            term.send("Down")
            term.wait_until(lambda: name_field(term) != current, f"{what}: the next card")
            screens.append((f"{what} at the card screen", screen(term)))
            term.send("Up")
            term.wait_until(lambda: name_field(term) == current, f"{what}: back")
            # In a field: nothing typed, and not the first key.
            term.send("Enter")
            term.wait_for_text("Edit  │")
            term.send("End")
            if report:
                term.send_bytes(data)
            term.send("X", "F2")
            term.wait_until(lambda: "Edit  │" not in term.text(), f"{what}: the edit to end")
            screens.append((f"{what} in a field", screen(term)))
            term.send("Enter")
            term.wait_for_text("Edit  │")
            term.send("End", "BSpace", "F2")
            term.wait_until(lambda: "Edit  │" not in term.text() and name_field(term) == current,
                            f"{what}: the X taken back")
            # At the question: not taken for an answer.
            term.send("DC")
            term.wait_for_text("Delete this card (Y/N)?")
            if report:
                term.send_bytes(data)
            term.send("y")
            cards -= 1
            term.wait_until(lambda: f"You have {cards} Cards" in term.text()
                            and name_field(term) != current, f"{what}: the card deleted")
            screens.append((f"{what} at the delete question", screen(term)))
        return screens

    def test_reports_are_no_keys_at_the_card_screen_in_a_field_and_at_the_question(self):
        for term_name in tmux_terminal.terminal_types(self):
            env = {"TERM": term_name}
            with open(self.card_file, "wb") as f:
                f.write(numbered_cards(len(REPORTS) + 3))
            term = self.browse(self.card_file, env=env)
            term.wait_for_text(f"You have {len(REPORTS) + 3} Cards")
            expected = self.go_through(term, report=False)
            self.ask_to_leave(term)
            asking = screen(term)
            self.hang_up(term)

            with open(self.card_file, "wb") as f:
                f.write(numbered_cards(len(REPORTS) + 3))
            term = self.browse(self.card_file, env=env)
            term.wait_for_text(f"You have {len(REPORTS) + 3} Cards")
            for (what, got), (_, wanted) in zip(self.go_through(term, report=True), expected):
                with self.subTest(term=term_name, step=what):
                    self.assertEqual(got, wanted)
            # Every report before the Esc that asks, and before the answer.
            self.assert_no_key_before_and_at_the_question(
                b"".join(data for _, data in REPORTS), asking,
                f"{term_name}: the question answered by a report", term=term)


class Bursts(Workspace):
    def test_a_burst_of_any_length_is_read_in_full_and_in_order(self):
        letters = "abcdefghijklmnopqrstuvwxyz"
        for count in (200, 5000):
            with self.subTest(count):
                text = (letters * (count // len(letters) + 1))[:count]
                # The field keeps its first 24 characters; Ctrl+J accepts the
                # card, and Down after it goes to the next.
                expected = self.reference_screen(
                    ["Enter", "C-y", text[:24], "C-j", "Down"],
                    lambda t: name_field(t) == "Tomas Brede")
                term = self.open_sample()
                term.send("Enter")
                term.wait_for_text("Edit  │")
                term.send_bytes(b"\x19" + text.encode() + b"\n\x1b[B")
                term.wait_until(lambda: name_field(term) == "Tomas Brede", "the second card",
                                timeout=30)
                self.assertEqual(screen(term), expected)
                term.send("Up")
                term.wait_until(lambda: name_field(term) == text[:24], "the edited card")
                self.hang_up(term)


class SplitKeys(Workspace):
    measures_time = True

    def send_up_in_pieces(self, term, pause):
        for piece in (b"\x1b", b"[", b"A"):
            term.send_bytes(piece)
            time.sleep(pause)  # the pause between the pieces is what is tested

    def test_a_key_split_into_pieces_never_answers_the_question(self):
        for pause in (0.050, 0.100, 0.250):
            with self.subTest(pause):
                term = self.open_sample()
                inode = os.stat(self.card_file).st_ino
                # The Esc counts on its own and asks; its late pieces are
                # passed over, and the answer is the user's.
                self.send_up_in_pieces(term, pause)
                term.wait_for_text("Update card file (Y/N)?")
                term.send("y")
                self.assert_saved(term, inode, f"pieces {pause} s apart")
                term.close()

    def test_over_ssh_the_esc_waits_long_enough_for_pieces_50_ms_apart(self):
        for variable in ("SSH_CONNECTION", "SSH_TTY"):
            with self.subTest(variable):
                term = self.open_sample(env={variable: "set"})
                self.send_up_in_pieces(term, 0.050)
                term.wait_until(lambda: name_field(term) == "Ilse Varga", "the last card")
                self.assertNotIn("Update card file", term.text())
                self.hang_up(term)


class Paste(Workspace):
    def paste(self, term, text):
        term.send_bytes(b"\x1b[200~" + text + b"\x1b[201~")

    def test_a_paste_into_a_field_is_its_text_with_line_ends_as_blanks(self):
        expected = self.reference_screen(
            ["Enter", "Line1 Line2 X Y Z", "F2"],
            lambda t: name_field(t) == "Line1 Line2 X Y Z")
        term = self.open_sample()
        term.send("Enter")
        term.wait_for_text("Edit  │")
        # Its first character replaces the name as a first key does; Ctrl+J
        # and Esc in it are no commands.
        self.paste(term, b"Line1\rLine2\nX\r\nY\tZ\x1b\x0a\x03")
        term.send("F2")
        term.wait_until(lambda: "Edit  │" not in term.text(), "the edit to end")
        self.assertEqual(screen(term), expected)
        self.hang_up(term)

    def test_a_paste_outside_a_field_is_passed_over(self):
        asking = self.reference_screen(["Escape"], lambda t: "Update card file (Y/N)?" in t.text())
        term = self.open_sample()
        inode = os.stat(self.card_file).st_ino
        self.paste(term, b"h\r\x1bi")
        self.ask_to_leave(term)
        self.assertEqual(screen(term), asking)
        self.paste(term, b"n")
        term.send("y")
        self.assert_saved(term, inode, "the question answered by a paste")


class TypeAhead(Workspace):
    def test_keys_typed_during_the_wipe_reach_what_reads_the_terminal_next(self):
        out = os.path.join(self.dir, "out")
        command = (f"{shlex.quote(VELLIX)} {shlex.quote(self.card_file)}; "
                   f"IFS= read -r line; printf '%s' \"$line\" > {shlex.quote(out)}; "
                   "exec sleep 3600")
        for answer in ("n", "y"):
            with self.subTest(answer):
                term = TmuxTerminal([], shell_command=command,
                                    env={"TERM": "screen", "LC_ALL": "C.UTF-8"})
                self.addCleanup(term.close)
                term.wait_for_text("You have 3 Cards")
                self.ask_to_leave(term)
                term.send(answer)
                term.wait_until(lambda: "Update card file" not in term.text_rows()[24],
                                "the wipe")
                # A Ctrl-C among them is left unread too: the program goes on.
                term.send_text("echo typed-during-exit")
                term.send("C-c")
                term.send_text("x")
                term.send("C-j")
                term.wait_until(lambda: os.path.exists(out), "the line read after the program")
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"echo typed-during-exit\x03x")
                os.remove(out)
                term.close()


def wakeups(pid):
    """How often the process has been switched to, so far."""
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if "ctxt_switches" in line)
    return sum(int(v) for v in fields.values())


class Idle(Workspace):
    measures_time = True

    def test_a_box_waits_for_its_key_without_waking(self):
        for key, shows in (("h", "HELP"), ("i", "INFO")):
            with self.subTest(key):
                term = self.open_sample()
                pid = term.program_pid()
                term.send(key)
                term.wait_for_text(shows)
                before = wakeups(pid)
                time.sleep(1.0)  # the time the program is watched while idle
                # None in a second; a wait of 50 ms would give twenty.
                self.assertLessEqual(wakeups(pid) - before, 2)
                term.send("Escape")  # closes the box, and asks
                term.wait_for_text("Update card file (Y/N)?")
                self.hang_up(term)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

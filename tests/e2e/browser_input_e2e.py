"""What reaches the card browser from the terminal is keys only: reports that
the terminal sends of itself are passed over wherever the browser reads,
a burst of any length is read in full, a key split by a slow link is not
taken for keys, a paste is text in a field and nothing elsewhere, and what
is typed while the screen wipes is left for the shell."""

import os
import re
import shlex
import shutil
import tempfile
import time
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

VELLIX = os.environ.get("VELLIX_VELLIX", "vellix")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "contacts.crd")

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


def screen(term):
    """The whole screen as drawn, but for the free-memory figure, which
    follows the memory the system has free when each session starts."""
    rows = term.cell_rows()
    rows[0] = re.sub(r"\d+(?= memory left)", lambda m: "#" * len(m.group()), rows[0])
    return rows


def name_field(term):
    """The value of the sample's Name field, as row 5 shows it."""
    return term.text_rows()[4][14:38].rstrip()


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vellix-input-")
        self.card_file = os.path.join(self.dir, "contacts.crd")
        shutil.copyfile(SAMPLE, self.card_file)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def open_sample(self, **kwargs):
        shutil.copyfile(SAMPLE, self.card_file)
        term = TmuxTerminal([VELLIX, self.card_file], **kwargs)
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        return term

    def ask_to_leave(self, term):
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")

    def leave(self, term):
        """Ends the session without saving, as a user does: a session cut
        off would keep its cards beside the file for the next one."""
        if "Update card file (Y/N)?" not in term.text():
            self.ask_to_leave(term)
        term.send("n")
        self.assertEqual(term.exit_code(timeout=15), 0)
        term.close()

    def assert_saved(self, term, inode, what):
        self.assertEqual(term.exit_code(timeout=15), 0, what)
        self.assertNotEqual(os.stat(self.card_file).st_ino, inode, f"{what}: not saved")

    def assert_no_key_before_and_at_the_question(self, data, asking, what, **kwargs):
        """`data` is neither a command at the card screen, where the screen
        after it and Esc is the one Esc alone gives (`asking`), nor an answer
        at the update question, where the user's Y saves."""
        term = self.open_sample(**kwargs)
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
        self.leave(term)
        return rows


class Reports(Workspace):
    def test_reports_are_no_keys_at_the_card_screen_in_a_field_and_at_the_question(self):
        for term_name in TERMS:
            env = {"TERM": term_name}
            asking = self.reference_screen(
                ["Escape"], lambda t: "Update card file (Y/N)?" in t.text(), env=env)
            edited = self.reference_screen(
                ["Enter", "End", "X", "F2"], lambda t: name_field(t) == "Mara QuillX", env=env)
            for what, report in REPORTS:
                with self.subTest(term=term_name, report=what):
                    # Neither a command nor a beep's worth of a key, nor an
                    # answer.
                    self.assert_no_key_before_and_at_the_question(
                        report, asking, "the question answered by a report", env=env)

                    # In a field: nothing typed, and not the first key.
                    term = self.open_sample(env=env)
                    term.send("Enter")
                    term.wait_for_text("Edit  │")
                    term.send("End")
                    term.send_bytes(report)
                    term.send("X", "F2")
                    term.wait_until(lambda: "Edit  │" not in term.text(), "the edit to end")
                    self.assertEqual(screen(term), edited)
                    self.leave(term)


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
                self.leave(term)


class SplitKeys(Workspace):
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
                self.leave(term)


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
        self.leave(term)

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
                self.leave(term)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

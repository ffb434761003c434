"""Keys typed in a real terminal as the console demo receives them: the PC's
extended keys and scan codes, control keys that must arrive as bytes, typed
UTF-8 text, and a lone Esc without the library's long escape delay."""

import os
import tempfile
import time
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

DEMO = os.environ.get("VELLIX_CONSOLE_DEMO", "console_demo")

# (what tmux types, character, scan code); tmux's names for the keys.
EXTENDED_KEYS = [
    ("Up", 0, 72), ("Down", 0, 80), ("Left", 0, 75), ("Right", 0, 77),
    ("Home", 0, 71), ("End", 0, 79), ("IC", 0, 82), ("DC", 0, 83),
    ("PPage", 0, 73), ("NPage", 0, 81), ("BTab", 0, 15),
] + [(f"F{n}", 0, 58 + n) for n in range(1, 11)]

# With Shift, Ctrl or Alt they are the plain keys.
MODIFIED_KEYS = [("C-Up", 0, 72), ("M-Left", 0, 75), ("S-Right", 0, 77), ("C-Home", 0, 71),
                 ("S-DC", 0, 83), ("C-F2", 0, 60)]

ORDINARY_KEYS = [
    ("BSpace", 8, 0), ("C-h", 8, 0), ("Enter", 13, 0), ("Tab", 9, 0), ("C-j", 10, 0),
    ("C-s", 19, 0), ("C-q", 17, 0), ("C-v", 22, 0), ("C-y", 25, 0), ("C-o", 15, 0),
    ("C-a", 1, 0), ("C-\\", 28, 0), ("a", 97, 0), ("Z", 90, 0),
]

# Keys with no PC meaning arrive as the extended key 0.
MEANINGLESS_KEYS = [("M-x", 0, 0), ("F11", 0, 0), ("F12", 0, 0), ("C-F11", 0, 0)]

TYPED_TEXT = [("é", 130, 0), ("░", 176, 0), ("£", 156, 0), ("€", 0, 0), ("中", 0, 0)]


class Keys(unittest.TestCase):
    measures_time = True  # the lone Esc's delay

    def setUp(self):
        self.log = tempfile.NamedTemporaryFile(prefix="vellix-keys-", delete=False).name
        self.term = TmuxTerminal([DEMO, "screen", self.log], env={"TERM": "screen"})
        self.term.wait_for_text("Vellix console demo")
        self.count = 0

    def tearDown(self):
        self.term.close()
        os.unlink(self.log)

    def press(self, send):
        self.count += 1
        send()
        self.term.wait_for_text(f"count {self.count}")
        return self.term.text_rows()[21]

    def check_keys(self, keys, typed=False):
        for key, ch, scan in keys:
            if typed:
                row = self.press(lambda: self.term.send_text(key))
            else:
                row = self.press(lambda: self.term.send(key))
            self.assertIn(f"key ch {ch:03} scan {scan:03} count {self.count}", row, key)

    def test_extended_keys_arrive_with_their_scan_codes(self):
        self.check_keys(EXTENDED_KEYS)

    def test_modified_keys_arrive_as_the_plain_keys(self):
        self.check_keys(MODIFIED_KEYS)

    def test_control_keys_arrive_as_their_bytes(self):
        self.check_keys(ORDINARY_KEYS)

    def test_keys_without_a_pc_equivalent_arrive_as_extended_key_zero(self):
        self.check_keys(MEANINGLESS_KEYS)
        # and nothing of their sequences leaks out as typed text
        self.press(lambda: self.term.send("b"))
        self.assertIn("key ch 098", self.term.text_rows()[21])

    def test_typed_utf8_arrives_as_cp437(self):
        self.check_keys(TYPED_TEXT, typed=True)

    def logged_latency_ms(self, send):
        """Time from typing a key to its arrival in the program, in ms."""
        with open(self.log) as f:
            before = len(f.readlines())
        start = time.monotonic() * 1000.0
        self.press(send)
        with open(self.log) as f:
            arrived, ch, _ = f.readlines()[before].split()
        return float(arrived) - start, int(ch)

    def test_lone_escape_arrives_within_the_short_escape_delay(self):
        plain = min(self.logged_latency_ms(lambda: self.term.send("x"))[0] for _ in range(3))
        escapes = [self.logged_latency_ms(lambda: self.term.send("Escape")) for _ in range(3)]
        self.assertTrue(all(ch == 27 for _, ch in escapes), escapes)
        extra = min(ms for ms, _ in escapes) - plain
        print(f"lone Esc: {extra:.1f} ms more than a plain key ({plain:.1f} ms)")
        # The escape delay is 25 ms; the library's default of a second fails.
        self.assertLess(extra, 25 + 15)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

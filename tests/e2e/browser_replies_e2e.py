"""Replies that a terminal sends of itself come as strings of every kind (DCS,
SOS, PM and APC besides OSC), begun with Esc or by a C1 control: none of
them is a key to the browser, neither an answer to the update question nor
text typed into a field."""

import unittest

import tmux_terminal
from browser_input_e2e import Workspace, name_field, screen

# What terminals answer to the queries of a program that ran before.
ESC_STRINGS = [
    ("XTGETTCAP reply", b"\x1bP1+r6b75=1b4f41\x1b\\"),
    ("XTGETTCAP refusal", b"\x1bP0+r6b75\x1b\\"),
    ("DECRQSS reply", b"\x1bP1$r0m\x1b\\"),
    ("graphics reply", b"\x1b_Gi=1;OK\x1b\\"),
    ("PM", b"\x1b^note\x1b\\"),
    ("SOS ended by BEL", b"\x1bXtext\x07"),
]

# The same with C1 controls (DCS, APC, PM, SOS, OSC; ST), encoded in the
# locale: UTF-8, or single bytes.
C1_STRINGS = [
    ("C1 DCS", "\x901$r0m\x9c"),
    ("C1 APC", "\x9fGi=1;OK\x1b\\"),
    ("C1 PM", "\x9enote\x9c"),
    ("C1 SOS", "\x98text\x07"),
    ("C1 OSC", "\x9d0;title\x9c"),
]

LOCALES = [
    ("C.UTF-8", ESC_STRINGS + [(what, s.encode("utf-8")) for what, s in C1_STRINGS]),
    ("C", [(what, s.encode("latin-1")) for what, s in C1_STRINGS]),
]


class StringsInALocale:
    """The strings of one locale (LOCALE, an entry of LOCALES), each locale
    a test class of its own so that they run side by side."""

    LOCALE = None

    def test_strings_are_no_keys_at_the_question_and_in_a_field(self):
        for locale, strings in [self.LOCALE]:
            env = {"TERM": "xterm-256color", "LC_ALL": locale}
            asking = self.reference_screen(
                ["Escape"], lambda t: "Update card file (Y/N)?" in t.text(), env=env)
            # In a field: nothing typed, and not the first key. Each edit is
            # given up after its X, so the screen is the one of the first.
            term = self.open_sample(env=env)
            typing = None
            for what, string in [("nothing", b"")] + strings:
                with self.subTest(locale=locale, string=what, where="in a field"):
                    term.send("Enter")
                    term.wait_for_text("F2-To Accept")
                    term.send("End")
                    if string:
                        term.send_bytes(string)
                    term.send("X")
                    term.wait_until(lambda: name_field(term).endswith("X"), "the X typed")
                    self.assertEqual(name_field(term), "Mara QuillX")
                    typing = typing or screen(term)
                    self.assertEqual(screen(term), typing)
                    term.send("Escape")
                    term.wait_until(lambda: name_field(term) == "Mara Quill", "the edit given up")
            self.leave(term)

            for what, string in strings:
                with self.subTest(locale=locale, string=what, where="at the question"):
                    self.assert_no_key_before_and_at_the_question(string, asking, what, env=env)


class TerminalStringsUtf8(StringsInALocale, Workspace):
    LOCALE = LOCALES[0]


class TerminalStringsSingleByte(StringsInALocale, Workspace):
    LOCALE = LOCALES[1]


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

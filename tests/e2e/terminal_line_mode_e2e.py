"""Line mode: the console's text on standard output and typed lines from
standard input, from a pipe with no terminal at all and through a real
terminal's own line editing."""

import os
import subprocess
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

DEMO = os.environ.get("VELLIX_CONSOLE_DEMO", "console_demo")
BARE_ENV = {"PATH": "/usr/bin:/bin"}  # no TERM, no locale


def run_lines(data, locale="C.UTF-8"):
    env = dict(BARE_ENV)
    if locale:
        env["LC_ALL"] = locale
    return subprocess.run([DEMO, "lines"], input=data, env=env, capture_output=True,
                          timeout=10)


class LinesFromAPipe(unittest.TestCase):
    def test_lines_are_read_converted_and_cut_and_the_end_is_reported(self):
        long_line = "x" * 200
        data = ("hello\ncafé €\r\n" + long_line + "\n\nlast").encode()
        result = run_lines(data)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode().split("\n"), [
            "café ╔═╗ ░▒▓█",
            "line? got [hello] 5",
            "line? got [caf\u00e9 ?] 6",
            "line? got [" + "x" * 126 + "] 126",
            "line? got [] 0",
            "line? got [last] 4",
            "line? end of input",
            "",
        ])

    def test_plain_c_locale_writes_ascii_and_reads_unknown_bytes_as_question_marks(self):
        result = run_lines("café\n".encode(), locale=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode("ascii").split("\n"), [
            "cafe +-+ ####",
            "line? got [caf??] 5",
            "line? end of input",
            "",
        ])

    def test_empty_input_ends_at_once(self):
        result = subprocess.run([DEMO, "lines"], stdin=subprocess.DEVNULL, env=BARE_ENV,
                                capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.split(b"\n")[1:], [b"line? end of input", b""])


class LinesFromATerminal(unittest.TestCase):
    def start(self):
        term = TmuxTerminal([DEMO, "lines"])
        term.wait_for_text("line?")
        return term

    def test_typed_lines_use_the_terminals_line_editing_and_ctrl_d_ends(self):
        with self.start() as term:
            term.send_text("ab")
            term.send("BSpace")
            term.send_text("xé")
            term.send("Enter")
            term.wait_for_text("got [axé] 3")
            term.send("C-d")
            self.assertEqual(term.exit_code(), 0)
            self.assertIn("end of input", term.text())
            self.assertTrue(term.modes_restored())

    def test_ctrl_c_while_reading_a_line_is_ctrl_break(self):
        with self.start() as term:
            term.send_text("abc")
            term.send("C-c")
            self.assertEqual(term.exit_code(), 255)
            self.assertTrue(term.modes_restored())
            term.wait_for_text("^C")
            self.assertEqual(term.text().count("^C"), 1, term.text())
            self.assertNotIn("end of input", term.text())


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

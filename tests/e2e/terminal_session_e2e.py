"""The life of a program in a real terminal: giving the terminal back on
Ctrl-C, on SIGTERM and SIGHUP, suspending on Ctrl-Z; refusing to start the
screen without a terminal; the bell and the delay."""

import os
import signal
import subprocess
import time
import unittest

import tmux_terminal
from tmux_terminal import TmuxTerminal

DEMO = os.environ.get("VELLIX_CONSOLE_DEMO", "console_demo")


def start_demo(**kwargs):
    term = TmuxTerminal([DEMO, "screen"], **kwargs)
    term.wait_for_text("Vellix console demo")
    return term


def demo_pid(term):
    shell = int(term.info("#{pane_pid}"))
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        if children:
            return int(children[0])
        time.sleep(0.02)
    raise AssertionError("the demo has no process")


class GivingBack(unittest.TestCase):
    def check_given_back(self, term, code):
        self.assertEqual(term.exit_code(), code)
        self.assertTrue(term.modes_restored(), "terminal modes differ after the program")
        # The emulator may still be reading the program's last output.
        term.wait_until(lambda: not term.alternate_on() and term.info("#{cursor_flag}") == "1",
                        "the normal screen with a visible cursor")
        text = term.text()
        self.assertIn("before screen", text)
        self.assertNotIn("after screen", text)
        return text

    def test_ctrl_c_is_ctrl_break(self):
        with start_demo() as term:
            term.send("C-c")
            text = self.check_given_back(term, 255)
            lines = [line for line in text.split("\n") if line]
            self.assertEqual(lines, ["before screen", "^C"])

    def test_ctrl_c_while_the_terminal_is_too_small(self):
        with TmuxTerminal([DEMO, "screen"], height=24) as term:
            term.wait_for_text("Needs 80x25")
            term.send("C-c")
            self.check_given_back(term, 255)

    def test_sigterm_and_sighup_end_the_program_with_the_terminal_given_back(self):
        for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP")):
            with self.subTest(name), start_demo() as term:
                os.kill(demo_pid(term), number)
                self.check_given_back(term, 128 + number)

    def test_normal_end_gives_the_terminal_back(self):
        with start_demo() as term:
            term.send("q")
            self.assertEqual(term.exit_code(), 0)
            self.assertTrue(term.modes_restored())
            term.wait_until(lambda: not term.alternate_on(), "the normal screen")
            lines = [line for line in term.text().split("\n") if line]
            self.assertEqual(lines, ["before screen", "after screen"])


class Suspend(unittest.TestCase):
    def test_ctrl_z_suspends_to_the_shell_and_fg_redraws(self):
        shell = ("env -i PATH=/usr/bin:/bin TERM=screen LC_ALL=C.UTF-8 PS1='shell$ ' "
                 "bash --norc --noprofile -i")
        with TmuxTerminal(None, shell_command=shell) as term:
            term.wait_for_text("shell$")
            term.send_text(f"{DEMO} screen\n")
            term.wait_for_text("Vellix console demo")
            term.send("C-z")
            term.wait_until(lambda: not term.alternate_on(), "the terminal given back")
            term.wait_until(lambda: term.text().rstrip().endswith("shell$"), "the prompt")
            term.send_text("fg\n")
            term.wait_until(term.alternate_on, "the screen taken again")
            term.wait_for_text("Vellix console demo")
            self.assertEqual(term.cell_rows()[2 + 4][31:47], "@ABCDEFGHIJKLMNO")
            term.send("a")
            # Ctrl-Z was no key: this is the first one.
            term.wait_for_text("key ch 097 scan 000 count 1")
            term.send("q")
            term.wait_for_text("after screen")


class NoTerminal(unittest.TestCase):
    def run_demo(self, env, **kwargs):
        started = time.monotonic()
        result = subprocess.run([DEMO, "screen"], env=env, capture_output=True, text=True,
                                timeout=10, **kwargs)
        self.assertLess(time.monotonic() - started, 5)
        return result

    def test_screen_without_a_terminal_is_one_line_and_exit_code_1(self):
        result = self.run_demo({"TERM": "xterm", "PATH": "/usr/bin:/bin"},
                               stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stderr.strip().split("\n")), 1, result.stderr)
        self.assertIn("terminal", result.stderr)
        self.assertEqual(result.stdout, "before screen\n")

    def test_term_naming_no_usable_terminal(self):
        for term_name in ("no-such-terminal", "dumb", ""):
            with self.subTest(term_name), TmuxTerminal([DEMO, "screen"],
                                                        env={"TERM": term_name}) as term:
                self.assertEqual(term.exit_code(), 1)
                self.assertIn("terminal", term.text())
                self.assertTrue(term.modes_restored())


class SoundAndTime(unittest.TestCase):
    measures_time = True

    def bell_flag(self, term):
        return term.tmux("display-message", "-p", "-t", "t:0", "#{window_bell_flag}").strip()

    def test_tone_rings_the_bell_and_delay_waits(self):
        with start_demo() as term:
            # tmux flags a bell on a window that is not the one shown.
            term.tmux("set-option", "-g", "monitor-bell", "on")
            term.tmux("new-window", "-t", "t:1", "sleep 100")
            term.send("d", target="t:0")
            term.wait_for_text("delay ")
            waited = int(term.text_rows()[21].split("delay ")[1].split()[0])
            self.assertGreaterEqual(waited, 300)
            self.assertLess(waited, 1000)
            self.assertEqual(self.bell_flag(term), "0")
            term.send("t", target="t:0")
            term.wait_until(lambda: self.bell_flag(term) == "1", "the bell")
            term.tmux("select-window", "-t", "t:0")
            term.wait_for_text("tone done")

if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

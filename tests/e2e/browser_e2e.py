"""The card browser in a real terminal: a whole session on a sample file,
saving and starting again on the card that was current, and every way that
opening or saving a card file can fail."""

import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

import stored_picture
from browser_session import SAMPLE, VELLIX, BrowserSession, name_field, read
from card_bytes import SIGNATURE
import tmux_terminal
from tmux_terminal import TmuxTerminal



class Workspace(BrowserSession):
    pass


class SizeNotice(Workspace):
    def test_too_small_a_terminal_shows_the_notice_as_stored(self):
        term = self.browse(self.card_file, width=60, height=20)
        term.wait_for_text("Needs 80x25, has 60x20")
        stored_picture.check_stored(stored_picture.pane_picture(term),
                                    "e2e/pictures/size_notice.txt")
        term.resize(80, 25)
        term.wait_for_text("You have 3 Cards")
        self.hang_up(term)


class Session(Workspace):
    def test_page_edit_insert_delete_box_save_and_start_again(self):
        term = self.open_sample()
        rows = term.text_rows()
        self.assertTrue(rows[0].startswith("Vellix"))
        self.assertIn(" memory left", rows[0])
        self.assertEqual(rows[24].rstrip(), "Press H for help ║ Press I for more information.")
        self.assertEqual(name_field(term), "Mara Quill")
        self.assertIn("Born:       1961", rows[8])
        self.assertIn("Code:     00042", rows[10])
        self.assertIn("Balance:       1250.75", rows[12])
        self.assertIn("Rating:   0 " + "░" * 7 + "█" + "░" * 3 + " 10 ", rows[14])
        cells = term.cells()
        self.assertEqual((cells[4][4].fg, cells[4][4].bg), (0, 6))  # title: black on cyan
        # value: yellow on magenta; bright as bold where the terminal has 8 colours
        value = cells[4][14]
        self.assertEqual((value.fg, value.bg, value.bold), (3, 5, True))
        self.assertEqual(cells[1][0].char, "░")  # the pattern

        term.send("Down")
        term.wait_until(lambda: name_field(term) == "Tomas Brede", "the second card")
        term.send("Down")
        term.wait_until(lambda: name_field(term) == "Ilse Varga", "the third card")

        # Edit: the first key replaces the whole text; F2 accepts.
        term.send("Enter")
        term.wait_for_text("Edit  │ F2-To Accept  Esc-To Cancel")
        term.send_text("Zed Ulm")
        term.send("F2")
        term.wait_for_text("Press H for help")
        self.assertEqual(name_field(term), "Zed Ulm")

        # Insert after the current card, then delete it again.
        term.send("IC")
        term.wait_for_text("Edit  │")
        term.send_text("Nova Rell")
        term.send("F2")
        term.wait_for_text("You have 4 Cards")
        self.assertEqual(name_field(term), "Nova Rell")
        term.send("DC")
        term.wait_for_text("Delete this card (Y/N)?")
        term.send("y")
        term.wait_for_text("You have 3 Cards")
        self.assertEqual(name_field(term), "Zed Ulm")

        # A box; the Up that closes it is the next command.
        term.send("h")
        term.wait_for_text("HELP")
        self.assertIn("║ Esc: Exit And/Or Save ║", term.text())
        term.send("Up")
        term.wait_until(lambda: "HELP" not in term.text() and name_field(term) == "Tomas Brede",
                        "the box closed and the previous card")

        self.assertEqual(self.leave(term, "y"), 0)
        self.assertFalse(term.alternate_on())
        self.assertTrue(term.modes_restored())

        again = self.open_sample()
        self.assertEqual(name_field(again), "Tomas Brede")
        again.send("Down")
        again.wait_until(lambda: name_field(again) == "Zed Ulm", "the edited card after it")
        self.hang_up(again)

    def test_wipe_slides_the_screen_up_and_out(self):
        term = self.open_sample()
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("n")
        # The Rating row (row 15) passes through the top rows on its way out.
        term.wait_until(lambda: any("Rating:" in row for row in term.text_rows()[:3]),
                        "the Rating row near the top")
        self.assertEqual(term.exit_code(timeout=15), 0)
        self.assertFalse(term.alternate_on())

    def test_unchanged_file_is_written_back_byte_for_byte(self):
        before = read(self.card_file)
        with open(self.card_file, "ab") as f:
            f.write(b"bytes after the last record")
        self.assertEqual(self.leave(self.open_sample(), "y"), 0)
        self.assertEqual(read(self.card_file), before)

    def test_no_leaves_the_file_alone(self):
        before = os.stat(self.card_file)
        self.assertEqual(self.leave(self.open_sample(), "n"), 0)
        after = os.stat(self.card_file)
        self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))

    def test_save_keeps_permissions_and_follows_a_link(self):
        os.chmod(self.card_file, 0o640)
        link = os.path.join(self.dir, "link.crd")
        os.symlink("contacts.crd", link)
        term = self.browse(link)
        term.wait_for_text("You have 3 Cards")
        self.assertEqual(self.leave(term, "y"), 0)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(stat.S_IMODE(os.stat(self.card_file).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(self.dir)), ["contacts.crd", "link.crd"])


class Failures(Workspace):
    def fails(self, args, message):
        term = self.browse(*args)
        # The terminal may show the last line a moment after the program ended.
        term.wait_for_text(message)
        self.assertEqual(term.exit_code(), 1, term.text())
        self.assertFalse(term.alternate_on())
        return term

    def in_shell(self, command):
        """The browser started by a shell command line of the test's own; returns
        the terminal and a function that waits for the exit status."""
        d = tempfile.mkdtemp(prefix="vellix-rc-")
        self.addCleanup(shutil.rmtree, d, True)
        # The shell stays: tmux may drop what a pane wrote just before it died.
        term = TmuxTerminal([], shell_command=(
            f"{command}; echo $? > {d}/rc.tmp; mv {d}/rc.tmp {d}/rc; exec sleep 60"))
        self.addCleanup(term.close)
        rc = os.path.join(d, "rc")

        def exit_code(timeout=15):
            term.wait_until(lambda: os.path.exists(rc), "the program to end", timeout)
            with open(rc) as f:
                return int(f.read())
        return term, exit_code

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_usage(self):
        for args in ([], ["a.crd", "b.crd"]):
            with self.subTest(args=args):
                self.fails(args, "Usage: VELLIX filename")

    def test_load_failures_leave_the_file_untouched(self):
        sample = read(SAMPLE)
        notes = read(os.path.join(os.path.dirname(SAMPLE), "notes.crd"))
        cases = [
            ("missing", None, "Cannot open file"),
            ("directory", "dir", "Cannot open file"),
            ("empty", b"", "File format error"),
            ("three-bytes", SIGNATURE[:3], "File format error"),
            ("wrong-first-byte", b"\x67" + sample[1:], "File format error"),
            ("signature-alone", SIGNATURE, "Disk read error"),
            ("inside-the-field-list", sample[:40], "Disk read error"),
            # notes.crd has no cards: without its card block header it ends
            # right after the field list's end mark.
            ("after-the-end-mark", notes[:-4], "Disk read error"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                if data == "dir":
                    os.mkdir(path)
                elif data is not None:
                    self.write(name, data)
                self.fails([path], f"{message}: {path}")
                if isinstance(data, bytes):
                    self.assertEqual(read(path), data)

    def test_read_only_file(self):
        os.chmod(self.card_file, 0o444)
        before = read(self.card_file)
        # Root may write any file: the browser runs as nobody, whom the protection stops.
        browser = tmux_terminal.Unprivileged(self, VELLIX)
        self.assertTrue(browser.can_read(self.card_file))
        term, exit_code = self.in_shell(
            "env -u LANG TERM=screen LC_ALL=C.UTF-8 " + shlex.join(browser.command(self.card_file)))
        term.wait_for_text(f"Cannot open file: {self.card_file}")
        self.assertEqual(exit_code(), 1, term.text())
        self.assertEqual(read(self.card_file), before)

    def test_full_disk_when_saving_leaves_the_old_file(self):
        before = read(self.card_file)
        # A file size limit of 0 makes every write fail as a full disk does.
        term, exit_code = self.in_shell(
            f"(trap '' XFSZ; ulimit -f 0; exec env -u LANG TERM=screen LC_ALL=C.UTF-8 "
            f"{shlex.quote(VELLIX)} {shlex.quote(self.card_file)})")
        term.wait_for_text("You have 3 Cards")
        term.send("Escape")
        term.wait_for_text("Update card file (Y/N)?")
        term.send("y")
        term.wait_for_text(f"Disk write error: {self.card_file}", timeout=15)
        self.assertEqual(exit_code(), 1, term.text())
        self.assertEqual(read(self.card_file), before)
        self.assertEqual(os.listdir(self.dir), ["contacts.crd"])


class Options(Workspace):
    def setUp(self):
        super().setUp()
        # A card file named like an option, in the folder the browser runs in.
        self.named_like_option = os.path.join(self.dir, "--help")
        shutil.copyfile(SAMPLE, self.named_like_option)

    def test_help_and_version_need_no_terminal_and_touch_no_file(self):
        def run(*args):
            result = subprocess.run([VELLIX, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=20)
            return result.returncode, result.stdout.decode(), result.stderr.decode()

        before = read(self.named_like_option)
        rc, usage, err = run("--help")
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(usage.startswith("Usage: vellix FILE\n"), usage)
        self.assertIn("./--help", usage)
        self.assertIn("man vellix", usage)
        self.assertEqual(run("-h"), (0, usage, ""))
        rc, version, err = run("--version")
        self.assertEqual((rc, err), (0, ""))
        self.assertRegex(version, r"\Avellix \d+\.\d+\.\d+\n\Z")
        # Only these words, alone: anything else is a file name or a usage error.
        for args in (["--help", "x.crd"], ["--version", "--help"]):
            with self.subTest(args=args):
                self.assertEqual(run(*args)[:2], (1, "Usage: VELLIX filename\n"))
        self.assertEqual(read(self.named_like_option), before)

    def test_dot_slash_opens_a_file_named_like_an_option(self):
        term = TmuxTerminal(["sh", "-c", 'cd "$1" && exec "$2" ./--help', "sh", self.dir, VELLIX])
        self.addCleanup(term.close)
        term.wait_for_text("You have 3 Cards")
        self.assertEqual(name_field(term), "Mara Quill")
        self.hang_up(term)


if __name__ == "__main__":
    tmux_terminal.require_tmux()
    unittest.main()

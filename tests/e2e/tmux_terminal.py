"""A real terminal for end-to-end tests: a program runs in a tmux pane of a
private tmux server; the test types with send-keys and reads what a person
sees (characters, colours and styles of cells, the cursor) with capture-pane.

Every wait is a bounded poll of what the pane shows, never a fixed sleep.
A test module calls require_tmux() first: without tmux it exits with
SKIP_CODE, which CTest reports as skipped.

A step that checks a permission root would pass runs its program through
Unprivileged, as the user nobody when the tests run as root.
"""

import functools
import os
import pwd
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SKIP_CODE = 77
WAIT_SECONDS = 10.0


def terminal_types(test):
    """The terminal types (TERM) that a test of a class with `terminals`
    loops over: all of them, or the one that CTest's entry names."""
    only = os.environ.get("VELLIX_E2E_TERM")
    return [only] if only else list(type(test).terminals)


def require_tmux():
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        sys.exit(SKIP_CODE)


def _others_can_reach(path):
    path = os.path.abspath(path)
    while True:
        try:
            mode = os.stat(path).st_mode
        except OSError:
            return False
        if not stat.S_ISDIR(mode) or not mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def reachable_temp_dir(prefix):
    """A fresh folder of mode 0755 that every user can reach: under the
    temporary folder, unless a private one (TMPDIR of mode 0700, say) would
    keep others out, then under /tmp. The caller removes it."""
    base = tempfile.gettempdir()
    d = tempfile.mkdtemp(prefix=prefix, dir=base if _others_can_reach(base) else "/tmp")
    os.chmod(d, 0o755)
    return d


@functools.lru_cache(maxsize=None)
def _setpriv_for_nobody():
    """The command words that give root up for nobody, or the reason there are none."""
    if shutil.which("setpriv") is None:
        return None, "run as root, and there is no setpriv to give root up with"
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None, "run as root, and there is no user nobody to give root up to"
    words = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
    # A container may refuse the change (no capability, or the id unmapped).
    if subprocess.run(words + ["true"], capture_output=True).returncode != 0:
        return None, "run as root, and this system does not let root become nobody"
    return words, None


class Unprivileged:
    """A program for a step that checks a permission root would pass. As
    root, it runs as the user nobody, from a copy in a folder of its own that
    nobody can reach wherever the build sits, removed when the test ends;
    where root cannot be given up, the test is skipped with the reason
    printed. Otherwise the program runs as it is, as the user running the tests."""

    def __init__(self, test, program):
        self.prefix, self.program = [], program
        if os.geteuid() != 0:
            return
        words, reason = _setpriv_for_nobody()
        if words is None:
            print(f"skipped {test.id()}: {reason}", flush=True)
            raise unittest.SkipTest(reason)
        d = reachable_temp_dir("vellix-nobody-")
        test.addCleanup(shutil.rmtree, d, True)
        self.prefix = words
        self.program = os.path.join(d, os.path.basename(program))
        shutil.copyfile(program, self.program)
        os.chmod(self.program, 0o755)

    def command(self, *args):
        """The command words that run the program with these arguments."""
        return [*self.prefix, self.program, *args]

    def can_read(self, path):
        """Whether the program's user reaches and reads `path`: a refusal it
        meets is then the file's own, not a folder's on the way."""
        return subprocess.run([*self.prefix, "test", "-r", path]).returncode == 0


def asleep_in_lock_request(test, pid):
    """Whether process `pid` sleeps in fcntl, the system call of the lock
    requests (a wait in the kernel, not a busy one); the test is skipped
    where the call's number is not known here."""
    fcntl_call = {"x86_64": "72", "aarch64": "25"}.get(os.uname().machine)
    if fcntl_call is None:
        test.skipTest("the number of fcntl on this machine is not known here")
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[:1] == [fcntl_call]
    except OSError:  # not (or no longer) there: not waiting
        return False


class Cell:
    """One cell as the terminal shows it. Colours are terminal colour numbers
    (0-255), or None for the terminal's default."""

    def __init__(self, char, fg, bg, bold, underline, reverse):
        self.char, self.fg, self.bg = char, fg, bg
        self.bold, self.underline, self.reverse = bold, underline, reverse

    def __repr__(self):
        flags = "".join(f for f, on in (("B", self.bold), ("U", self.underline),
                                        ("R", self.reverse)) if on)
        return f"Cell({self.char!r} fg={self.fg} bg={self.bg} {flags})"


# The VT100 line-drawing set, as a terminal draws it after SO or ESC ( 0.
_LINE_DRAWING = dict(zip("`afghjklmnopqrstuvwxyz{|}~+,-.0",
                         "◆▒°±░┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·→←↑↓█"))

_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z]|[=>])")


def parse_cells(captured, width):
    """Parses capture-pane -e output into rows of Cells."""
    state = {"fg": None, "bg": None, "bold": False, "underline": False, "reverse": False}
    rows = []
    for line in captured.split("\n"):
        row = []
        pos = 0
        line_drawing = False
        while pos < len(line):
            if line[pos] in "\x0e\x0f":
                line_drawing = line[pos] == "\x0e"
                pos += 1
                continue
            if line[pos] == "\x1b":
                m = _SGR.match(line, pos)
                if m:
                    _apply_sgr(state, m.group(1))
                    pos = m.end()
                    continue
                m = _OTHER_ESCAPE.match(line, pos)
                pos = m.end() if m else pos + 1
                continue
            char = _LINE_DRAWING.get(line[pos], line[pos]) if line_drawing else line[pos]
            row.append(Cell(char, state["fg"], state["bg"], state["bold"],
                            state["underline"], state["reverse"]))
            pos += 1
        while len(row) < width:
            row.append(Cell(" ", None, None, False, False, False))
        rows.append(row)
    return rows


def _apply_sgr(state, params):
    codes = [int(p) if p else 0 for p in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            state.update(fg=None, bg=None, bold=False, underline=False, reverse=False)
        elif c == 1:
            state["bold"] = True
        elif c == 22:
            state["bold"] = False
        elif c == 4:
            state["underline"] = True
        elif c == 24:
            state["underline"] = False
        elif c == 7:
            state["reverse"] = True
        elif c == 27:
            state["reverse"] = False
        elif 30 <= c <= 37:
            state["fg"] = c - 30
        elif 90 <= c <= 97:
            state["fg"] = c - 90 + 8
        elif c == 39:
            state["fg"] = None
        elif 40 <= c <= 47:
            state["bg"] = c - 40
        elif 100 <= c <= 107:
            state["bg"] = c - 100 + 8
        elif c == 49:
            state["bg"] = None
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            state["fg" if c == 38 else "bg"] = codes[i + 2]
            i += 2
        i += 1


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None


def _session_of(pid):
    fields = _stat_fields(pid)
    return int(fields[3]) if fields else None


def _running(pid):
    fields = _stat_fields(pid)
    return fields is not None and fields[0] != "Z"


class TmuxTerminal:
    """A program in a tmux pane of width x height. `env` is the program's
    whole locale and terminal environment (TERM, LANG, LC_ALL...). The
    program runs under a small shell that records its exit status and the
    terminal modes before and after it, and then keeps the pane open as the
    program left it. `prelude` is shell text run just before the program, in
    the same terminal."""

    def __init__(self, argv, width=80, height=25, env=None, shell_command=None, prelude=None):
        # The terminal's own folder holds its server's socket and what the
        # programs in it keep of their own (home, state, temporary files),
        # so that tests run side by side never share a file.
        self._closed = False
        self.dir = reachable_temp_dir("vellix-e2e-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.width = width
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\n"
                    "set -g default-terminal screen\nset -g escape-time 0\n"
                    "set -g history-limit 100\n")
        server_env = dict(os.environ)
        server_env["LC_ALL"] = "C.UTF-8"  # the emulator itself reads UTF-8
        for variable, name, mode in (("HOME", "home", 0o755), ("TMPDIR", "tmp", 0o1777),
                                     ("XDG_STATE_HOME", "state", 0o755),
                                     ("XDG_CONFIG_HOME", "config", 0o755),
                                     ("XDG_CACHE_HOME", "cache", 0o755),
                                     ("XDG_DATA_HOME", "data", 0o755)):
            folder = os.path.join(self.dir, name)
            os.mkdir(folder)
            os.chmod(folder, mode)
            server_env[variable] = folder
        self._server_env = server_env
        if shell_command is None:
            # The Esc wait follows ESCDELAY and ssh: a test that runs over
            # ssh must still see the local wait unless it asks otherwise.
            program_env = {"TERM": "screen", "LC_ALL": "C.UTF-8", "ESCDELAY": None,
                           "SSH_CONNECTION": None, "SSH_TTY": None}
            program_env.update(env or {})
            settings = " ".join(f"{k}={shlex.quote(v)}" for k, v in program_env.items()
                                if v is not None)
            unset = " ".join(f"-u {k}" for k, v in program_env.items() if v is None)
            quoted = " ".join(shlex.quote(a) for a in argv)
            d = shlex.quote(self.dir)
            before = f"{prelude}; " if prelude else ""
            shell_command = (f"stty -g > {d}/before; {before}"
                             f"env -u LANG -u LC_ALL -u LC_CTYPE {unset} "
                             f"{settings} {quoted}; echo $? > {d}/rc.tmp; "
                             f"stty -g > {d}/after; mv {d}/rc.tmp {d}/rc; exec sleep 3600")
        self._tmux("-f", conf, "new-session", "-d", "-s", "t", "-x", str(width), "-y",
                   str(height), shell_command)

    # tmux commands

    def tmux(self, *args, check=True):
        """Any tmux command on this terminal's server; returns its output."""
        return self._tmux(*args, check=check)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, *args], env=self._server_env,
                              check=check, capture_output=True, text=True).stdout

    def close(self):
        """Closes the terminal as a user closes its window: a hang-up for
        what runs in it. Waits for those programs to end (a program that is
        saving finishes first), so that none outlives the test's folders."""
        if self._closed:
            return
        self._closed = True
        left = self._processes()
        self._tmux("kill-server", check=False)
        deadline = time.monotonic() + WAIT_SECONDS
        while left and time.monotonic() < deadline:
            left = [pid for pid in left if _running(pid)]
            time.sleep(0.01)
        shutil.rmtree(self.dir, ignore_errors=True)

    def _processes(self):
        """The processes of the pane's session: its shell and what it started."""
        try:
            shell = int(self._tmux("display-message", "-p", "-t", "t:0", "#{pane_pid}").strip())
        except ValueError:
            return []
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and _session_of(int(entry)) == shell:
                found.append(int(entry))
        return found

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, *keys, target="t:0"):
        """Keys by tmux's names (Up, F1, BTab, C-c, M-x, Escape) or literal text."""
        self._tmux("send-keys", "-t", target, *keys)

    def send_bytes(self, data):
        """Types the bytes as they are, in one piece."""
        self._tmux("send-keys", "-t", "t:0", "-H", *[f"{b:02x}" for b in data])

    def send_text(self, text):
        """Types text as its UTF-8 bytes."""
        self.send_bytes(text.encode())

    def resize(self, width, height):
        self._tmux("resize-window", "-t", "t:0", "-x", str(width), "-y", str(height))
        self.width = width

    def info(self, fmt):
        return self._tmux("display-message", "-p", "-t", "t:0", fmt).strip()

    def text_rows(self):
        return self._tmux("capture-pane", "-p", "-t", "t:0").split("\n")

    def text(self):
        return "\n".join(self.text_rows())

    def cells(self):
        return parse_cells(self._tmux("capture-pane", "-p", "-e", "-N", "-t", "t:0"), self.width)

    def cell_rows(self):
        """The characters as drawn, line-drawing set included."""
        return ["".join(c.char for c in row) for row in self.cells()]

    def cursor(self):
        x, y = self.info("#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def alternate_on(self):
        return self.info("#{alternate_on}") == "1"

    def program_pid(self):
        """The process of the program: the child of the pane's shell that
        runs it. The shell runs stty before it, the program starts as env
        (or setpriv), which then becomes it, and a child just forked still
        shows the shell's own command line; a child counts once it runs none
        of those."""
        shell = int(self.info("#{pane_pid}"))
        found = []

        def command_line(pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    return f.read()
            except OSError:
                return b""

        shell_line = command_line(shell)

        def runs_program(pid):
            line = command_line(pid)
            first = os.path.basename(line.split(b"\0")[0].decode(errors="replace"))
            return line != shell_line and first not in ("", "stty", "env", "setpriv")

        def child():
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                found[:] = [int(p) for p in f.read().split() if runs_program(int(p))]
            return bool(found)
        self.wait_until(child, "the program's process", timeout=10)
        return found[0]

    # waiting

    def wait_until(self, predicate, what, timeout=WAIT_SECONDS):
        """Polls `predicate` until it gives a true value, which it returns."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; the screen shows:\n"
                                     + self.text())
            time.sleep(0.02)

    def wait_for_text(self, text, timeout=WAIT_SECONDS):
        self.wait_until(lambda: text in self.text(), repr(text), timeout)

    def exit_code(self, timeout=WAIT_SECONDS):
        """Waits for the program to end and returns its exit status as the
        shell reports it (128 + N after signal N)."""
        path = os.path.join(self.dir, "rc")
        self.wait_until(lambda: os.path.exists(path), "the program to end", timeout)
        with open(path) as f:
            return int(f.read().strip())

    def modes_restored(self):
        with open(os.path.join(self.dir, "before")) as f:
            before = f.read()
        with open(os.path.join(self.dir, "after")) as f:
            after = f.read()
        return before == after

"""The base of the Python tests of vellixtool: the tool run as a program,
and a folder of each test's own for its files."""

import os
import resource
import subprocess
import tempfile
import unittest

TOOL = os.environ["VELLIX_VELLIXTOOL"]


def run(*args, stdin=b"", cwd=None, file_size_limit=None, closed=None):
    """vellixtool with `args`; `closed`: a descriptor (0 or 1) it starts
    without."""
    def prepare():
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        if closed is not None:
            os.close(closed)
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, cwd=cwd,
                          preexec_fn=prepare if file_size_limit is not None or closed is not None
                          else None)


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def ok(self, *args, stdin=b""):
        """Runs a command that must succeed; returns its result."""
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

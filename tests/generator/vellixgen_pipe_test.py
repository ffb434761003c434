"""vellixgen with its answers piped in, as users script it: the dialogue's
lines on standard output, the exit codes and the bytes of the files.

Usage: vellixgen_pipe_test.py PATH-OF-VELLIXGEN
"""

import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

VELLIXGEN = sys.argv[1]
PROMPTS = [
    "Vellix card generatore V1.00",
    "Makes a new, empty card file.",
    "Enter file to save as",
    "Enter size if top start at x:2 if bottom y:24",
    "enter x,y,title,how long",
]
SIGNATURE = bytes([0x66, 0x38, 0x29, 0x10])
# The file of the shortest dialogue below: window 2, 2, 79, 24 and the one
# field (0, 0) "T" of length 10.
SHORTEST = SIGNATURE + bytes([
    0x02, 0x00, 0x02, 0x00, 0x4F, 0x00, 0x18, 0x00, 0x0B, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, ord("T"), 0x0A, 0x00,
    0x00, 0x00,
    0x00, 0x00, 0x0B, 0x00])
TWO_FIELDS = SIGNATURE + bytes([
    0x02, 0x00, 0x02, 0x00, 0x4F, 0x00, 0x18, 0x00, 0x1B, 0x00,
    0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x15, 0x00, 0x01, ord("A"), 0x14, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, ord("B"), 0x05, 0x00,
    0x00, 0x00,
    0x00, 0x00, 0x1B, 0x00])

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(data, stdin=None, locale="C.UTF-8", argv=None, preexec_fn=None):
    """Runs vellixgen on the bytes `data` (or on the open file `stdin`);
    returns the exit code and standard output as text, or None and the
    reason when it did not end within 20 seconds."""
    try:
        result = subprocess.run(argv or [VELLIXGEN], input=data, stdin=stdin, capture_output=True,
                                timeout=20, env={**os.environ, "LC_ALL": locale},
                                preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired:
        return None, "no end within 20 seconds"
    return result.returncode, result.stdout.decode("utf-8", "replace")


def file_size_limit(size):
    """A preexec_fn that limits the size of the files the program writes."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def answers(*lines):
    return "".join(line + "\n" for line in lines).encode()


def start(name):
    return [name, "2", "2", "79", "24"]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="vellixgen-pipe-")
    path = os.path.join(work, "cards")

    # The shortest dialogue, and the two entries of 20 and 5 characters.
    rc, out = run(answers(*start(path), "0", "0", "T", "10"))
    check(rc == 0, f"shortest: exit code {rc}")
    check(out.splitlines() == PROMPTS, f"shortest: output {out!r}")
    check(read(path) == SHORTEST, f"shortest: bytes {read(path).hex()}")

    rc, out = run(answers(*start(path), "2", "2", "A", "20", "0", "0", "B", "5"))
    check(rc == 0, f"two fields: exit code {rc}")
    check(out.splitlines() == PROMPTS + PROMPTS[-1:], f"two fields: output {out!r}")
    check(read(path) == TWO_FIELDS, f"two fields: bytes {read(path).hex()}")

    # The number forms, given as X1 of the window; the bad ones stop with 106
    # and leave no file.
    forms = [
        (" +7", 7), ("$1F", 31), ("-$10", 0xFFF0), ("-0", 0), ("\t\t12 13", 12),
        ("7x", None), ("x", None), ("1.5", None), ("$", None), ("2147483648", None),
    ]
    for number, x1 in forms:
        name = os.path.join(work, "number")
        if os.path.exists(name):
            os.remove(name)
        rc, out = run(answers(name, "", number, "2", "79", "24", "0", "0", "T", "10"))
        if x1 is None:
            lines = out.splitlines()
            check(rc == 106, f"number {number!r}: exit code {rc}")
            check(lines[:-1] == PROMPTS[:4] and lines[-1].startswith("Runtime error 106 at ")
                  and lines[-1].endswith("."), f"number {number!r}: output {out!r}")
            check(not os.path.exists(name), f"number {number!r}: a file was written")
        else:
            check(rc == 0, f"number {number!r}: exit code {rc}")
            data = read(name)
            check(data[4] | data[5] << 8 == x1, f"number {number!r}: X1 bytes {data[4:6].hex()}")

    # A refused length ends the dialogue at once: a script cannot answer the
    # question again, and its next line belongs to the next question.
    kept = os.path.join(work, "kept")
    with open(kept, "wb") as f:
        f.write(b"kept")
    for what, entries, refusal in [
            ("negative, more answers behind", ["1", "1", "A", "-1", "5", "0", "0", "B", "0"],
             "Length must be 0 to 32765"),
            ("too long for the last entry", ["0", "0", "A", "32767", "3"],
             "Length must be 0 to 32766")]:
        rc, out = run(answers(*start(kept), *entries))
        check(rc == 1, f"refused length, {what}: exit code {rc}")
        check(out.splitlines() == PROMPTS + [refusal], f"refused length, {what}: output {out!r}")
        check(read(kept) == b"kept", f"refused length, {what}: the file was touched")

    # --help, -h and --version alone answer without a dialogue; any other
    # argument is ignored as always.
    rc, usage = run(b"", argv=[VELLIXGEN, "--help"])
    check(rc == 0 and usage.startswith("Usage: vellixgen\n") and "man vellixgen" in usage,
          f"--help: {rc} {usage!r}")
    check(run(b"", argv=[VELLIXGEN, "-h"]) == (0, usage), "-h differs from --help")
    rc, version = run(b"", argv=[VELLIXGEN, "--version"])
    check(rc == 0 and re.fullmatch(r"vellixgen \d+\.\d+\.\d+\n", version),
          f"--version: {rc} {version!r}")
    for args in [["./--help"], ["--help", "x"], ["-help"]]:
        os.remove(path)
        rc, out = run(answers(*start(path), "0", "0", "T", "10"), argv=[VELLIXGEN, *args])
        check(rc == 0 and out.splitlines() == PROMPTS and read(path) == SHORTEST,
              f"arguments {args}: {rc} {out!r}")

    # End of input anywhere ends at once, without a file; an existing file
    # stays as it was.
    for what, data in [("no input", b""), ("after the name", answers(kept)),
                       ("blank lines only", answers(kept, "", " ", "\t")),
                       ("in an entry", answers(*start(kept), "1", "1", "A")),
                       ("a last line without its end", answers(*start(kept), "0", "0")[:-1])]:
        rc, out = run(data)
        check(rc == 1, f"end of input, {what}: exit code {rc}")
        check(out.splitlines()[-1:] == ["End of input: no file written"],
              f"end of input, {what}: output {out!r}")
        check(read(kept) == b"kept", f"end of input, {what}: the file was touched")

    # Files that cannot be written: the error line and exit code 1.
    for name in ["/dev/full", os.path.join(work, "no-such-directory", "cards"), work]:
        rc, out = run(answers(*start(name), "0", "0", "T", "10"))
        check(rc == 1, f"error {name}: exit code {rc}")
        check(out.splitlines() == PROMPTS + ["Error creating file " + name],
              f"error {name}: output {out!r}")

    # An existing file is replaced; a long name and a name with a letter
    # outside ASCII are used whole.
    with open(path, "wb") as f:
        f.write(b"x" * 300)
    long_name = os.path.join(work, "a-card-file-with-a-rather-long-name.cards")
    for name in [path, long_name, os.path.join(work, "café.cards")]:
        rc, out = run(answers(*start(name), "0", "0", "T", "10"))
        check(rc == 0 and read(name) == SHORTEST, f"name {name}: exit code {rc}")

    # The name's bytes as typed name the file, whole: characters that code
    # page 437 lacks, code page 437's symbols, a name without a UTF-8 locale
    # and one of 200 characters each make exactly that file, and an
    # unrelated file that code page 437 would have made of the first stays.
    names = os.path.join(work, "names")
    os.mkdir(names)
    unrelated = os.path.join(names, "??.crd")
    with open(unrelated, "wb") as f:
        f.write(b"unrelated")
    for name, locale in [("日本.crd", "C.UTF-8"), ("☺♥.crd", "C.UTF-8"), ("café.crd", "C"),
                         ("n" * 196 + ".crd", "C.UTF-8")]:
        typed = os.path.join(names, name)
        rc, out = run(answers(*start(typed), "0", "0", "T", "10"), locale=locale)
        shown = name if len(name) < 20 else f"{len(name)} characters"
        check(rc == 0, f"name {shown} in {locale}: exit code {rc}")
        check(sorted(os.listdir(names)) == sorted(["??.crd", name]),
              f"name {shown} in {locale}: files {sorted(os.listdir(names))}")
        check(os.path.exists(typed) and read(typed) == SHORTEST,
              f"name {shown} in {locale}: the file")
        check(read(unrelated) == b"unrelated", f"name {shown} in {locale}: ??.crd was replaced")
        if os.path.exists(typed):
            os.remove(typed)

    # A file-size limit below the file's size: the write fails, the error
    # line follows and the exit code is 1; no partial file is left, and
    # an existing file keeps its bytes.
    limited = os.path.join(work, "limited")
    os.mkdir(limited)
    for existing in (None, b"the old file"):
        name = os.path.join(limited, "cards")
        if existing is not None:
            with open(name, "wb") as f:
                f.write(existing)
        rc, out = run(answers(*start(name), "0", "0", "T", "10"),
                      preexec_fn=file_size_limit(len(SHORTEST) - 1))
        what = "over an existing file" if existing else "a new file"
        check(rc == 1, f"file-size limit, {what}: exit code {rc}")
        check(out.splitlines() == PROMPTS + ["Error creating file " + name],
              f"file-size limit, {what}: output {out!r}")
        check(os.listdir(limited) == ([] if existing is None else ["cards"]),
              f"file-size limit, {what}: files {os.listdir(limited)}")
        if existing is not None:
            check(read(name) == existing, f"file-size limit, {what}: the file was changed")

    # Standard input closed: the end of input at the first answer.
    rc, out = run(None, argv=["sh", "-c", 'exec "$0" <&-', VELLIXGEN])
    check(rc == 1, f"standard input closed: exit code {rc}")
    check(out.splitlines() == PROMPTS[:3] + ["End of input: no file written"],
          f"standard input closed: output {out!r}")

    # Standard input from a file with CR LF line ends.
    script = os.path.join(work, "answers.txt")
    with open(script, "wb") as f:
        f.write(answers(*start(path), "0", "0", "T", "10").replace(b"\n", b"\r\n"))
    os.remove(path)
    with open(script, "rb") as f:
        rc, out = run(None, stdin=f)
    check(rc == 0 and out.splitlines() == PROMPTS, f"from a file: {rc} {out!r}")
    check(read(path) == SHORTEST, "from a file: bytes")

    # Ctrl-Break (SIGINT) while an answer is awaited: exit code 255, no file.
    fresh = os.path.join(work, "fresh")
    proc = subprocess.Popen([VELLIXGEN], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    proc.stdin.write(answers(fresh, "2"))
    proc.stdin.flush()
    seen = b""
    deadline = time.monotonic() + 10
    while PROMPTS[3].encode() not in seen and time.monotonic() < deadline:
        seen += os.read(proc.stdout.fileno(), 4096)
    proc.send_signal(signal.SIGINT)
    try:
        rc = proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = "none (killed)"
    seen += proc.stdout.read()
    check(rc == 255, f"Ctrl-Break: exit code {rc}")
    check(seen.decode().endswith("^C\n"), f"Ctrl-Break: output {seen!r}")
    check(not os.path.exists(fresh), "Ctrl-Break: a file was written")
    proc.stdin.close()
    proc.stdout.close()

    subprocess.run(["rm", "-rf", work])
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

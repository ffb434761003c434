"""Whole screens of a tmux pane compared with pictures stored under tests/,
in the manner of the headless device's pictures: the characters between bars,
then one letter per cell for its style, with a legend.

A stored picture is made by the code, read by eye and committed. With
VELLIX_UPDATE_PICTURES=1 in the environment a comparison writes what the
pane shows now in place of the stored picture and passes.
"""

import os

TESTS_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def _style(cell):
    return (cell.fg, cell.bg, cell.bold, cell.underline, cell.reverse)


def _describe(style):
    fg, bg, bold, underline, reverse = style
    words = [f"fg {'default' if fg is None else fg}", f"bg {'default' if bg is None else bg}"]
    words += [name for name, on in (("bold", bold), ("underline", underline),
                                    ("reverse", reverse)) if on]
    return ", ".join(words)


def pane_picture(term):
    """The pane's cells as text: characters, styles, legend."""
    rows = term.cells()[:int(term.info("#{pane_height}"))]
    styles = sorted({_style(c) for row in rows for c in row},
                    key=lambda s: tuple(-1 if v is None else int(v) for v in s))
    letter = {s: LETTERS[i % len(LETTERS)] for i, s in enumerate(styles)}
    out = ["characters"]
    out += [f"{n:2} |" + "".join(c.char for c in row) + "|" for n, row in enumerate(rows, 1)]
    out.append("styles")
    out += [f"{n:2} |" + "".join(letter[_style(c)] for c in row) + "|"
            for n, row in enumerate(rows, 1)]
    out.append("legend")
    out += [f"  {letter[s]}  {_describe(s)}" for s in styles]
    return "\n".join(out) + "\n"


def check_stored(actual, path):
    """Raises AssertionError with the differing lines when `actual` is not
    the picture stored at `path` (relative to tests/)."""
    file = os.path.join(TESTS_DIR, path)
    if os.environ.get("VELLIX_UPDATE_PICTURES") == "1":
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "w", encoding="utf-8", newline="\n") as f:
            f.write(actual)
        return
    if not os.path.exists(file):
        raise AssertionError(f"no stored picture {file}; to make it, run the test with "
                             f"VELLIX_UPDATE_PICTURES=1, read the new file by eye and commit "
                             f"it. The pane shows:\n{actual}")
    with open(file, encoding="utf-8", newline="\n") as f:
        stored = f.read()
    if stored == actual:
        return
    want, got = stored.split("\n"), actual.split("\n")
    lines = [f"the pane differs from the stored picture {path} (- stored, + now):"]
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else "(no line)"
        g = got[i] if i < len(got) else "(no line)"
        if w != g:
            lines += [f"line {i + 1}:", f"  - {w}", f"  + {g}"]
    lines.append("If the change is meant, run the test with VELLIX_UPDATE_PICTURES=1, read "
                 "the new picture by eye and commit it.")
    raise AssertionError("\n".join(lines))

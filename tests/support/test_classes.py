"""Lists the test classes of a unittest script, one CTest entry each, for the
build's configure step: `test_classes.py SCRIPT` prints one line per entry,

    CLASS                 a class, run as `SCRIPT CLASS`
    CLASS TERM            a class that loops over terminal types
                          (its `terminals`), run once per type with
                          VELLIX_E2E_TERM=TERM
    ... serial            appended where the class measures time
                          (`measures_time = True`): it runs alone

and nothing for a script that is not made of unittest classes, or that
cannot be imported here; CTest then runs the script whole. The script is
imported, not run: its module-level code must only define things."""

import importlib.machinery
import os
import sys
import types
import unittest


def entries(path):
    with open(path, encoding="utf-8") as f:
        if "unittest" not in f.read():
            return []
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    source = importlib.machinery.SourceFileLoader("listed_tests", path)
    module = types.ModuleType(source.name)
    module.__file__ = path
    try:
        source.exec_module(module)
    except BaseException as error:  # a script that does more than define
        print(f"{path}: not listed by class ({error!r})", file=sys.stderr)
        return []
    found = []
    loader = unittest.TestLoader()
    for name in sorted(dir(module)):
        cls = getattr(module, name)
        if not (isinstance(cls, type) and issubclass(cls, unittest.TestCase)):
            continue
        if loader.loadTestsFromTestCase(cls).countTestCases() == 0:
            continue
        serial = " serial" if getattr(cls, "measures_time", False) else ""
        for term in getattr(cls, "terminals", None) or [None]:
            found.append(f"{name} {term}{serial}" if term else f"{name}{serial}")
    return found


if __name__ == "__main__":
    for line in entries(sys.argv[1]):
        print(line)

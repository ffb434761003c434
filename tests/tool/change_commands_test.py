"""vellixtool's commands that change cards from the shell: add, set, delete
and reshape, and the --where selection that they share with export and
find. The card files are built byte by byte; after every refusal and every
--dry-run the card file must be as it was, byte for byte and in its time."""
import json
import math
import os
import shutil
import subprocess
import unittest

from card_bytes import CardBytes
from write_commands_test import LAYOUT, RECORD, Case, head, record, run

TOOL = os.environ["VELLIX_VELLIXTOOL"]


def real(value):
    """The 6 bytes of a real that they hold exactly."""
    if value == 0:
        return bytes(6)
    mantissa, exponent = math.frexp(abs(value))  # [0.5, 1)
    fraction = int((mantissa * 2 - 1) * 2**39)
    out = [exponent + 128] + [(fraction >> (8 * i)) & 0xFF for i in range(5)]
    if value < 0:
        out[5] |= 0x80
    return bytes(out)


# The cards of most tests: "\x90" is É and "\x82" é in code page 437.
EMILE = record(b"\x90mile", 30, 7, real(1.75), 12)
BOB = record(b"bob", 40, 42, bytes(6), 20)
ZOE = record(b"Zo\x89", 0, 12345, real(-2.5), 10)
CARDS = [EMILE, BOB, ZOE]
CSV_ROWS = {EMILE: "\u00c9mile,30,7,1.75,12", BOB: "bob,40,42,0,20", ZOE: "Zo\u00eb,0,12345,-2.5,10"}
HEADER = "Name,Age,Code,Height,Mood"


def aged(card):
    """The CSV row of the card after set Age=1."""
    values = CSV_ROWS[card].split(",")
    return ",".join(values[:1] + ["1"] + values[2:])


def csv(*records):
    return "".join(line + "\r\n" for line in [HEADER] + [CSV_ROWS[r] for r in records])


class ChangeCase(Case):
    def changed(self, args, message):
        """Runs a command that must succeed with `message` on standard error
        and nothing on standard output; returns the cards of c.crd after it."""
        self.succeeds(args, message)
        return self.cards()

    def succeeds(self, args, message):
        result = run(*args)
        self.assertEqual((result.stderr.decode(), result.returncode), (message, 0))
        self.assertEqual(result.stdout.decode(), "")

    def cards(self):
        body = self.read("c.crd")
        self.assertEqual(body[:len(head(0)) - 4], head(0)[:-4])
        count = int.from_bytes(body[len(head(0)) - 4:len(head(0)) - 2], "little")
        rest = body[len(head(0)):]
        self.assertEqual(len(rest), count * RECORD)
        return [rest[i * RECORD:(i + 1) * RECORD] for i in range(count)]

    def untouched(self, args, status, stderr, stdout="", stdin=b""):
        """Runs a command that must leave c.crd as it was, in its bytes and
        its time, with that exit status and output."""
        path = self.path("c.crd")
        os.utime(path, ns=(1_000_000_000, 1_000_000_000))
        before = self.read("c.crd")
        names = sorted(os.listdir(self.dir))
        result = run(*args, stdin=stdin)
        self.assertEqual(result.returncode, status, result.stderr)
        if callable(stderr):
            stderr(result.stderr.decode())
        else:
            self.assertEqual(result.stderr.decode(), stderr)
        self.assertEqual(result.stdout.decode(), stdout)
        self.assertEqual(self.read("c.crd"), before)
        self.assertEqual(os.stat(path).st_mtime_ns, 1_000_000_000)
        self.assertEqual(sorted(os.listdir(self.dir)), names)


def usage(first_line):
    """A check of a usage error's standard error: the line, then the help."""
    def check(stderr):
        line, _, rest = stderr.partition("\n")
        assert line == "vellixtool: " + first_line, line
        assert rest.startswith("Usage: ") or "\nUsage: " in rest, rest
    return check


class SelectionTest(ChangeCase):
    PICKS = [
        # Text fields, folded as the browser's find folds: é finds É.
        (["Name=bob"], [BOB]),
        (["Name=BOB"], [BOB]),
        (["Name=\u00e9MILE"], [EMILE]),
        (["Name=bo"], []),
        (["Name=\u20ac"], []),
        (["Name!=bob"], [EMILE, ZOE]),
        (["Name!=\u20ac"], CARDS),
        (["Name~O"], [BOB, ZOE]),
        (["Name~\u00e9m"], [EMILE]),
        (["Name~\u00cb"], []),  # no letter of code page 437
        (["Name~"], CARDS),
        # Numbers of every kind, read as the import reads them.
        (["Age=30"], [EMILE]),
        (["Age=+30"], [EMILE]),
        (["Age=$1E"], [EMILE]),
        (["Age<=30"], [EMILE, ZOE]),
        (["Age>30"], [BOB]),
        (["Code=00007"], [EMILE]),
        (["Code=7"], [EMILE]),
        (["Code>=42"], [BOB, ZOE]),
        (["Code~00"], [EMILE, BOB]),  # the shown text: 00007, 00042
        (["Height=1.750"], [EMILE]),
        (["Height<0"], [ZOE]),
        (["Height>=-2.5"], CARDS),
        (["Height!=0"], [EMILE, ZOE]),
        (["Mood=12"], [EMILE]),
        (["Mood<12"], [ZOE]),
        (["Mood>10"], [EMILE, BOB]),
        # Places, from 1, at the ends and past them.
        (["#1"], [EMILE]),
        (["#3"], [ZOE]),
        (["#4"], []),
        (["#1-1"], [EMILE]),
        (["#2-3"], [BOB, ZOE]),
        (["#3-99"], [ZOE]),
        (["#1-3"], CARDS),
        # All must hold; a field by the lookup's rules or by its place.
        (["Age<=30", "Code>7"], [ZOE]),
        (["Age<=30", "#2-3"], [ZOE]),
        (["name=bob"], [BOB]),
        (["1=bob"], [BOB]),
        (["5=20"], [BOB]),
    ]

    def test_each_form_picks_the_same_cards_in_every_command(self):
        for where, picked in self.PICKS:
            with self.subTest(where):
                self.cards_file(CARDS)
                options = [o for w in where for o in ("--where", w)]
                self.untouched(["export", self.path("c.crd"), *options], 0, "",
                               stdout=csv(*picked))
                self.untouched(["find", self.path("c.crd"), *options], 0 if picked else 1, "",
                               stdout=csv(*picked))
                if picked:
                    self.untouched(["delete", self.path("c.crd"), "--dry-run", *options], 0, "",
                                   stdout=csv(*picked))
                    self.untouched(["set", self.path("c.crd"), "--dry-run", *options, "Age=1"],
                                   0, "", stdout="".join(line + "\r\n" for line in [HEADER] + [
                                       row for p in picked for row in (CSV_ROWS[p], aged(p))]))

    def test_find_takes_a_text_and_a_selection(self):
        self.cards_file(CARDS)
        self.untouched(["find", self.path("c.crd"), "o", "--where", "Age>=40"], 0, "",
                       stdout=csv(BOB))
        self.untouched(["find", self.path("c.crd"), "o", "--where", "Age=30"], 1, "",
                       stdout=csv())
        self.untouched(["find", self.path("c.crd")], 2, usage("TEXT (or --where EXPR) is required"))

    def test_an_export_that_picks_nothing_is_the_export_of_an_empty_file(self):
        self.write("empty.crd", head(0))
        self.cards_file(CARDS)
        for fmt in ["csv", "tsv", "json", "jsonl", "rec", "text"]:
            with self.subTest(fmt):
                empty = run("export", self.path("empty.crd"), "-f", fmt).stdout.decode()
                self.untouched(["export", self.path("c.crd"), "-f", fmt, "--where", "#4"], 0, "",
                               stdout=empty)

    def test_refusals(self):
        file = self.path("c.crd")
        forms = ("the forms are FIELD=TEXT, FIELD!=TEXT, FIELD~TEXT, FIELD<N, FIELD<=N, FIELD>N, "
                 "FIELD>=N, #N and #N-M")
        cases = [
            ("Nmae=bob", 1, f"{file}: no field is named \"Nmae\"; the fields are Name, Age, Code, "
                            "Height, Mood\n"),
            ("6=bob", 1, f"{file}: no field is named \"6\"; the fields are Name, Age, Code, "
                         "Height, Mood\n"),
            ("Name<b", 1, f"{file}: --where \"Name<b\": field Name is string; only integer, "
                          "padded, real and slider fields take <, <=, > and >=\n"),
            ("Age=abc", 1, f"{file}: --where \"Age=abc\": \"abc\" is not a number that field "
                           "Age (integer) takes\n"),
            ("Height>1,5", 1, f"{file}: --where \"Height>1,5\": \"1,5\" is not a number that "
                              "field Height (real) takes\n"),
            ("Mood=", 1, f"{file}: --where \"Mood=\": \"\" is not a number that field Mood "
                         "(slider) takes\n"),
            ("Name", 2, usage(f"--where \"Name\" is no selection; {forms}")),
            ("=bob", 2, usage(f"--where \"=bob\" is no selection; {forms}")),
            ("Age!30", 2, usage(f"--where \"Age!30\" is no selection; {forms}")),
            ("#0", 2, usage(f"--where \"#0\" is no selection; {forms}")),
            ("#3-2", 2, usage(f"--where \"#3-2\" is no selection; {forms}")),
            ("#x", 2, usage(f"--where \"#x\" is no selection; {forms}")),
            ("#1-", 2, usage(f"--where \"#1-\" is no selection; {forms}")),
        ]
        for where, status, message in cases:
            for command in (["export"], ["find"], ["delete"], ["set", "Age=1"]):
                with self.subTest(where=where, command=command[0]):
                    self.cards_file(CARDS)
                    self.untouched([command[0], file, "--where", where, *command[1:]], status,
                                   message if callable(message) else "vellixtool: " + message)


@unittest.skipUnless(shutil.which("recsel"), "recutils is not installed")
class RecselTest(ChangeCase):
    """The forms that recsel -e has too pick the same cards from the recfile
    export, where recsel folds case (-i) as --where does."""
    CASES = [
        ("#2-3", ["-n", "1-2"]),  # recsel counts from 0
        ("#1", ["-n", "0"]),
        ("Name=bob", "Name = 'bob'"),
        ("Name=BOB", "Name = 'BOB'"),
        ("Name!=bob", "Name != 'bob'"),
        ("Name~O", "Name ~ 'O'"),
        ("Age<=30", "Age <= 30"),
        ("Age>30", "Age > 30"),
        ("Code=00007", "Code = 7"),
        ("Code>=42", "Code >= 42"),
        ("Height<0", "Height < 0"),
        ("Height>=-2.5", "Height >= -2.5"),
        ("Mood!=12", "Mood != 12"),
    ]

    def test_the_same_cards_as_recsel(self):
        self.cards_file(CARDS)
        rec = self.write("c.rec", run("export", self.path("c.crd"), "-f", "rec").stdout)
        for where, expression in self.CASES:
            with self.subTest(where):
                ours = run("export", self.path("c.crd"), "-f", "jsonl", "--where", where).stdout
                names = [json.loads(line)["Name"] for line in ours.decode().splitlines()]
                selection = expression if isinstance(expression, list) else ["-e", expression]
                theirs = subprocess.run(["recsel", "-i", *selection, "-C", "-P", "Name", rec],
                                        capture_output=True, check=True).stdout
                self.assertEqual(names, theirs.decode().splitlines())
                self.assertTrue(names or where == "Height<0")


class AddTest(ChangeCase):
    def test_values_read_as_the_import_reads_them(self):
        cases = [
            (["Name=\u00e9", "Age=30"], [record(b"\x82", 30)], ""),
            (["Code=00042", "Height=1.75", "Mood=12"], [record(code=42, height=real(1.75),
                                                               mood=12)], ""),
            (["name:=x", "AGE=$1E"], [record(b"x", 30)], ""),
            (["Name=a=b"], [record(b"a=b")], ""),
            (["Age=", "Mood=  "], [record()], ""),
            (["Name=\u017bo\u0142\u0105d\u017a", "--transliterate"], [record(b"Zoladz")],
             "1 value transliterated to code page 437\n"),
            (["Name=a\nb", "--flatten"], [record(b"a b")], ""),
            (["Name=abcdefghijk", "--truncate"], [record(b"abcdefghij")],
             "1 value cut to its field's length\n"),
            (["Height=1,5", "Code=1.234", "--decimal", ",", "--thousands", "."],
             [record(code=1234, height=real(1.5))], ""),
        ]
        for args, added, note in cases:
            with self.subTest(args):
                self.cards_file([BOB, EMILE])
                self.assertEqual(self.changed(["add", self.path("c.crd"), *args],
                                              note + "1 card added, 3 in the file\n"),
                                 [BOB, EMILE] + added)
        self.cards_file([])
        self.assertEqual(self.changed(["add", self.path("c.crd"), "Name=bob", "Age=40",
                                       "Code=42", "Mood=20"],
                                      "1 card added, 1 in the file\n"), [BOB])

    def test_the_cards_of_a_json_document(self):
        document = '{"cards": [{"Name": "bob", "Age": 40, "Code": "00042", "Mood": 20}, {}]}'
        self.cards_file([EMILE])
        source = self.write("in.json", document)
        self.assertEqual(self.changed(["add", self.path("c.crd"), "--from", source],
                                      "2 cards added, 3 in the file\n"),
                         [EMILE, BOB, record()])
        self.cards_file([EMILE])
        result = run("add", self.path("c.crd"), "--from", "-", stdin=document.encode())
        self.assertEqual(result.stderr.decode(), "2 cards added, 3 in the file\n")
        self.assertEqual(self.cards(), [EMILE, BOB, record()])

    def test_dry_run_writes_the_card_and_changes_nothing(self):
        self.cards_file(CARDS)
        self.untouched(["add", self.path("c.crd"), "Name=bob", "Age=40", "Code=42", "Mood=20",
                        "--dry-run"], 0, "", stdout=csv(BOB))
        source = self.write("in.json", '[{"Name": "Zo\u00eb", "Code": 12345, "Height": -2.5, '
                                       '"Mood": 10}, {"Name": "bob", "Age": 40, "Code": 42, '
                                       '"Mood": 20}]')
        self.untouched(["add", self.path("c.crd"), "--from", source, "--dry-run"], 0, "",
                       stdout=csv(ZOE, BOB))

    def test_refusals(self):
        file = self.path("c.crd")
        cases = [
            (["Age=151"], 1, 'the command line: field Age: "151" is above the highest value, '
                             '150\n'),
            (["Name=abcdefghijk"], 1, 'the command line: field Name: "abcdefghijk" has 11 '
                                      "characters, more than the field's 10 (pass --truncate to "
                                      "cut values to their field)\n"),
            (["Name=\u20ac"], 1, "the command line: field Name: the character \u20ac (U+20AC) "
                                 "is not in code page 437 (pass --transliterate to write it in "
                                 "letters that are)\n"),
            (["Name=a\tb"], 1, 'the command line: field Name: "a\\tb" holds a tab (pass --flatten '
                                'to make tabs blanks)\n'),
            (["Height=1,5"], 1, 'the command line: field Height: "1,5" is not a number (with '
                                "decimal commas, pass --decimal ,)\n"),
            (["Height=1.5", "--decimal", ";"], 1, "--decimal takes . or ,: \";\"\n"),
            (["Mood=11"], 1, 'the command line: field Mood: "11" is not on a step of 2 from '
                             "10\n"),
            (["Name=a", "name=b"], 1, "the command line: field Name: given twice\n"),
            (["Nmae=a"], 1, f'{file}: no field is named "Nmae"; the fields are Name, Age, '
                            "Code, Height, Mood\n"),
            (["Name"], 2, usage('"Name" is not FIELD=VALUE')),
            (["=x"], 2, usage('"=x" is not FIELD=VALUE')),
            ([], 2, usage("add takes FIELD=VALUE arguments or --from, one of them")),
            (["Name=x", "--from", "in.json"], 2,
             usage("add takes FIELD=VALUE arguments or --from, one of them")),
            (["--from", "missing.json"], 1, "Cannot open file: missing.json\n"),
        ]
        for args, status, message in cases:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.untouched(["add", file, *args], status,
                               message if callable(message) else "vellixtool: " + message)
        self.write("full.crd", head(32767) + record() * 32767)
        os.replace(self.path("full.crd"), file)
        self.untouched(["add", file, "Name=x"], 1,
                       "vellixtool: the command line: more cards than a card file holds "
                       "(32767)\n")


class SetTest(ChangeCase):
    def test_the_fields_named_of_every_card_picked(self):
        bob_changed = record(b"bob", 41, 42, bytes(6), 20)
        cases = [
            (["--where", "Name=bob", "Age=41"], [EMILE, bob_changed, ZOE], "1 card changed"),
            (["--where", "Code>=42", "Name=x", "Height=0.5"],
             [EMILE, record(b"x", 40, 42, real(0.5), 20), record(b"x", 0, 12345, real(0.5), 10)],
             "2 cards changed"),
            (["--all", "Mood=", "Code=00001"],
             [record(b"\x90mile", 30, 1, real(1.75), 5), record(b"bob", 40, 1, bytes(6), 5),
              record(b"Zo\x89", 0, 1, real(-2.5), 5)], "3 cards changed"),
            # A card that already holds the value is picked, and counted.
            (["--where", "#1-2", "Mood=20"], [record(b"\x90mile", 30, 7, real(1.75), 20), BOB,
                                              ZOE], "2 cards changed"),
            (["--where", "Age=40", "Name=\u0141", "--transliterate"],
             [EMILE, record(b"L", 40, 42, bytes(6), 20), ZOE],
             "1 value transliterated to code page 437\n1 card changed"),
            # The value is read once, whatever the number of cards.
            (["--all", "Name=abcdefghijk", "--truncate"],
             [record(b"abcdefghij", 30, 7, real(1.75), 12),
              record(b"abcdefghij", 40, 42, bytes(6), 20),
              record(b"abcdefghij", 0, 12345, real(-2.5), 10)],
             "1 value cut to its field's length\n3 cards changed"),
        ]
        for args, after, count in cases:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.assertEqual(self.changed(["set", self.path("c.crd"), *args],
                                              count + ", 3 in the file\n"), after)

    def test_dry_run_writes_each_card_before_and_after(self):
        self.cards_file(CARDS)
        self.untouched(["set", self.path("c.crd"), "--where", "Code>=42", "Age=1", "--dry-run"],
                       0, "", stdout="".join(line + "\r\n" for line in [
                           HEADER, CSV_ROWS[BOB], "bob,1,42,0,20", CSV_ROWS[ZOE],
                           "Zo\u00eb,1,12345,-2.5,10"]))

    def test_refusals(self):
        file = self.path("c.crd")
        cases = [
            (["--where", "Name=nobody", "Age=1"], 1, "vellixtool: no card matches\n"),
            (["--where", "#4", "Age=1"], 1, "vellixtool: no card matches\n"),
            (["Age=1"], 2, usage("set changes the cards that --where picks; give --all for "
                                 "every card")),
            (["--where", "#1"], 2, None),
            (["--all", "Age=x"], 1, 'vellixtool: the command line: field Age: "x" is not a '
                                    "whole number\n"),
            (["--all", "Age"], 2, usage('"Age" is not FIELD=VALUE')),
        ]
        for args, status, message in cases:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.untouched(["set", file, *args], status,
                               message if message is not None else lambda stderr: None)


class DeleteTest(ChangeCase):
    def test_the_cards_picked(self):
        cases = [
            (["--where", "Name=bob"], [EMILE, ZOE], "1 card deleted, 2 left\n"),
            (["--where", "Age<=30"], [BOB], "2 cards deleted, 1 left\n"),
            (["--where", "#1"], [BOB, ZOE], "1 card deleted, 2 left\n"),
            (["--all"], [], "3 cards deleted, 0 left\n"),
        ]
        for args, after, message in cases:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.assertEqual(self.changed(["delete", self.path("c.crd"), *args],
                                              message), after)

    def test_refusals(self):
        file = self.path("c.crd")
        for args, status, message in [
                (["--where", "Age>100"], 1, "vellixtool: no card matches\n"),
                ([], 2, usage("delete changes the cards that --where picks; give --all for every "
                              "card"))]:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.untouched(["delete", file, *args], status, message)
        self.cards_file([])
        self.untouched(["delete", file, "--all"], 1, "vellixtool: no card matches\n")


# One field of each kind, as reshape's sources and as its targets: the
# targets hold little, so that a value can fail to fit each of them.
SOURCES = {
    "string": {"kind": "string", "length": 10},
    "integer": {"kind": "integer", "length": 6, "min": -9999, "max": 99999},
    "padded": {"kind": "padded", "length": 5, "min": 0, "max": 99999},
    "real": {"kind": "real", "length": 12, "decimals": 2},
    "slider": {"kind": "slider", "min": 0, "max": 20, "delta": 1},
}
TARGETS = {
    "string": {"kind": "string", "length": 1},
    "integer": {"kind": "integer", "length": 4, "min": 0, "max": 10},
    "padded": {"kind": "padded", "length": 5, "min": 0, "max": 9},
    "real": {"kind": "real", "length": 3, "decimals": 1},
    "slider": {"kind": "slider", "min": 0, "max": 10, "delta": 1},
}
# A text field takes a number as the card shows it: a zero-padded value
# keeps its zeros, a real its decimals; these pairs need a target that
# shows it. Every value of a zero-padded field shows as wide as its
# highest, so none of them fits where one does not.
PAIR_TARGETS = {("padded", "string"): {"kind": "string", "length": 5},
                ("real", "string"): {"kind": "string", "length": 4}}
# For each pair of kinds: a value that converts and what it becomes (as the
# export writes it), and one that does not and the reason.
CONVERSIONS = {
    ("string", "string"): ("7", "7", "ab", '"ab" has 2 characters, more than the field\'s 1'),
    ("string", "integer"): ("7", "7", "abc", '"abc" is not a whole number'),
    ("string", "padded"): ("007", "7", "12", '"12" is above the highest value, 9'),
    ("string", "real"): ("2.5", "2.5", "x", '"x" is not a number'),
    ("string", "slider"): ("7", "7", "11", '"11" is above the highest value, 10'),
    ("integer", "string"): ("7", "7", "42", '"42" has 2 characters, more than the field\'s 1'),
    ("integer", "integer"): ("7", "7", "-1", '"-1" is below the lowest value, 0'),
    ("integer", "padded"): ("7", "7", "12", '"12" is above the highest value, 9'),
    ("integer", "real"): ("7", "7", "12", '"12" shows as 12.0, more than the field\'s 3 '
                                          "characters"),
    ("integer", "slider"): ("7", "7", "12", '"12" is above the highest value, 10'),
    ("padded", "string"): ("7", "00007", None, None),
    ("padded", "integer"): ("7", "7", "11", '"11" is above the highest value, 10'),
    ("padded", "padded"): ("7", "7", "10", '"10" is above the highest value, 9'),
    ("padded", "real"): ("7", "7", "12", '"12" shows as 12.0, more than the field\'s 3 '
                                         "characters"),
    ("padded", "slider"): ("7", "7", "12", '"12" is above the highest value, 10'),
    ("real", "string"): ("2.5", "2.50", "12.5", '"12.50" has 5 characters, more than the field\'s '
                         "4"),
    ("real", "integer"): ("7", "7", "2.5", '"2.5" is not a whole number'),
    ("real", "padded"): ("7", "7", "2.5", '"2.5" is not a whole number'),
    ("real", "real"): ("2.25", "2.25", "12.5", '"12.5" shows as 12.5, more than the field\'s 3 '
                                               "characters"),
    ("real", "slider"): ("7", "7", "7.5", '"7.5" is not a whole number'),
    ("slider", "string"): ("7", "7", "12", '"12" has 2 characters, more than the field\'s 1'),
    ("slider", "integer"): ("7", "7", "12", '"12" is above the highest value, 10'),
    ("slider", "padded"): ("7", "7", "12", '"12" is above the highest value, 9'),
    ("slider", "real"): ("7", "7", "12", '"12" shows as 12.0, more than the field\'s 3 '
                                         "characters"),
    ("slider", "slider"): ("7", "7", "12", '"12" is above the highest value, 10'),
}


def one_field(kind_members):
    field = {"kind": kind_members["kind"], "x": 2, "y": 2, "title": "F: "}
    field.update({k: v for k, v in kind_members.items() if k != "kind"})
    return {"window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24}, "fields": [field]}


class ReshapeTest(ChangeCase):
    def file_of(self, name, layout, values):
        """A card file of `layout` whose cards hold `values` of its one field,
        made by new and import (which the tests above check)."""
        self.write(name + ".json", json.dumps(layout))
        path = self.path(name + ".crd")
        self.assertEqual(run("new", path, "--layout", self.path(name + ".json"), "--force")
                         .returncode, 0)
        rows = "".join(f"{v}\n" for v in values)
        result = run("import", path, "-", "-f", "csv", stdin=("F\n" + rows).encode())
        self.assertEqual(result.returncode, 0, result.stderr)
        return path

    def test_between_every_pair_of_kinds(self):
        self.assertEqual(len(CONVERSIONS), len(SOURCES) * len(TARGETS))
        for (source, target), (good, becomes, bad, reason) in CONVERSIONS.items():
            with self.subTest(source=source, target=target):
                source_field = SOURCES[source]
                target_field = PAIR_TARGETS.get((source, target), TARGETS[target])
                new_layout = self.write("new.json", json.dumps(one_field(target_field)))
                path = self.file_of("c", one_field(source_field), [good, good])
                summary = "2 cards reshaped"
                if source != target:
                    summary += f"; converted: F ({source} to {target})"
                self.succeeds(["reshape", path, "--layout", new_layout], summary + "\n")
                # The file that new and import give for the converted value.
                self.assertEqual(self.read("c.crd"),
                                 self.read(os.path.basename(
                                     self.file_of("expected", one_field(target_field),
                                                  [becomes, becomes]))))
                if bad is None:
                    continue
                path = self.file_of("c", one_field(source_field), [good, bad])
                self.untouched(["reshape", path, "--layout", new_layout], 1,
                               f"vellixtool: {path}: card 2: field F: {reason}\n"
                               f"vellixtool: {path}: 1 value does not fit the new form; nothing "
                               "changed (--clear-bad clears them, --truncate cuts texts that are "
                               "too long)\n")
                self.succeeds(["reshape", path, "--layout", new_layout, "--clear-bad"],
                             summary + "; cleared: 1 value\n")
                self.assertEqual(self.read("c.crd"),
                                 self.read(os.path.basename(
                                     self.file_of("expected", one_field(target_field),
                                                  [becomes, ""]))))

    def new_layout(self):
        """LAYOUT with Name longer and renamed, Age a string, Height with one
        decimal, Code dropped and a Phone field added."""
        return {"window": {"x1": 1, "y1": 1, "x2": 60, "y2": 20}, "fields": [
            {"kind": "string", "x": 2, "y": 2, "title": "Full name: ", "length": 20},
            {"kind": "string", "x": 2, "y": 3, "title": "Phone: ", "length": 12},
            {"kind": "real", "x": 2, "y": 4, "title": "Height: ", "length": 5, "decimals": 1},
            {"kind": "string", "x": 2, "y": 5, "title": "Age: ", "length": 3},
            {"kind": "slider", "x": 2, "y": 6, "title": "Mood ", "min": 10, "max": 20,
             "delta": 2},
        ]}

    def test_fields_matched_by_name_placed_as_the_layout_says(self):
        self.cards_file(CARDS)
        layout = self.write("new.json", json.dumps(self.new_layout()))
        self.succeeds(["reshape", self.path("c.crd"), "--layout", layout, "--rename",
                      "name=Full name", "--drop", "Code"],
                     "3 cards reshaped; fields added: Phone; dropped: Code; converted: Age "
                     "(integer to string)\n")
        size = 21 + 13 + 6 + 4 + 2
        expected = (CardBytes().signature().window(1, 1, 60, 20, size)
                    .string(2, 2, b"Full name: ", 20)
                    .string(2, 3, b"Phone: ", 12)
                    .real(2, 4, b"Height: ", 5, 1)
                    .string(2, 5, b"Age: ", 3)
                    .slider(2, 6, b"Mood ", 10, 20, 2)
                    .end_fields().cards(3, size))
        for name, age, height, mood in [(b"\x90mile", b"30", 1.75, 12), (b"bob", b"40", 0, 20),
                                        (b"Zo\x89", b"0", -2.5, 10)]:
            (expected.string_value(name, 21).string_value(b"", 13).raw(real(height))
             .string_value(age, 4).i16(mood))
        self.assertEqual(self.read("c.crd"), expected.bytes())

    def test_refusals(self):
        file = self.path("c.crd")
        layout = self.write("new.json", json.dumps(self.new_layout()))
        cases = [
            ([], f"{file}: {layout} has no field Name, Code; give --drop NAME to drop one, or "
                 "--rename OLD=NEW for a new name"),
            (["--rename", "Name=Full name"], f"{file}: {layout} has no field Code; give --drop "
                                             "NAME to drop one, or --rename OLD=NEW for a new "
                                             "name"),
            (["--drop", "Code", "--rename", "Name=Age"],
             f"{file}: fields Name and Age would both go to field Age of {layout}"),
            (["--drop", "Cdoe"], f'{file}: no field is named "Cdoe"; the fields are Name, Age, '
                                 "Code, Height, Mood"),
            (["--drop", "Code", "--rename", "Name=Nmae"],
             f'{layout}: no field is named "Nmae"; the fields are Full name, Phone, Height, Age, '
             "Mood"),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.cards_file(CARDS)
                self.untouched(["reshape", file, "--layout", layout, *args], 1,
                               "vellixtool: " + message + "\n")
        self.cards_file(CARDS)
        self.untouched(["reshape", file, "--layout", self.write("bad.json", "{")], 1,
                       lambda stderr: self.assertTrue(stderr.startswith(
                           f"vellixtool: {self.path('bad.json')}: not JSON: ")))
        self.untouched(["reshape", file, "--layout", layout, "--rename", "Name"], 2,
                       usage('--rename "Name" is not OLD=NEW'))

    def test_every_value_that_does_not_fit_is_listed_up_to_a_hundred(self):
        layout = json.dumps(one_field(TARGETS["integer"]))
        path = self.file_of("c", one_field(SOURCES["string"]),
                            ["7"] + [f"x{i}" for i in range(103)])
        new_layout = self.write("new.json", layout)
        lines = [f"vellixtool: {path}: card {i + 2}: field F: \"x{i}\" is not a whole number"
                 for i in range(100)]
        self.untouched(["reshape", path, "--layout", new_layout], 1, "".join(
            line + "\n" for line in lines + [
                "and 3 more", f"vellixtool: {path}: 103 values do not fit the new form; nothing "
                "changed (--clear-bad clears them, --truncate cuts texts that are too long)"]))

    def test_truncate_cuts_long_texts_only(self):
        path = self.file_of("c", one_field(SOURCES["string"]), ["\u00e9t\u00e9", "a"])
        shorter = self.write("new.json", json.dumps(one_field({"kind": "string", "length": 2})))
        self.succeeds(["reshape", path, "--layout", shorter, "--truncate"],
                     "2 cards reshaped; truncated: 1 value\n")
        self.assertEqual(run("export", path).stdout.decode(), "F\r\n\u00e9t\r\na\r\n")
        numbers = self.write("n.json", json.dumps(one_field(TARGETS["integer"])))
        self.untouched(["reshape", path, "--layout", numbers, "--truncate"], 1,
                       f"vellixtool: {path}: card 1: field F: \"\u00e9t\" is not a whole number\n"
                       f"vellixtool: {path}: card 2: field F: \"a\" is not a whole number\n"
                       f"vellixtool: {path}: 2 values do not fit the new form; nothing changed "
                       "(--clear-bad clears them)\n")


if __name__ == "__main__":
    unittest.main()

"""vellixtool's writing commands, new, import and sort, run as a user runs
them. The card files they should give are built here byte by byte; every
refusal must leave the card file as it was, byte for byte."""
import copy
import json
import os
import random
import struct
import subprocess
import threading
import unittest

from card_bytes import SIGNATURE, CardBytes
from tool_case import TOOL, ToolCase, run
GEN = os.environ.get("VELLIX_VELLIXGEN", "")

LAYOUT = {
    "window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24},
    "fields": [
        {"kind": "string", "x": 2, "y": 2, "title": "Name: ", "length": 10},
        {"kind": "integer", "x": 2, "y": 3, "title": "Age: ", "length": 3, "min": 0, "max": 150},
        {"kind": "padded", "x": 2, "y": 4, "title": "Code: ", "length": 5, "min": 0,
         "max": 99999},
        {"kind": "real", "x": 2, "y": 5, "title": "Height: ", "length": 6, "decimals": 2},
        {"kind": "slider", "x": 2, "y": 6, "title": "Mood ", "min": 10, "max": 20, "delta": 2},
    ],
}
RECORD = 11 + 4 + 4 + 6 + 2
FIELDS = "the fields are Name, Age, Code, Height, Mood (or pass --ignore-unknown)"


def text(s):
    return struct.pack("<B", len(s)) + s


def head(count):
    """The bytes of LAYOUT's card file up to its card block header."""
    return (CardBytes().signature().window(2, 2, 79, 24, RECORD)
            .string(2, 2, b"Name: ", 10)
            .integer(2, 2, 3, b"Age: ", 3, 0, 150)
            .integer(3, 2, 4, b"Code: ", 5, 0, 99999)
            .real(2, 5, b"Height: ", 6, 2)
            .slider(2, 6, b"Mood ", 10, 20, 2)
            .end_fields().cards(count, RECORD).bytes())


def record(name=b"", age=0, code=0, height=bytes(6), mood=5):
    return (CardBytes().string_value(name, 11).i32(age).i32(code).raw(height).i16(mood)
            .bytes())


class Case(ToolCase):
    def cards_file(self, records):
        return self.write("c.crd", head(len(records)) + b"".join(records))

    def refused(self, args, message, stdin=b"", file_size_limit=None, closed=None):
        """Runs a command that must fail with `message` and leave c.crd as it was."""
        before = self.read("c.crd") if os.path.exists(self.path("c.crd")) else None
        names = sorted(os.listdir(self.dir))
        result = run(*args, stdin=stdin, file_size_limit=file_size_limit, closed=closed)
        self.assertEqual(result.stderr.decode(), "vellixtool: " + message + "\n")
        self.assertEqual(result.returncode, 1)
        after = self.read("c.crd") if os.path.exists(self.path("c.crd")) else None
        self.assertEqual(after, before)
        self.assertEqual(sorted(os.listdir(self.dir)), names)


class NewTest(Case):
    def test_every_kind_gives_the_bytes_of_the_format(self):
        layout = self.write("l.json", json.dumps(LAYOUT))
        result = run("new", self.path("c.crd"), "--layout", layout)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("c.crd"), head(0))
        # The layout printed back makes the same file, from a file or a pipe.
        printed = run("layout", self.path("c.crd")).stdout
        self.assertEqual(run("new", self.path("d.crd"), "--layout", "-", stdin=printed).returncode,
                         0)
        self.assertEqual(self.read("d.crd"), head(0))

    @unittest.skipUnless(GEN, "no vellixgen")
    def test_the_layout_of_a_generated_file_makes_the_same_file(self):
        answers = "g.crd\n2\n2\n79\n24\n3\n4\nName: \n20\n5\n6\n\n0\n0\n0\nLast\n7\n"
        subprocess.run([GEN], input=answers.encode(), cwd=self.dir, capture_output=True,
                       check=True)
        printed = run("layout", self.path("g.crd")).stdout
        run("new", self.path("n.crd"), "--layout", "-", stdin=printed)
        self.assertEqual(self.read("n.crd"), self.read("g.crd"))

    def test_existing_file_only_with_force(self):
        layout = self.write("l.json", json.dumps(LAYOUT))
        self.cards_file([record(b"kept")])
        self.refused(["new", self.path("c.crd"), "--layout", layout],
                     self.path("c.crd") + " exists; give --force to replace it")
        self.assertEqual(run("new", self.path("c.crd"), "--layout", layout, "--force").returncode,
                         0)
        self.assertEqual(self.read("c.crd"), head(0))

    def test_refusals_name_the_field_and_the_member(self):
        def field(i, **members):
            def change(layout):
                for key, value in members.items():
                    if value is None:
                        del layout["fields"][i][key]
                    else:
                        layout["fields"][i][key] = value
            return change

        def window(change):
            return lambda layout: change(layout["window"])

        many = [{"kind": "string", "x": 1, "y": 1, "title": "", "length": 16000}] * 3
        cases = [
            (field(0, kind="date"),
             'field 1 (Name): "kind" is not one of string, integer, padded, real, slider: "date"'),
            (field(0, step=1), 'field 1 (Name): unknown member "step"'),
            (field(4, length=3), 'field 5 (Mood): unknown member "length"'),
            (field(1, max=None), 'field 2 (Age): "max" is missing'),
            (field(0, title=None), 'field 1: "title" is missing'),
            (field(0, length=-1), 'field 1 (Name): "length" is negative: -1'),
            (field(0, length="10"), 'field 1 (Name): "length" is not a whole number: "10"'),
            (field(0, x=40000), 'field 1 (Name): "x" 40000 is not between -32768 and 32767'),
            (field(1, min=151), 'field 2 (Age): "min" 151 is above "max" 150'),
            (field(2, min=1, max=0), 'field 3 (Code): "min" 1 is above "max" 0'),
            (field(4, min=21), 'field 5 (Mood): "min" 21 is above "max" 20'),
            (field(4, delta=0), 'field 5 (Mood): "delta" is below 1: 0'),
            (field(4, min=0, max=79, delta=1),
             'field 5 (Mood): "delta" gives a scale of 80 cells, more than 79'),
            (field(3, title="x" * 80), 'field 4: "title" has 80 characters, more than 79'),
            (field(3, title="\u20ac: "),
             'field 4: "title" the character \u20ac (U+20AC) is not in code page 437'),
            (window(lambda w: w.pop("y2")), 'window: "y2" is missing'),
            (lambda layout: layout.__setitem__("fields", many),
             "field 3 (Field 3): makes a card record of 48003 bytes, more than 32767"),
            (lambda layout: layout.__setitem__("extra", 1), 'unknown member "extra"'),
            # What the layout holds is shown shortened, on one line.
            (field(0, kind="k" * 10**6),
             'field 1 (Name): "kind" is not one of string, integer, padded, real, slider: "'
             + "k" * 40 + '..."'),
            (field(0, length="9" * 10**6),
             'field 1 (Name): "length" is not a whole number: "' + "9" * 39 + "..."),
            (field(0, **{"a\nb": 1}), 'field 1 (Name): unknown member "a\\nb"'),
        ]
        for change, message in cases:
            with self.subTest(message):
                layout = copy.deepcopy(LAYOUT)
                change(layout)
                name = self.write("l.json", json.dumps(layout))
                self.refused(["new", self.path("c.crd"), "--layout", name, "--force"],
                             name + ": " + message)
                self.assertFalse(os.path.exists(self.path("c.crd")))
        # A title of 79 characters with glyphs of every kind is taken.
        layout = copy.deepcopy(LAYOUT)
        layout["fields"] = [{"kind": "string", "x": 1, "y": 1, "title": "\u2554\u00e9\u263a" * 26
                             + "!", "length": 0}]
        name = self.write("l.json", json.dumps(layout))
        self.assertEqual(run("new", self.path("c.crd"), "--layout", name).returncode, 0)
        self.assertIn(b"\x4f" + b"\xc9\x82\x01" * 26 + b"!", self.read("c.crd"))


class ImportTest(Case):
    def imported(self, records, data, *options, name="in.csv"):
        """The records of c.crd (made of `records`) after importing `data`."""
        self.cards_file(records)
        source = self.write(name, data)
        result = run("import", self.path("c.crd"), source, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        body = self.read("c.crd")
        self.assertEqual(body[:len(head(0)) - 4], head(0)[:-4])
        count = struct.unpack("<h", body[len(head(0)) - 4:len(head(0)) - 2])[0]
        rest = body[len(head(0)):]
        self.assertEqual(len(rest), count * RECORD)
        return [rest[i * RECORD:(i + 1) * RECORD] for i in range(count)], result.stderr.decode()

    def test_csv_and_tsv_dialects(self):
        bob = record(b"bob", 42)
        cases = [
            (b"Name,Age\nbob,42\n", [bob]),
            (b"Name,Age\r\nbob,42\r\n", [bob]),
            (b"Name,Age\rbob,42", [bob]),
            (b"\xef\xbb\xbfName,Age\nbob,42", [bob]),
            (b"Age,Name\n42,bob\n\n\n", [bob]),
            (b'"Name","Age"\n"b""o,",42\n', [record(b'b"o,', 42)]),
            (b"Name,Age\n,0\n", [record()]),
            (b"Name,Age,Mood\nx,,  \n", [record(b"x")]),
            (b"Name\n\n\nx\n", [record(), record(), record(b"x")]),
            (b"Mood,Height\n12,2.5\n", [record(mood=12, height=bytes([0x82, 0, 0, 0, 0, 0x20]))]),
        ]
        for data, expected in cases:
            with self.subTest(data):
                self.assertEqual(self.imported([], data)[0], expected)
        tsv = [
            (b"Name\tAge\nb\\to\\\\\t42\n", [record(b"b o\\", 42)]),
            (b"Name\tAge\r\n\"a\\tb\"\t7\r\n", [record(b'"a b"', 7)]),
            (b"Name\tAge\na\\x,b\t7\n", [record(b"a\\x,b", 7)]),
            (b"Name\tAge\na\\r\\nb\\nc\t\n", [record(b"a b c")]),
        ]
        for data, expected in tsv:
            with self.subTest(data):
                self.assertEqual(self.imported([], data, "--flatten", name="in.tsv")[0], expected)

    def test_json_and_json_lines(self):
        cases = [
            ('{"layout": {"fields": [1, {"a": []}]}, "cards": [{"Name": "bob", "Age": 42},'
             ' {"Height": 2.5, "Code": "00042", "Name": null}], "more": {"cards": 1}}',
             "in.json", [record(b"bob", 42),
                         record(code=42, height=bytes([0x82, 0, 0, 0, 0, 0x20]))]),
            ('[{"Name": "\\u00e9\\u2554"}, {}]', "in.json", [record(b"\x82\xc9"), record()]),
            ('\ufeff{"Name": "a"}\r\n\n  \n{"Name": "b", "Mood": 20}\n', "in.jsonl",
             [record(b"a"), record(b"b", mood=20)]),
        ]
        for data, name, expected in cases:
            with self.subTest(data):
                self.assertEqual(self.imported([], data, name=name)[0], expected)

    def test_append_after_the_last_card_or_replace(self):
        b, c, a = record(b"B"), record(b"C"), record(b"A")
        records, message = self.imported([b, c, a], "Name\nD\nE\n")
        self.assertEqual(records, [b, c, a, record(b"D"), record(b"E")])
        self.assertEqual(message, "2 cards imported, 5 in the file\n")
        records, message = self.imported([b, c, a], "Name\nD\n", "--replace")
        self.assertEqual(records, [record(b"D")])
        self.assertEqual(message, "1 card imported, 1 in the file\n")
        records, message = self.imported([b], "Name\n", "--replace", "--allow-empty")
        self.assertEqual((records, message), ([], "0 cards imported, 0 in the file\n"))
        records, _ = self.imported([b], '{"cards": []}', "--format", "json", name="in.txt")
        self.assertEqual(records, [b])
        records, _ = self.imported([b], "Name,Other\nD,x\n", "--ignore-unknown")
        self.assertEqual(records, [b, record(b"D")])

    def test_refusals_name_the_line_and_the_field(self):
        self.cards_file([record(b"old")])
        crd = self.path("c.crd")
        cases = [
            ("in.csv", 'Name,Age\n"two\nlines",1\nx,151\n',
             'in.csv:2: field Name: "two\\nlines" holds a line end (pass --flatten to make line ends '
             'blanks)'),
            ("in.csv", 'Name,Age\n"two\nlines",1\nx,151\n',
             'in.csv:4: field Age: "151" is above the highest value, 150', "--flatten"),
            ("in.csv", "Name,Age\nx,1\ny,-1\n", 'in.csv:3: field Age: "-1" is below the lowest value, 0'),
            ("in.csv", "Name\nabcdefghijk\n",
             'in.csv:2: field Name: "abcdefghijk" has 11 characters, more than the field\'s 10 '
             "(pass --truncate to cut values to their field)"),
            ("in.csv", "Name,Mood\nx,13\n", 'in.csv:2: field Mood: "13" is not on a step of 2 from 10'),
            ("in.csv", "Name,Code\nx,12a\n", 'in.csv:2: field Code: "12a" is not a whole number'),
            ("in.csv", "Name,Height\nx,1000\n",
             "in.csv:2: field Height: \"1000\" shows as 1000.00, more than the field's 6 characters"),
            ("in.csv", "Name,Age\nx\n", "in.csv:2: 1 value where the header has 2"),
            ("in.csv", "Name,Age\nx,1,2\n", "in.csv:2: 3 values where the header has 2"),
            ("in.csv", 'Name\nx\n"open\n\n', "in.csv:3: a quoted value is not closed"),
            ("in.csv", 'Name\n"a"b\n', "in.csv:2: a quoted value is followed by more than a separator"),
            ("in.csv", "Name,Nom\n", 'in.csv:1: no field is named "Nom"; ' + FIELDS),
            ("in.csv", "Name,Name\n", "in.csv:1: field Name: named by two columns"),
            ("in.csv", "Name," + "N" * 10**6 + "\n",
             'in.csv:1: no field is named "' + "N" * 40 + '..."; ' + FIELDS),
            ("in.csv", "Name\n" + "x" * 10**6 + "\n",
             'in.csv:2: field Name: "' + "x" * 40 + '..." has 1000000 characters, more than the '
             "field's 10 (pass --truncate to cut values to their field)"),
            ("in.tsv", "Name\tAge\nx\t1.5\n", 'in.tsv:2: field Age: "1.5" is not a whole number'),
            ("in.json", '{"cards": [{"Name": "a"}, {"Age": 1}, {"Age": 200}]}',
             'in.json:3: field Age: "200" is above the highest value, 150'),
            ("in.json", '{"cards": [{"Name": "a", "Name": "b"}]}', "in.json:1: field Name: given twice"),
            ("in.json", '{"cards": [{"Nom": "a"}]}', 'in.json:1: no field is named "Nom"; ' + FIELDS),
            ("in.json", '{"cards": [{"N\\u0000\\r": "a"}]}',
             'in.json:1: no field is named "N\\x00\\r"; ' + FIELDS),
            ("in.json", '{"cards": [{"Age": true}]}', "in.json:1: field Age: true is not a value for a field"),
            ("in.json", '{"cards": [{"Age": [1]}]}', "in.json:1: field Age: a list or object is not a value"),
            ("in.json", '{"cards": [7]}', "in.json:1: a card is a JSON object of values"),
            ("in.json", '{"cards": [{"Age": 1}', "in.json: not JSON: parse error at line 1, column 22: "
             "syntax error while parsing array - unexpected end of input; expected ']'"),
            ("in.jsonl", '{"Age": 1}\n\n{"Name": "\\u20ac"}\n',
             "in.jsonl:3: field Name: the character \u20ac (U+20AC) is not in code page 437 (pass "
             "--transliterate to write it in letters that are)"),
            ("in.jsonl", '{"Age": 1}\n{"Age": 1,}\n', "in.jsonl:2: not JSON: column 11: syntax error while "
             "parsing object key - unexpected '}'; expected string literal"),
        ]
        for name, data, message, *options in cases:
            with self.subTest(message):
                source = self.write(name, data)
                self.refused(["import", crd, source, *options], os.path.join(self.dir, message))
        self.refused(["import", crd], "standard input:2: field Age: \"x\" is not a whole number",
                     stdin=b"Age\nx\n")
        self.refused(["import", crd, self.path("none.csv")],
                     "Cannot open file: " + self.path("none.csv"))
        self.refused(["import", self.path("none.crd")], "Cannot open file: " + self.path("none.crd"))

    def test_a_file_size_limit_is_a_write_error_that_leaves_everything_as_it_was(self):
        # The limit falls between the old file and the imported one, so the
        # save's own write fails (without the signal ignored, the process
        # died and left its temporary file).
        crd = self.cards_file([record(b"x")])
        rows = "".join("n%d,%d\n" % (i, i % 150) for i in range(2000))
        source = self.write("in.csv", "Name,Age\n" + rows)
        self.refused(["import", crd, source], "Disk write error: " + crd, file_size_limit=16384)
        out = self.path("out.csv")
        self.refused(["export", source.replace("in.csv", "c.crd"), "--output", out],
                     "Disk write error: " + out, file_size_limit=16)

    def test_the_card_limit_is_kept_without_reading_all_input(self):
        result, message = self.imported(self.cards_list_cache(), "Name\n" + "x\n" * 7)
        self.assertEqual(len(result), 32767)
        self.assertEqual(message, "7 cards imported, 32767 in the file\n")
        self.cards_file([record(b"%d" % i) for i in range(32760)])
        before = self.read("c.crd")
        process = subprocess.Popen([TOOL, "import", self.path("c.crd")], stdin=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        fed = {"lines": 0}

        def feed():
            try:
                process.stdin.write(b"Name\n")
                for _ in range(100000):
                    process.stdin.write(b"x\n" * 10)
                    fed["lines"] += 10
                process.stdin.close()
            except BrokenPipeError:
                pass

        feeder = threading.Thread(target=feed)
        feeder.start()
        message = process.stderr.read().decode()
        process.wait()
        feeder.join()
        process.stderr.close()
        self.assertEqual(message,
                         "vellixtool: standard input:9: more cards than a card file holds (32767)\n")
        self.assertEqual(process.returncode, 1)
        self.assertLess(fed["lines"], 1000000)
        self.assertEqual(self.read("c.crd"), before)

    def cards_list_cache(self):
        return [record(b"%d" % i) for i in range(32760)]


def random_cards(rng, count):
    cards = []
    for _ in range(count):
        card = {}
        if rng.random() < 0.8:
            card["Name"] = "".join(rng.choice("aZ é╔\"',\\○;") for _ in range(rng.randint(0, 10)))
        if rng.random() < 0.8:
            card["Age"] = rng.randint(0, 150)
        if rng.random() < 0.8:
            card["Code"] = rng.choice([0, 1, 42, 99999, rng.randint(0, 99999)])
        if rng.random() < 0.8:
            card["Height"] = rng.choice(["0", "-0.5", "999.99", "0.000000000001", "1.5e2",
                                         str(round(rng.uniform(-99, 999), rng.randint(0, 12)))])
        if rng.random() < 0.8:
            card["Mood"] = rng.choice([10, 12, 20, 5])
        cards.append(card)
    return cards


class RoundTripTest(Case):
    def test_export_then_import_gives_the_same_bytes(self):
        rng = random.Random(7)
        layout = self.write("l.json", json.dumps(LAYOUT))
        for count in (0, 1, 300):
            for form in ("json", "csv", "jsonl", "tsv"):
                with self.subTest(count=count, form=form):
                    run("new", self.path("o.crd"), "--layout", layout, "--force")
                    if count > 0:
                        lines = "".join(json.dumps(c) + "\n" for c in random_cards(rng, count))
                        self.write("o.jsonl", lines)
                        result = run("import", self.path("o.crd"), self.path("o.jsonl"))
                        self.assertEqual(result.returncode, 0, result.stderr)
                    self.write("copy.crd", self.read("o.crd"))
                    exported = run("export", self.path("o.crd"), "--format", form).stdout
                    self.write("e." + form, exported)
                    result = run("import", self.path("copy.crd"), self.path("e." + form),
                                 "--replace", "--allow-empty")
                    if form == "jsonl" and count == 0:
                        # No lines at all is no input, which would empty the file.
                        self.assertEqual(result.returncode, 1, result.stderr)
                    else:
                        self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.read("copy.crd"), self.read("o.crd"))

    def test_hand_made_file_of_extreme_values_reads_back(self):
        # Reals at the ends of the range, integer limits the editor takes,
        # and a slider at its cleared value below the scale.
        layout = copy.deepcopy(LAYOUT)
        layout["fields"][1].update(min=-2147483647, max=2147483647)
        layout["fields"][3].update(length=60, decimals=-1)
        self.write("l.json", json.dumps(layout))
        run("new", self.path("o.crd"), "--layout", self.path("l.json"))
        reals = [bytes([0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F]), bytes([0x01, 0, 0, 0, 0, 0]),
                 bytes([0x01, 1, 0, 0, 0, 0x80]), bytes([0x81, 1, 0, 0, 0, 0])]
        original = self.read("o.crd")
        body = original[:-4] + struct.pack("<hH", len(reals), RECORD)
        for i, real in enumerate(reals):
            body += text(b"\xff\x7f") + bytes(8) + struct.pack(
                "<ii", [2147483647, -2147483647, 0, 1][i], 99999) + real + struct.pack("<h", 5)
        self.write("o.crd", body)
        for form in ("json", "csv"):
            with self.subTest(form):
                self.write("copy.crd", original)
                exported = run("export", self.path("o.crd"), "--format", form).stdout
                self.write("e." + form, exported)
                result = run("import", self.path("copy.crd"), self.path("e." + form))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read("copy.crd"), body)


class SortTest(Case):
    def order(self, *args):
        result = run("sort", self.path("c.crd"), *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        body = self.read("c.crd")
        rest = body[len(head(0)):]
        self.assertEqual(body[:len(head(0))], head(len(rest) // RECORD))
        names = [rest[i * RECORD + 1:i * RECORD + 1 + rest[i * RECORD]] for i in
                 range(len(rest) // RECORD)]
        return [n.decode("cp437") for n in names]

    def test_orders_with_ties_and_reverse(self):
        real = {-1: bytes([0x81, 0, 0, 0, 0, 0x80]), 0: bytes(6), 2: bytes([0x82, 0, 0, 0, 0, 0]),
                10: bytes([0x84, 0, 0, 0, 0, 0x20])}
        cards = [  # name, age, code, height, mood
            (b"b1", 30, 5, 2, 12), (b"\x90mile", 20, 5, 10, 10), (b"a2", 30, 3, -1, 20),
            (b"\x82mile", 10, 40, 0, 12), (b"B0", 20, 3, 2, 18), (b"Zed", 20, 1, -1, 10),
            (b"\x8e", 10, 9, 0, 14), (b"\x84x", 10, 9, 0, 14),
        ]
        self.cards_file([record(n, a, c, real[h], m) for n, a, c, h, m in cards])
        cases = [
            (["--by", "Name"], ["a2", "B0", "b1", "Zed", "Émile", "émile", "Ä", "äx"]),
            (["--by", "Age"], ["émile", "Ä", "äx", "Émile", "B0", "Zed", "b1", "a2"]),
            (["--by", "Age", "--reverse"], ["b1", "a2", "Émile", "B0", "Zed", "émile", "Ä", "äx"]),
            (["--by", "Height", "--by", "Code"], ["Zed", "a2", "Ä", "äx", "émile", "B0", "b1",
                                                 "Émile"]),
            (["--by", "Mood", "--by", "Name", "--reverse"], ["a2", "B0", "äx", "Ä", "émile", "b1",
                                                            "Émile", "Zed"]),
            (["--by", "Code"], ["Zed", "a2", "B0", "b1", "Émile", "Ä", "äx", "émile"]),
        ]
        for args, expected in cases:
            with self.subTest(args):
                self.cards_file([record(n, a, c, real[h], m) for n, a, c, h, m in cards])
                self.assertEqual(self.order(*args), expected)
        # Enough ties for a sort that is not stable to show it.
        many = [("%02d" % i, (i * 7) % 3) for i in range(60)]
        for reverse in ([], ["--reverse"]):
            with self.subTest(reverse=reverse):
                self.cards_file([record(n.encode(), a) for n, a in many])
                expected = [n for n, a in sorted(many, key=lambda c: -c[1] if reverse else c[1])]
                self.assertEqual(self.order("--by", "Age", *reverse), expected)
        self.cards_file([])
        self.assertEqual(self.order("--by", "Name"), [])
        self.cards_file([record(b"x")])
        for name in ("Nom", "No\nSuch"):
            self.refused(["sort", self.path("c.crd"), "--by", name],
                         self.path("c.crd") + ': no field is named "' + name.replace("\n", "\\n")
                         + '"; ' + FIELDS.replace(" (or pass --ignore-unknown)", ""))


class ClosedStandardStreamsTest(Case):
    def test_a_closed_input_or_output_is_a_failure_not_an_empty_one(self):
        self.cards_file([record(b"Ann", 30)])
        crd = self.path("c.crd")
        layout = self.write("layout.json", json.dumps(LAYOUT))
        cases = [
            (["export", crd], 1, "Disk write error: standard output"),
            (["check", crd], 1, "Disk write error: standard output"),
            (["layout", crd], 1, "Disk write error: standard output"),
            (["import", crd], 0, "Cannot open file: standard input"),
            (["import", crd, "-", "--replace"], 0, "Cannot open file: standard input"),
            (["new", self.path("n.crd"), "--layout", "-"], 0, "Cannot open file: standard input"),
        ]
        for args, closed, message in cases:
            with self.subTest(args=args, closed=closed):
                self.refused(args, message, closed=closed)
        # The other stream closed does not matter to them.
        self.assertEqual(run("import", crd, self.path("layout.json"), "--format", "jsonl",
                             closed=0).returncode, 1)
        self.assertEqual(run("new", self.path("n.crd"), "--layout", layout, closed=1).returncode, 0)


if __name__ == "__main__":
    unittest.main()

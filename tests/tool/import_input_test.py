"""vellixtool import fed what spreadsheets, recutils and scripts write: other
encodings, other separators, header names as people type them, blank cells,
controls, and the inputs that would empty a card file by mistake. Every
refusal leaves the card file as it was, byte for byte."""
import json
import os
import random
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from write_commands_test import (FIELDS, LAYOUT, RECORD, Case, head, random_cards,  # noqa: E402
                                 record, run)

ONE_AND_A_HALF = bytes([0x81, 0, 0, 0, 0, 0x40])
# The ways out that refusals name.
LINES = " (pass --flatten to make line ends blanks)"
TABS = " (pass --flatten to make tabs blanks)"
LETTERS = " (pass --transliterate to write it in letters that are)"
CUT = " (pass --truncate to cut values to their field)"
ENCODING = "; name its encoding with --encoding (spreadsheets often write cp1252)"


class ImportInputTest(Case):
    def imported(self, data, *options, name="in.csv"):
        """The records of c.crd (empty before) after importing `data`, and
        standard error."""
        self.cards_file([])
        result = run("import", self.path("c.crd"), self.write(name, data), *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        body = self.read("c.crd")
        rest = body[len(head(0)):]
        self.assertEqual(body[:len(head(0))], head(len(rest) // RECORD))
        return [rest[i:i + RECORD] for i in range(0, len(rest), RECORD)], result.stderr.decode()

    def test_inputs_as_other_programs_write_them(self):
        bob = record(b"bob", 42)
        zoe = record(b"Zo\x89", 42)  # e with diaeresis in code page 437
        cases = [
            # Encodings, with and without a byte order mark.
            ("in.csv", b"Name,Age\nZo\xeb,42\n", ["--encoding", "cp1252"], [zoe]),
            ("in.csv", b"Name,Age\nZo\xeb,42\n", ["--encoding", "latin1"], [zoe]),
            ("in.csv", b"Name,Age\nZo\x89,42\n", ["--encoding", "cp437"], [zoe]),
            ("in.csv", "\ufeffName,Age\nZoë,42\n".encode("utf-16-le"), [], [zoe]),
            ("in.csv", "\ufeffName,Age\nZoë,42\n".encode("utf-16-be"), [], [zoe]),
            ("in.csv", "\ufeffName,Age\nZoë,42\n".encode("utf-16-le"), ["--encoding", "utf-16le"],
             [zoe]),
            ("in.csv", "Name,Age\nZoë,42\n".encode("utf-16"), ["--encoding", "utf-16"], [zoe]),
            ("in.csv", b"\xef\xbb\xbfName,Age\nZo\xc3\xab,42\n", ["--encoding", "UTF-8"], [zoe]),
            ("in.json", "\ufeff[{\"Name\": \"Zoë\", \"Age\": 42}]".encode("utf-16-le"), [], [zoe]),
            # Separators: found from the header, or given.
            ("in.csv", b"Name;Age;Height\nbob;42;1,5\n", [], [record(b"bob", 42, height=ONE_AND_A_HALF)]),
            ("in.csv", b'"Name";"Age"\n"b;o""b";42\n', [], [record(b'b;o"b', 42)]),
            ("in.csv", b"Name\tAge\nbob\t42\n", [], [bob]),
            ("in.csv", b"Name|Age|Height\nbob|42|1.5\n", ["--delimiter", "|"],
             [record(b"bob", 42, height=ONE_AND_A_HALF)]),
            ("in.csv", b"Name\tAge\nbob\t42\n", ["--delimiter", "tab"], [bob]),
            ("in.csv", b"Name,Height\nx,\"1,5\"\n", [], None),  # comma: no decimal comma
            # Header spellings: the export's naming rule, then any case.
            ("in.csv", b"name,AGE:, Code :\nbob,42,7\n", [], [record(b"bob", 42, 7)]),
            ("in.json", b'[{"NAME ": "bob", "age": 42}]', [], [bob]),
            # Blank cells of numbers are their cleared value.
            ("in.csv", b"Name,Age,Code,Height,Mood\nbob, ,,  ,\n", [], [record(b"bob")]),
            ("in.tsv", b"Name\tAge\tMood\nbob\t\t \n", [], [record(b"bob")]),
            # Controls flattened; the export's symbols for control codes.
            ("in.csv", b'Name,Age\n"a\r\nb\tc\rd\ne",1\n', ["--flatten"], [record(b"a b c d e", 1)]),
            ("in.csv", "Name\n◙○♪\n".encode(), [], [record(b"\n\t\r")]),
            # Characters that code page 437 lacks.
            ("in.csv", "Name\nŻł€–ø\n".encode(), ["--transliterate"], [record(b"ZlEUR-o")]),
            # Characters that write nothing: a byte order mark inside the text
            # (files put together), zero-width spaces, soft hyphens.
            ("in.csv", "Name\nA\ufeffB\u200bC\u00adD\u2060\n".encode(), ["--transliterate"],
             [record(b"ABCD")]),
            ("in.jsonl", "{\"Name\": \"“é”\"}\n".encode(), ["--transliterate"],
             [record(b'"\x82"')]),
            # Numbers as spreadsheets write them, under any separator.
            ("in.tsv", b"Name\tHeight\nx\t1,5\n", ["--decimal", ","], [record(b"x", height=ONE_AND_A_HALF)]),
            ("in.csv", b'Name,Height\nx,"1,5"\n', ["--decimal", ","], [record(b"x", height=ONE_AND_A_HALF)]),
            ("in.csv", b'Name,Height\nx,1.5\n', ["--decimal", ","], [record(b"x", height=ONE_AND_A_HALF)]),
            ("in.csv", b"Name;Code;Height\nx;12.345;1,5\n", ["--thousands", "."],
             [record(b"x", code=12345, height=ONE_AND_A_HALF)]),
            ("in.csv", b'Name,Code\nx,"12,345"\n', ["--thousands", ","], [record(b"x", code=12345)]),
            ("in.csv", b"Name,Code\nx,12 345\n", ["--thousands", " "], [record(b"x", code=12345)]),
            ("in.csv", "Name,Code\nx,12\u00a0345\n".encode(), ["--thousands", " "], [record(b"x", code=12345)]),
            ("in.csv", b"Name,Code\nx,12'345\n", ["--thousands", "'"], [record(b"x", code=12345)]),
            # Texts cut to their field, at a character.
            ("in.csv", b"Name\nabcdefghijkl\n", ["--truncate"], [record(b"abcdefghij")]),
            ("in.csv", "Name\nZoëZoëZoëZoë\n".encode(), ["--truncate"], [record(b"Zo\x89Zo\x89Zo\x89Z")]),
            # --map for every format; a source mapped to nothing passed over.
            ("in.csv", b"Nom,Jahre,Notes\nbob,42,x\n", ["--map", "Nom=Name", "--map", "Jahre=age",
                                                      "--map", "Notes="], [bob]),
            # A source found as a header names it, with the blanks around it.
            ("in.csv", b"Nom, Jahre\nbob,42\n", ["--map", "Nom=Name", "--map", "Jahre=Age"], [bob]),
            # The separator found from the names that --map gives as well.
            ("in.csv", b"Nom;Jahre\nbob;42\n", ["--map", "Nom=Name", "--map", "Jahre=Age"], [bob]),
            ("in.csv", b"Nom\tJahre\nbob\t42\n", ["--map", "Nom=Name", "--map", "Jahre=Age"], [bob]),
            ("in.tsv", b"Nom\tAge\nbob\t42\n", ["--map", "Nom=Name"], [bob]),
            ("in.json", b'[{"Nom": "bob", "Age": 42, "x": [1]}]', ["--map", "Nom=Name", "--map", "x="], [bob]),
            ("in.jsonl", b'{"Nom": "bob", "Age": 42}\n', ["--map", "Nom=Name"], [bob]),
            ("in.rec", b"Nom: bob\nAge: 42\n", ["--map", "Nom=Name"], [bob]),
            ("in.rec", b"Name: bob\nAge: 42\n", ["--map", "Name=", "--map", "Age="], [record()]),
            # LF, CRLF and a lone CR end a line the same way in every reader,
            # also at the end without a final line end.
            ("in.rec", b"Name: bob\r\nAge: 42\r", [], [bob]),
            ("in.rec", b"Name: bob\rAge: 42\r\rName: bob\rAge: 42", ["--flatten"], [bob, bob]),
            ("in.jsonl", b'{"Name": "bob", "Age": 42}\r{"Name": "bob", "Age": 42}\r', [], [bob, bob]),
            ("in.jsonl", b'{"Name": "bob", "Age": 42}\r\n{"Name": "bob", "Age": 42}', [], [bob, bob]),
            ("in.csv", b"Name,Age\rbob,42\r\nbob,42", [], [bob, bob]),
            ("in.tsv", b"Name\tAge\rbob\t42\r", [], [bob]),
            ("in.vcf", b"BEGIN:VCARD\rFN:bob\rEND:VCARD\rBEGIN:VCARD\nFN:bob\nEND:VCARD", [],
             [record(b"bob"), record(b"bob")]),
            # Inputs of 0 cards.
            ("in.csv", b"Name,Age\r\n", [], []),
            ("in.json", b"[]", [], []),
            ("in.json", b'{"cards": []}', [], []),
            ("in.csv", b"Name,Age\r\n", ["--replace", "--allow-empty"], []),
            ("in.json", b"[]", ["--replace", "--allow-empty"], []),
        ]
        for name, data, options, expected in cases:
            with self.subTest(data=data, options=options):
                if expected is None:
                    self.cards_file([])
                    result = run("import", self.path("c.crd"), self.write(name, data))
                    self.assertIn(b'"1,5" is not a number', result.stderr)
                    continue
                self.assertEqual(self.imported(data, *options, name=name)[0], expected)

    def test_standard_error_tells_the_separator_found_and_the_values_transliterated(self):
        _, message = self.imported(b"Name;Age\nbob;42\n")
        self.assertEqual(message, "reading %s with ';' between values\n1 card imported, 1 in the "
                         "file\n" % self.path("in.csv"))
        _, message = self.imported("Name,Age\nŻ,1\nx,2\nø,3\n".encode(), "--transliterate")
        self.assertEqual(message, "2 values transliterated to code page 437\n"
                         "3 cards imported, 3 in the file\n")

    def test_counts_in_the_right_number_and_the_fields_listed_once(self):
        crd = self.cards_file([])
        cases = [
            (["import", crd, self.write("a.csv", "Name\nbob\n")], "1 card imported, 1 in the file\n"),
            (["import", crd, self.write("b.csv", "Name\nbob\n"), "--transliterate", "--truncate"],
             "1 card imported, 2 in the file\n"),
            (["import", crd, self.write("c.csv", "Name\nŻ\nabcdefghijkl\n"), "--transliterate",
              "--truncate", "--check"], "1 value transliterated to code page 437\n1 value cut to "
             "its field's length\n2 cards would be imported, 4 in the file\n"),
            (["import", crd, self.write("d.csv", "Name\nŻ\nZ\n"), "--transliterate", "--check"],
             "1 value transliterated to code page 437\n2 cards would be imported, 4 in the file\n"),
            (["import", crd, self.write("e.csv", "Name,Nom,Alt\nx,1,2\n"), "--ignore-unknown",
              "--check"], "passed over 2 columns: Nom, Alt\n1 card would be imported, 3 in the file\n"),
            # Columns of one name, each passed over.
            (["import", crd, self.write("g.csv", "Name,Nom,Nom\nx,1,2\n"), "--ignore-unknown",
              "--check"], "passed over 2 columns: Nom, Nom\n1 card would be imported, 3 in the file\n"),
            (["import", crd, self.write("in.json", '[{"Nom": 1}, {"Nom": 2, "Vorname": 3, "Age": 1}]'),
              "--ignore-unknown", "--check"],
             "passed over 2 members: Nom, Vorname\n2 cards would be imported, 4 in the file\n"),
            (["import", crd, self.write("f.csv", b"Name,Stra\xdfe\nx,1\n"), "--ignore-unknown",
              "--check"], "passed over 1 column: Stra\\xDFe; a name is not UTF-8" + ENCODING
             + "\n1 card would be imported, 3 in the file\n"),
            (["check", crd], crd + ": 2 cards, 5 fields\n"),
        ]
        for args, message in cases:
            with self.subTest(args[2:]):
                result = run(*args)
                self.assertEqual((result.returncode, result.stderr.decode() + result.stdout.decode()),
                                 (0, message))
        self.cards_file([record(b"one")])
        self.assertEqual(run("check", crd).stdout.decode(), crd + ": 1 card, 5 fields\n")

        # --check names each refusal on its line and the fields once after them.
        source = self.write("in.jsonl", '{"Nom": 1}\n{"Nom": 2, "Age": 1}\n{"Vorname": 3}\n'
                            '{"Age": 200}\n')
        result = run("import", crd, source, "--check")
        self.assertEqual(result.stderr.decode(), "".join("vellixtool: " + source + line + "\n" for line in [
            ':1: no field is named "Nom" (or pass --ignore-unknown)',
            ':3: no field is named "Vorname" (or pass --ignore-unknown)',
            ':4: field Age: "200" is above the highest value, 150',
        ]) + "the fields are Name, Age, Code, Height, Mood\n")
        self.assertEqual(result.returncode, 1)

    def test_a_vcard_piped_in_without_its_format_is_refused(self):
        crd = self.cards_file([record(b"old")])
        self.refused(["import", crd, "-", "--replace", "--ignore-unknown"],
                     "standard input looks like vCards: pass -f vcard",
                     stdin=b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva\r\nEND:VCARD\r\n")
        result = run("import", crd, "-", "-f", "vcard", "--replace",
                     stdin=b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva\r\nEND:VCARD\r\n")
        self.assertEqual((result.returncode, self.read("c.crd")), (0, head(1) + record(b"Eva")))

    def test_refusals_leave_the_file_as_it_was(self):
        self.cards_file([record(b"old")])
        crd = self.path("c.crd")
        empty = ": the input is empty; an input of 0 cards is still a header row, [] or " \
            '{"cards": []}'
        utf8 = "the text is not UTF-8; name its encoding with --encoding (spreadsheets often " \
            "write cp1252)"
        cases = [
            ("in.csv", b"Name,Age\nx,1\nStra\xdfe,1\n", [], "in.csv:3: field Name: " + utf8),
            ("in.csv", b"Name\nx\n\xff\n", ["--encoding", "utf-8"], "in.csv:3: the text is not utf-8"),
            ("in.csv", b"Name\rx\r\n\r\xff\n", ["--encoding", "utf-8"], "in.csv:4: the text is not utf-8"),
            # An odd byte after UTF-16 blanks is no empty input.
            ("in.csv", b"\xff\xfe \x00\n\x00\x00", [], "in.csv:2: the text is not UTF-16LE"),
            ("in.csv", b"Name\n", ["--encoding", "no-such"],
             'no encoding is named "no-such" (iconv --list names them)'),
            ("in.xlsx", b"PK\x03\x04\x14\x00\x06\x00" + bytes(range(256)), [],
             "in.xlsx is a spreadsheet file, not CSV: save it as CSV first"),
            ("in.csv", b"Name\na\x00b\n", [], "in.csv holds NUL bytes: it is not text"),
            ("in.csv", "Name\n".encode("utf-16-le"), [], "in.csv holds NUL bytes: it is not text"),
            ("in.csv", b"Name,Town\n", [], 'in.csv:1: no field is named "Town"; ' + FIELDS),
            ("in.csv", b"Name,name:\n", [], "in.csv:1: field Name: named by two columns"),
            ("in.json", b'[{"Name": "a", "NAME": "b"}]', [], "in.json:1: field Name: given twice"),
            ("in.csv", b'Name\n"a\tb"\n', [], 'in.csv:2: field Name: "a\\tb" holds a tab' + TABS),
            ("in.csv", b'Name\n"a\r\nb"\n', [], 'in.csv:2: field Name: "a\\r\\nb" holds a line end'
             + LINES),
            ("in.tsv", b"Name\na\\nb\n", [], 'in.tsv:2: field Name: "a\\nb" holds a line end' + LINES),
            ("in.csv", b"Name\na\x07b\n", ["--flatten"],
             'in.csv:2: field Name: "a\\x07b" holds the control character U+0007'),
            ("in.csv", "Name\na\u0085b\n".encode(), [],
             'in.csv:2: field Name: "a\\u0085b" holds the control character U+0085'),
            ("in.jsonl", b'{"Name": "a\\u0000"}\n', [], 'in.jsonl:1: field Name: "a\\x00" holds a NUL'),
            ("in.csv", "Name\n\U0001F600\n".encode(), ["--transliterate"],
             "in.csv:2: field Name: the character \U0001F600 (U+1F600) is not in code page 437"),
            ("in.csv", b"Name,Height\nx,NaN\n", [], 'in.csv:2: field Height: "NaN" is not a number'),
            ("in.json", b'[{"Name": "a"}, {"Height": 1e400}]', [],
             'in.json:2: field Height: "1e400" is too large a number'),
            ("in.json", b'[{"Age": 1' + b"0" * 100000 + b"}]", [],
             'in.json:1: field Age: "1' + b"0".decode() * 39 + '..." is too large a number'),
            ("in.csv", "\ufeffName\n\ufeffx\n".encode(), [],
             'in.csv:2: field Name: the character \ufeff (U+FEFF) is not in code page 437' + LETTERS),
            ("in.csv", b"Nmae\n", [], 'in.csv: no column of the header is a field (the header is '
             '"Nmae"; the fields are Name, Age, Code, Height, Mood); is the separator right? see '
             "--delimiter"),
            # Nothing imported by guesswork: a header of no field, whatever
            # the options; input of another format.
            ("in.csv", b"Name|Phone|Email\r\nEva Lind|123|eva@x.example\r\n", ["--ignore-unknown"],
             'in.csv: no column of the header is a field (the header is "Name|Phone|Email"; the '
             "fields are Name, Age, Code, Height, Mood); is the separator right? see --delimiter"),
            ("in.csv", b"Name;Age\nbob;42\n", ["--delimiter", ",", "--ignore-unknown"],
             'in.csv: no column of the header is a field (the header is "Name;Age"; the fields are '
             "Name, Age, Code, Height, Mood); is the separator right? see --delimiter"),
            ("in.tsv", b"Nom\tJahre\nbob\t42\n", ["--ignore-unknown", "--map", "Nom="],
             'in.tsv: no column of the header is a field (the header is "Nom\\tJahre"; the fields are '
             "Name, Age, Code, Height, Mood); is the separator right? see --delimiter"),
            ("in.json", b'[{"Nom": "a"}, {"Nom": "b", "Jahre": 1}]', ["--ignore-unknown"],
             "in.json: no member of the input is a field (the fields are Name, Age, Code, Height, Mood)"),
            ("in.jsonl", b'{"Nom": "a"}\n', ["--ignore-unknown"],
             "in.jsonl: no member of the input is a field (the fields are Name, Age, Code, Height, Mood)"),
            ("in.rec", b"Nom: a\n\nNom: b\n", ["--ignore-unknown"], "in.rec: no record field of the "
             "input is a field (the fields are Name, Age, Code, Height, Mood)"),
            ("in.csv", b"BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n", ["--ignore-unknown"],
             "in.csv looks like vCards: pass -f vcard"),
            ("in.rec", b"\xef\xbb\xbf\nbegin:vcard \nFN:x\nEND:VCARD\n", [],
             "in.rec looks like vCards: pass -f vcard"),
            ("in.jsonl", b"BEGIN:VCARD\n", [], "in.jsonl looks like vCards: pass -f vcard"),
            ("in.csv", b'\n [{"Name": "a"}]', [], "in.csv looks like JSON: pass -f json"),
            ("in.tsv", b'{"cards": []}', [], "in.tsv looks like JSON: pass -f json"),
            ("in.xls", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(512), [],
             "in.xls is a spreadsheet file, not CSV: save it as CSV first"),
            # What is not UTF-8 in a header is told as in a value.
            ("in.csv", b"Name,Stra\xdfe\n", [], 'in.csv:1: no field is named "Stra\\xDFe"; the text '
             "is not UTF-8" + ENCODING),
            ("in.csv", b"Name,Stra\xdfe\n", ["--encoding", "utf-8"], "in.csv:1: the text is not utf-8"),
            # Every refusal names its way out.
            ("in.csv", "Name\nł\n".encode(), [],
             "in.csv:2: field Name: the character ł (U+0142) is not in code page 437" + LETTERS),
            ("in.csv", b"Name\nabcdefghijk\n", [],
             'in.csv:2: field Name: "abcdefghijk" has 11 characters, more than the field\'s 10' + CUT),
            ("in.tsv", b"Name\tHeight\nx\t1,5\n", [],
             'in.tsv:2: field Height: "1,5" is not a number (with decimal commas, pass --decimal ,)'),
            ("in.csv", b'Name,Height\nx,"1,5"\n', [],
             'in.csv:2: field Height: "1,5" is not a number (with decimal commas, pass --decimal ,)'),
            ("in.csv", b"Name;Height\nx;1.234,5\n", ["--delimiter", ";"],
             'in.csv:2: field Height: "1.234,5" is not a number (with grouped digits, pass '
             "--thousands .)"),
            ("in.csv", b'Name,Height\nx,"1,234.5"\n', [],
             'in.csv:2: field Height: "1,234.5" is not a number (with grouped digits, pass '
             "--thousands ,)"),
            ("in.csv", b"Name;Height\nx;1.234,5\n", ["--delimiter", ";", "--thousands", "."],
             "in.csv:2: field Height: \"1.234,5\" shows as 1234.50, more than the field's 6 characters"),
            ("in.csv", b"Name;Code\nx;1.23\n", ["--delimiter", ";", "--thousands", "."],
             'in.csv:2: field Code: "1.23" is not a whole number'),
            ("in.csv", b"Name\n", ["--decimal", ";"], '--decimal takes . or ,: ";"'),
            ("in.csv", b"Name\n", ["--thousands", "_"], '--thousands takes . or , or \' or a blank: "_"'),
            ("in.csv", b"Name\n", ["--decimal", ""], '--decimal takes . or ,: ""'),
            ("in.csv", b"Name\n", ["--thousands", ""], '--thousands takes . or , or \' or a blank: ""'),
            ("in.csv", b"Name\n", ["--decimal", ",", "--thousands", ","],
             '--decimal and --thousands give the same sign: ","'),
            # --map: a source the input does not have, a field it does not.
            ("in.csv", b"Name\nx\n", ["--map", "Nom=Name"],
             'in.csv: --map Nom=...: the input names no column "Nom"'),
            ("in.json", b'[{"Name": "x"}]', ["--map", "Nom=Name"],
             'in.json: --map Nom=...: the input names no member "Nom"'),
            ("in.rec", b"Name: x\n", ["--map", "Nom=Name"],
             'in.rec: --map Nom=...: the input names no record field "Nom"'),
            ("in.csv", b"Name\nx\n", ["--map", "Nom=Nmae"],
             '--map Nom=Nmae: no field is named "Nmae"; the fields are Name, Age, Code, Height, Mood'),
            ("in.csv", b"Name\nx\n", ["--map", "Nom"], "--map Nom: not SOURCE=FIELD"),
            ("in.csv", b"Name\nx\n", ["--map", "Nom=Name", "--map", "Nom=Age"],
             '--map Nom=Age: "Nom" mapped twice'),
            ("in.csv", b"Nom,Name\nx,y\n", ["--map", "Nom=Name"], "in.csv:1: field Name: named by two columns"),
            # Emptying the file is asked for.
            ("in.csv", b"Name,Age\r\n", [], "in.csv holds no cards; --replace would leave {crd} empty "
             "(pass --allow-empty to do that)"),
            ("in.json", b'{"cards": []}', [], "in.json holds no cards; --replace would leave {crd} "
             "empty (pass --allow-empty to do that)"),
            ("in.rec", b"# none\n%rec: Card\n", [], "in.rec holds no cards; --replace would leave {crd} "
             "empty (pass --allow-empty to do that)"),
            ("in.csv", b"Name\n", ["--delimiter", ",,"],
             '--delimiter takes one character other than a quote or a line end, or tab: ",,"'),
            # What would empty the file with --replace.
            ("in.csv", b"", [], "in.csv" + empty),
            ("in.csv", b"  \r\n\n\t\n", [], "in.csv" + empty),
            ("in.json", b"", [], "in.json" + empty),
            ("in.jsonl", b"\n\n", [], "in.jsonl" + empty),
            ("in.rec", b"", [], "in.rec" + empty),
            ("in.json", b"{}", [], 'in.json: the document has no "cards" array'),
            ("in.json", b'{"Cards": [{"Name": "a"}]}', [], 'in.json: the document has no "cards" array'),
            ("in.json", b'{"cards": 5}', [], 'in.json: the document has no "cards" array'),
            ("in.json", b'{"cards": [], "cards": [{"Name": "a"}]}', [],
             'in.json: the document has two "cards" members'),
            ("in.json", b'"cards"', [], "in.json: the document is neither an array of cards nor "
             'an object with a "cards" array'),
            ("in.rec", b"Name: a\nbad line\n", [],
             'in.rec:2: a line of a record is "Name: value", a "+" line or a comment'),
            ("in.rec", b"Name: a\nName: b\n", [], "in.rec:1: field Name: given twice"),
            ("in.rec", b"Name: a\n+ b\n", [], 'in.rec:1: field Name: "a\\nb" holds a line end' + LINES),
        ]
        for name, data, options, message in cases:
            with self.subTest(message):
                source = self.write(name, data)
                message = message.replace("{crd}", crd)
                self.refused(["import", crd, source, "--replace", *options],
                             os.path.join(self.dir, message) if message.startswith("in.") else message)

    def test_check_reports_every_refusal_and_writes_nothing(self):
        crd = self.cards_file([record(b"old")])
        before = self.read("c.crd")
        source = self.write("in.csv", "Name,Age\nx,1\ny,151\nz,1\n\"a\tb\",x\nlong name here,2,3\n")
        result = run("import", crd, source, "--check")
        where = source + ":"
        self.assertEqual(result.stderr.decode(), "".join("vellixtool: " + where + line + "\n" for line in [
            '3: field Age: "151" is above the highest value, 150',
            '5: field Name: "a\\tb" holds a tab' + TABS,
            '5: field Age: "x" is not a whole number',
            "6: 3 values where the header has 2",
        ]))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.read("c.crd"), before)

        source = self.write("in.csv", "Age\n" + "x\n" * 150 + "1\n")
        result = run("import", crd, source, "--check")
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[0], "vellixtool: " + where + '2: field Age: "x" is not a whole number')
        self.assertEqual(lines[99], "vellixtool: " + where + '101: field Age: "x" is not a whole number')
        self.assertEqual(lines[100:], ["and 50 more refused"])
        self.assertEqual((len(lines), result.returncode), (101, 1))

        # A refusal that ends the reading comes after those found before it.
        source = self.write("in.json", '[{"Age": "x"}, {"Age": 1}, 7, {"Age": [1]}, {"Age": 1')
        result = run("import", crd, source, "--check")
        where = os.path.join(self.dir, "in.json")
        self.assertEqual(result.stderr.decode(), "".join("vellixtool: " + where + line + "\n" for line in [
            ':1: field Age: "x" is not a whole number',
            ":3: a card is a JSON object of values",
            ":4: field Age: a list or object is not a value",
            ": not JSON: parse error at line 1, column 54: syntax error while parsing object - "
            "unexpected end of input; expected '}'",
        ]))
        self.assertEqual(result.returncode, 1)

        for options, message in [([], "2 cards would be imported, 3 in the file\n"),
                                 (["--replace"], "2 cards would be imported, 2 in the file\n")]:
            source = self.write("in.csv", "Name,Age\nx,1\ny,2\n")
            result = run("import", crd, source, "--check", *options)
            self.assertEqual((result.returncode, result.stderr.decode()), (0, message))
            self.assertEqual(self.read("c.crd"), before)

    def test_a_field_that_holds_nothing_is_no_column_but_its_old_column_is_taken(self):
        layout = json.loads(json.dumps(LAYOUT))
        layout["fields"] = layout["fields"][:2] + [
            {"kind": "string", "x": 0, "y": 0, "title": "", "length": 0}]
        crd = self.path("n.crd")
        run("new", crd, "--layout", self.write("l.json", json.dumps(layout)))
        old = self.write("old.csv", "Name,Age,Field 3\r\nbob,42,\r\n")
        self.assertEqual(run("import", crd, old).returncode, 0)
        exports = {
            "csv": b"Name,Age\r\nbob,42\r\n",
            "tsv": b"Name\tAge\nbob\t42\n",
            "jsonl": b'{"Name":"bob","Age":42}\n',
            "rec": b"%rec: Card\n%type: Age int\n\nName: bob\nAge: 42\n",
        }
        for form, expected in exports.items():
            with self.subTest(form):
                self.assertEqual(run("export", crd, "-f", form).stdout, expected)
        cards = json.loads(run("export", crd, "-f", "json").stdout)
        self.assertEqual(cards["cards"], [{"Name": "bob", "Age": 42}])
        self.assertEqual(len(cards["layout"]["fields"]), 3)
        self.assertIn(b"Field 3", run("info", crd).stdout + run("layout", crd).stdout)

    def test_find_and_sort_find_fields_as_import_does(self):
        self.cards_file([record(b"b", 2), record(b"a", 1)])
        crd = self.path("c.crd")
        found = run("find", crd, "a", "--field", "name:", "-f", "csv")
        self.assertEqual(found.stdout, b"Name,Age,Code,Height,Mood\r\na,1,0,0,5\r\n")
        self.assertEqual(run("sort", crd, "--by", " AGE ").returncode, 0)
        self.assertEqual(self.read("c.crd"), head(2) + record(b"a", 1) + record(b"b", 2))
        self.refused(["find", crd, "a", "--field", "No\nSuch\ufeff"],
                     crd + ': no field is named "No\\nSuch\\uFEFF"; '
                     + FIELDS.replace(" (or pass --ignore-unknown)", ""))


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
CONTACT_FIELDS = "the fields are Name, Straße, Phone, E-mail, Guthaben, Punkte, Notiz"
CONTACTS_HEADER = "Name,Straße,Phone,E-mail,Guthaben,Punkte,Notiz\r\n"


class SpreadsheetTest(Case):
    """The files that spreadsheets and address books write, as they write
    them (tests/tool/fixtures), into a card file of contacts."""

    def setUp(self):
        super().setUp()
        self.crd = self.path("k.crd")
        result = run("new", self.crd, "--layout", os.path.join(FIXTURES, "contacts_layout.json"))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run("import", self.crd, self.write("old.csv", "Name\nOld\n"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_file_imports_with_the_options_its_refusals_name(self):
        google_passed = ("passed over 41 columns: Given Name, Additional Name, Family Name, Yomi "
                         "Name, Given Name Yomi, Additional Name Yomi, Family Name Yomi, Name Prefix, "
                         "Name Suffix, Initials and 31 more\n")
        cases = [
            # Excel, German locale: cp1252, ';', decimal commas, grouped digits.
            ("excel_de.csv", [], "reading {in} with ';' between values\nvellixtool: {in}:1: no field "
             'is named "Stra\\xDFe"; the text is not UTF-8' + ENCODING + "\n", None),
            ("excel_de.csv", ["--encoding", "cp1252"], "reading {in} with ';' between values\n"
             'vellixtool: {in}:2: field Guthaben: "1.234,56" is not a number (with grouped digits, '
             "pass --thousands .)\n", None),
            ("excel_de.csv", ["--encoding", "cp1252", "--thousands", "."],
             "reading {in} with ';' between values\n2 cards imported, 2 in the file\n",
             "Jürgen Groß,Hauptstraße 5,,,1234.56,12500,\r\nAnna; die Ältere,Weg 1,,,-0.5,7,\r\n"),
            # Excel's "Unicode text": UTF-16 with tabs.
            ("excel_unicode.txt", [], "reading {in} with tabs between values\nvellixtool: {in}:2: "
             'field Guthaben: "1234,56" is not a number (with decimal commas, pass --decimal ,)\n',
             None),
            ("excel_unicode.txt", ["--decimal", ","], "reading {in} with tabs between values\n"
             "vellixtool: {in}:3: field Name: the character Ł (U+0141) is not in code page 437"
             + LETTERS + "\n", None),
            ("excel_unicode.txt", ["--decimal", ",", "--transliterate"],
             "reading {in} with tabs between values\n2 values transliterated to code page 437\n"
             "2 cards imported, 2 in the file\n",
             "Jürgen Groß,Hauptstraße 5,,,1234.56,0,\r\nLucja Kowalska,ul. Dluga 3,,,0.25,0,\r\n"),
            # LibreOffice's default: commas, a number with a comma quoted.
            ("libreoffice.csv", [], 'vellixtool: {in}:2: field Guthaben: "1234,56" is not a number '
             "(with decimal commas, pass --decimal ,)\n", None),
            ("libreoffice.csv", ["--decimal", ","], 'vellixtool: {in}:3: field Notiz: "Zeile '
             'eins\\nZeile zwei" holds a line end' + LINES + "\n", None),
            ("libreoffice.csv", ["--decimal", ",", "--flatten"], 'vellixtool: {in}:3: field Notiz: '
             '"Zeile eins Zeile zwei" has 21 characters, more than the field\'s 20' + CUT + "\n", None),
            ("libreoffice.csv", ["--decimal", ",", "--flatten", "--truncate"],
             "1 value cut to its field's length\n2 cards imported, 2 in the file\n",
             "Jürgen Groß,Hauptstraße 5,,,1234.56,0,\r\nAnna,Weg 1,,,-0.5,0,Zeile eins Zeile zwe\r\n"),
            # Google Contacts: columns of its own names.
            ("google_contacts.csv", [], 'vellixtool: {in}:1: no field is named "Given Name"; '
             + CONTACT_FIELDS + " (or pass --ignore-unknown)\n", None),
            ("google_contacts.csv", ["--ignore-unknown"], google_passed
             + "2 cards imported, 2 in the file\n", "Eva Lind,,,,0,0,\r\nBo Ek,,,,0,0,\r\n"),
            ("google_contacts.csv", ["--ignore-unknown", "--map", "Phone 1 - Value=Phone", "--map",
                                     "E-mail 1 - Value=e-mail", "--map", "Notes=Notiz", "--map",
                                     "Address 1 - Street=Straße", "--map", "Address 1 - Formatted="],
             google_passed.replace("41 columns", "36 columns").replace(
                 "Initials and 31 more", "Initials and 26 more") + "2 cards imported, 2 in the file\n",
             "Eva Lind,Storgatan 1,+46 70 123 45 67,eva@x.example,0,0,met at the fair\r\n"
             "Bo Ek,,08-555 12 34,,0,0,\r\n"),
        ]
        old = run("export", self.crd, "-f", "csv").stdout
        before = self.read("k.crd")
        for name, options, message, exported in cases:
            with self.subTest(name=name, options=options):
                source = os.path.join(FIXTURES, name)
                result = run("import", self.crd, source, "--replace", *options)
                self.assertEqual(result.stderr.decode(), message.replace("{in}", source))
                if exported is None:
                    self.assertEqual((result.returncode, self.read("k.crd")), (1, before))
                    continue
                try:
                    self.assertEqual(result.returncode, 0)
                    self.assertEqual(run("export", self.crd, "-f", "csv").stdout.decode(),
                                     CONTACTS_HEADER + exported)
                finally:
                    self.write("k.crd", before)
        self.assertEqual(run("export", self.crd, "-f", "csv").stdout, old)

    @unittest.skipUnless(shutil.which("soffice"), "LibreOffice (soffice) is not installed; "
                         "scripts/setup.sh installs it (libreoffice-calc-nogui) when run as root")
    def test_a_file_with_decimal_commas_after_a_round_trip_through_libreoffice(self):
        # Read as LibreOffice's own CSV filter reads it (';', cp1252, the
        # German locale) and written again as its default CSV.
        out = self.path("out")
        os.mkdir(out)
        source = self.write("de.csv", open(os.path.join(FIXTURES, "excel_de.csv"), "rb").read())
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + self.path("lo"),
                        "--infilter=CSV:59,34,1252,1,,1031", "--convert-to", "ods", "--outdir",
                        out, source], check=True, capture_output=True, timeout=120)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + self.path("lo"),
                        "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1031",
                        "--outdir", self.dir, os.path.join(out, "de.ods")],
                       check=True, capture_output=True, timeout=120)
        result = run("import", self.crd, self.path("de.csv"), "--replace", "--decimal", ",",
                     "--thousands", ".")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(run("export", self.crd, "-f", "csv").stdout.decode(), CONTACTS_HEADER
                         + "Jürgen Groß,Hauptstraße 5,,,1234.56,12500,\r\n"
                         "Anna; die Ältere,Weg 1,,,-0.5,7,\r\n")


class RecfileTest(Case):
    def test_export_then_import_gives_the_same_bytes(self):
        rng = random.Random(11)
        layout = self.write("l.json", json.dumps(LAYOUT))
        for count in (1, 200):
            with self.subTest(count=count):
                crd = self.path("o.crd")
                run("new", crd, "--layout", layout, "--force")
                lines = "".join(json.dumps(c) + "\n" for c in random_cards(rng, count))
                self.assertEqual(run("import", crd, self.write("o.jsonl", lines)).returncode, 0)
                self.write("copy.crd", self.read("o.crd"))
                self.write("e.rec", run("export", crd, "--format", "rec").stdout)
                result = run("import", self.path("copy.crd"), self.path("e.rec"), "--replace")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read("copy.crd"), self.read("o.crd"))

    def test_what_recutils_write_is_read(self):
        # Comments, descriptors, names by the export's spelling or as people
        # write them, "+" lines with --flatten.
        self.cards_file([])
        source = self.write("in.rec", "# made by hand\n%rec: Card\n%type: Age int\n%doc: a\n+ b\n\n"
                            "Name: a\nAge: 4\n\n\n# between\nname: b\n+ c\nF_Code: 7\n\n%rec: Other\n\n"
                            "Mood:\nHeight: 1.5\n")
        result = run("import", self.path("c.crd"), source, "--flatten")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("c.crd"), head(3) + record(b"a", 4) + record(b"b c", code=7)
                         + record(height=ONE_AND_A_HALF))

    @unittest.skipUnless(shutil.which("recins") and shutil.which("recset") and shutil.which("recdel"),
                         "recutils (recins, recset, recdel) are not installed")
    def test_a_recfile_changed_by_recutils_imports(self):
        crd = self.cards_file([record(b"Ann", 30), record(b"Bob", 40), record(b"Cy", 50)])
        rec = self.write("e.rec", run("export", crd, "-f", "rec").stdout)
        for command in (["recins", "-t", "Card", "-f", "Name", "-v", "Dee", "-f", "Age", "-v", "60",
                         "-f", "Mood", "-v", "12", rec],
                        ["recset", "-t", "Card", "-e", "Name = 'Bob'", "-f", "Age", "-s", "41", rec],
                        ["recdel", "-t", "Card", "-e", "Name = 'Ann'", rec]):
            subprocess.run(command, check=True, capture_output=True)
        result = run("import", crd, rec, "--replace")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("c.crd"), head(3) + record(b"Bob", 41) + record(b"Cy", 50)
                         + record(b"Dee", 60, mood=12))


if __name__ == "__main__":
    unittest.main()

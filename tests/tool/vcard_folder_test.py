"""Card files and folders of vCards, one vCard a file, run as a user runs
vellixtool: `export -f vdir` and `import -f vdir` compared file by file,
identities that last, and `sync` by its rules, each a row of a table."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import uuid

TOOL = os.environ["VELLIX_VELLIXTOOL"]


def run(*args, stdin=b"", cwd=None):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, cwd=cwd)


def vcard(*lines):
    return "BEGIN:VCARD\r\nVERSION:4.0\r\n" + "".join(l + "\r\n" for l in lines) + "END:VCARD\r\n"


FIELDS = [("Name", 30), ("Phone", 20), ("Town", 20), ("UID", 45)]


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return self.path(name)

    def ok(self, *args, stdin=b""):
        result = run(*args, stdin=stdin, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def card_file(self, name, cards=(), fields=FIELDS):
        layout = {"window": {"x1": 1, "y1": 1, "x2": 80, "y2": 25},
                  "fields": [{"kind": "string", "x": 2, "y": i + 2, "title": t, "length": n}
                             for i, (t, n) in enumerate(fields)]}
        self.write("layout.json", json.dumps(layout))
        self.ok("new", name, "--layout", "layout.json", "--force")
        if cards:
            self.write("cards.jsonl", "".join(json.dumps(c) + "\n" for c in cards))
            self.ok("import", name, "cards.jsonl")
        return self.path(name)

    def cards_of(self, name):
        out = self.ok("export", name, "-f", "jsonl").stdout.decode()
        return [json.loads(line) for line in out.splitlines()]

    def read_bytes(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def folder(self, name):
        """The folder's files by name, their bytes as text."""
        out = {}
        for entry in sorted(os.listdir(self.path(name))):
            with open(self.path(name, entry), "rb") as f:
                out[entry] = f.read().decode("utf-8")
        return out


class FolderTest(Case):
    def test_export_names_each_file_by_its_uid_and_gives_empty_uids_one(self):
        long_uid = "x" * 30 + "/é"
        self.card_file("c.crd", [{"Name": "Ann Lee", "Phone": "1", "UID": "urn:uuid:a-1"},
                                 {"Name": "Bob", "Town": "Ely", "UID": long_uid},
                                 {"Name": "Cy"}])
        result = self.ok("export", "c.crd", "-f", "vdir", "out")
        self.assertEqual(result.stderr.decode(), "3 vCards written to out\n")
        [cy] = [c for c in self.cards_of("c.crd") if c["Name"] == "Cy"]
        self.assertRegex(cy["UID"], "^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}$")
        self.assertEqual(self.folder("out"), {
            "urn%3Auuid%3Aa-1.vcf": vcard("FN:Ann Lee", "N:Lee;Ann;;;", "TEL:1",
                                          "UID:urn:uuid:a-1"),
            "x" * 30 + "%2F%C3%A9.vcf": vcard("FN:Bob", "N:Bob;;;;", "ADR:;;;Ely;;;",
                                              "UID:" + long_uid),
            cy["UID"].replace(":", "%3A") + ".vcf": vcard("FN:Cy", "N:Cy;;;;", "UID:" + cy["UID"]),
        })
        # The same cards export the same files again, into a new folder only.
        before = self.folder("out")
        self.ok("export", "c.crd", "-f", "vdir", "again")
        self.assertEqual(self.folder("again"), before)
        result = run("export", "c.crd", "-f", "vdir", "out", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, "vellixtool: out is not empty\n"))

    def test_a_uid_too_long_for_a_file_name_and_a_uid_field_too_short(self):
        self.card_file("c.crd", [{"Name": "A", "UID": "%" * 79}], fields=[("Name", 9), ("UID", 79)])
        self.ok("export", "c.crd", "-f", "vdir", "out")
        [name] = self.folder("out")
        self.assertRegex(name, "^[0-9a-f-]{36}\\.vcf$")
        self.card_file("s.crd", [{"Name": "A"}], fields=[("Name", 9), ("UID", 20)])
        result = run("export", "s.crd", "-f", "vdir", "o2", cwd=self.dir)
        self.assertEqual(result.stderr.decode(),
                         "vellixtool: field UID holds 20 characters; a UID takes 45\n")
        self.assertFalse(os.path.exists(self.path("o2")))

    def test_import_reads_every_vcf_in_name_order_and_counts_the_others(self):
        os.mkdir(self.path("in"))
        self.write("in/b.vcf", vcard("FN:Bob", "UID:2"))
        self.write("in/a.vcf", vcard("FN:Ann", "TEL;VALUE=uri:tel:+1-2", "UID:1"))
        self.write("in/notes.txt", "x")
        self.write("in/.vellix-sync", "x")
        self.card_file("c.crd")
        result = self.ok("import", "c.crd", "-f", "vdir", "in")
        self.assertEqual(result.stderr.decode(), "2 files not ending in .vcf passed over\n"
                         "2 cards imported, 2 in the file\n")
        self.assertEqual(self.cards_of("c.crd"), [
            {"Name": "Ann", "Phone": "+1-2", "Town": "", "UID": "1"},
            {"Name": "Bob", "Phone": "", "Town": "", "UID": "2"}])
        # A refusal names the file; the options of every import hold.
        self.write("in/c.vcf", vcard("FN:" + "x" * 40))
        result = run("import", "c.crd", "-f", "vdir", "in", "--check", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, (
            "vellixtool: in/c.vcf: vCard 1 (line 3): FN: field Name: "
            "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" has 40 characters, more than the "
            "field's 30 (pass --truncate to cut values to their field)\n")))
        os.mkdir(self.path("empty"))
        result = run("import", "c.crd", "-f", "vdir", "empty", "--replace", cwd=self.dir)
        self.assertEqual(result.stderr.decode(),
                         "vellixtool: empty: no *.vcf file in the folder\n")



ANN = {"Name": "Ann Lee", "Phone": "1", "Town": "Ely", "UID": "u-a"}
BOB = {"Name": "Bob Ray", "Phone": "2", "Town": "Ayr", "UID": "u-b"}
CY = {"Name": "Cy", "Phone": "3", "Town": "Rye", "UID": "u-c"}
# What the card file cannot hold, in Ann's vCard: it stays whatever changes.
EXTRA = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n AAAA\r\nitem1.TEL;TYPE=home:7\r\nitem1.X-ABLabel:Villa\r\n"


def changed(card, **values):
    out = dict(card)
    out.update(values)
    return out


class SyncTest(Case):
    def setUp(self):
        super().setUp()
        self.card_file("c.crd", [ANN, BOB, CY])
        self.ok("sync", "c.crd", "d")
        self.edit("u-a", lambda text: text.replace("END:VCARD", EXTRA + "END:VCARD"))
        result = self.ok("sync", "c.crd", "d")
        # A change that no field takes is no change of the card.
        self.assertEqual(result.stderr.decode(), "0 cards to d, 0 cards from d, 0 removed, 0 conflicts\n")

    def file_of(self, uid):
        for name, text in self.folder("d").items():
            if "\r\nUID:%s\r\n" % uid in text:
                return name
        return None

    def edit(self, uid, change):
        name = self.file_of(uid)
        with open(self.path("d", name), "rb") as f:
            text = f.read().decode()
        self.write(os.path.join("d", name), change(text))

    def set_cards(self, cards):
        self.write("cards.jsonl", "".join(json.dumps(c) + "\n" for c in cards))
        self.ok("import", "c.crd", "cards.jsonl", "--replace")

    def vcards(self):
        return {n: t for n, t in self.folder("d").items() if n != ".vellix-sync"}

    def test_the_rules(self):
        ann_file = self.file_of("u-a")
        before = self.vcards()
        ann = before[ann_file]
        new_vcard = vcard("FN:Di", "TEL:4", "UID:u-d")
        # Each row: what changes in the file and in DIR, the options, the
        # cards after, the vCard files after (from those before) and the
        # message.
        rows = [
            ("nothing", None, None, [], [ANN, BOB, CY], {}, "0 cards to d, 0 cards from d, 0 removed, 0 conflicts"),
            ("new in the file", [ANN, BOB, CY, {"Name": "Di", "Phone": "4", "UID": "u-d"}], None, [],
             [ANN, BOB, CY, {"Name": "Di", "Phone": "4", "Town": "", "UID": "u-d"}],
             {"u-d.vcf": vcard("FN:Di", "N:Di;;;;", "TEL:4", "UID:u-d")},
             "1 card to d, 0 cards from d, 0 removed, 0 conflicts"),
            ("new in DIR", None, {"new.vcf": new_vcard}, [],
             [ANN, BOB, CY, {"Name": "Di", "Phone": "4", "Town": "", "UID": "u-d"}],
             {"new.vcf": new_vcard}, "0 cards to d, 1 card from d, 0 removed, 0 conflicts"),
            ("changed in the file", [changed(ANN, Phone="9"), BOB, CY], None, [],
             [changed(ANN, Phone="9"), BOB, CY], {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:9\r\n")},
             "1 card to d, 0 cards from d, 0 removed, 0 conflicts"),
            ("changed in the file, its property's group and parameters kept",
             [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nitem9.TEL;TYPE=\"CELL,VOICE\":1\r\n")}, [],
             [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nitem9.TEL;TYPE=\"CELL,VOICE\":9\r\n")},
             "1 card to d, 0 cards from d, 0 removed, 0 conflicts"),
            ("changed in DIR", None, {ann_file: ann.replace("ADR:;;;Ely;;;", "ADR:;;;Bath;;;")}, [],
             [changed(ANN, Town="Bath"), BOB, CY], {ann_file: ann.replace("ADR:;;;Ely;;;", "ADR:;;;Bath;;;")},
             "0 cards to d, 1 card from d, 0 removed, 0 conflicts"),
            ("removed from the file", [ANN, CY], None, [], [ANN, CY], {self.file_of("u-b"): None},
             "0 cards to d, 0 cards from d, 1 removed, 0 conflicts"),
            ("removed from DIR", None, {self.file_of("u-b"): None}, [], [ANN, CY],
             {self.file_of("u-b"): None}, "0 cards to d, 0 cards from d, 1 removed, 0 conflicts"),
            ("changed on both sides in different fields", [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("ADR:;;;Ely;;;", "ADR:;;;Bath;;;")}, [],
             [changed(ANN, Phone="9", Town="Bath"), BOB, CY],
             {ann_file: ann.replace("ADR:;;;Ely;;;", "ADR:;;;Bath;;;").replace("\r\nTEL:1\r\n", "\r\nTEL:9\r\n")},
             "1 card to d, 1 card from d, 0 removed, 0 conflicts"),
            ("the same field changed differently", [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:8\r\n")}, [],
             [changed(ANN, Phone="9"), BOB, CY], {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:8\r\n")},
             "vellixtool: conflict: Ann Lee (u-a) changed in c.crd and in d; run again with --prefer "
             "file or --prefer dir to choose\n0 cards to d, 0 cards from d, 0 removed, 1 conflict"),
            ("the same field, --prefer file", [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:8\r\n")}, ["--prefer", "file"],
             [changed(ANN, Phone="9"), BOB, CY], {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:9\r\n")},
             "1 card to d, 0 cards from d, 0 removed, 0 conflicts"),
            ("the same field, --prefer dir", [changed(ANN, Phone="9"), BOB, CY],
             {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:8\r\n")}, ["--prefer", "dir"],
             [changed(ANN, Phone="8"), BOB, CY], {ann_file: ann.replace("\r\nTEL:1\r\n", "\r\nTEL:8\r\n")},
             "0 cards to d, 1 card from d, 0 removed, 0 conflicts"),
            ("changed in the file, removed from DIR", [ANN, changed(BOB, Phone="9"), CY],
             {self.file_of("u-b"): None}, [], [ANN, changed(BOB, Phone="9"), CY], {self.file_of("u-b"): None},
             "vellixtool: conflict: Bob Ray (u-b) changed in c.crd and removed from d; run again with "
             "--prefer file or --prefer dir to choose\n0 cards to d, 0 cards from d, 0 removed, 1 conflict"),
            ("removed from the file, changed in DIR", [ANN, CY],
             {self.file_of("u-b"): before[self.file_of("u-b")].replace("TEL:2", "TEL:9")}, [], [ANN, CY],
             {self.file_of("u-b"): before[self.file_of("u-b")].replace("TEL:2", "TEL:9")},
             "vellixtool: conflict: Bob Ray (u-b) removed from c.crd and changed in d; run again with "
             "--prefer file or --prefer dir to choose\n0 cards to d, 0 cards from d, 0 removed, 1 conflict"),
            ("a vCard without a UID", None, {"x.vcf": vcard("FN:Di")}, [], None, None,
             "0 cards to d, 1 card from d, 0 removed, 0 conflicts"),
            ("a UID longer than the field", None, {"x.vcf": vcard("FN:Di", "UID:" + "z" * 60)}, [],
             [ANN, BOB, CY, {"Name": "Di", "Phone": "", "Town": "",
                             "UID": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, "z" * 60))}],
             {"x.vcf": vcard("FN:Di", "UID:" + "z" * 60)},
             "0 cards to d, 1 card from d, 0 removed, 0 conflicts"),
        ]
        for name, cards, files, options, cards_after, files_after, message in rows:
            with self.subTest(name):
                self.card_file("c.crd", [ANN, BOB, CY])
                shutil.rmtree(self.path("d"))
                self.ok("sync", "c.crd", "d")
                self.edit("u-a", lambda text: text.replace("END:VCARD", EXTRA + "END:VCARD"))
                self.ok("sync", "c.crd", "d")
                if cards is not None:
                    self.set_cards(cards)
                for file, text in (files or {}).items():
                    if text is None:
                        os.remove(self.path("d", file))
                    else:
                        self.write(os.path.join("d", file), text)
                result = run("sync", "c.crd", "d", *options, cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1 if "conflict:" in message else 0, message + "\n"))
                if name == "a vCard without a UID":
                    [di] = [c for c in self.cards_of("c.crd") if c["Name"] == "Di"]
                    self.assertEqual(self.folder("d")["x.vcf"], vcard("FN:Di", "UID:" + di["UID"]))
                    continue
                self.assertEqual(self.cards_of("c.crd"), cards_after)
                expected = dict(before)
                for file, text in files_after.items():
                    if text is None:
                        del expected[file]
                    else:
                        expected[file] = text
                self.assertEqual(self.vcards(), expected)
                # Run again, nothing more happens; a conflict is told again.
                again = run("sync", "c.crd", "d", cwd=self.dir)
                self.assertEqual(again.stderr.decode().splitlines()[-1],
                                 message.splitlines()[-1] if "conflict:" in message else
                                 "0 cards to d, 0 cards from d, 0 removed, 0 conflicts")

    def test_a_first_sync_pairs_by_uid(self):
        # A folder that export -f vdir wrote, and one whose state is gone:
        # the same contacts are paired, not doubled; one that differs is a
        # conflict, as nothing tells which side changed.
        self.ok("export", "c.crd", "-f", "vdir", "e")
        result = self.ok("sync", "c.crd", "e")
        self.assertEqual(result.stderr.decode(), "0 cards to e, 0 cards from e, 0 removed, 0 conflicts\n")
        os.remove(self.path("d", ".vellix-sync"))
        self.edit("u-b", lambda text: text.replace("TEL:2", "TEL:9"))
        result = run("sync", "c.crd", "d", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, (
            "vellixtool: conflict: Bob Ray (u-b) changed in c.crd and in d; run again with --prefer "
            "file or --prefer dir to choose\n0 cards to d, 0 cards from d, 0 removed, 1 conflict\n")))
        self.assertEqual(self.cards_of("c.crd"), [ANN, BOB, CY])
        self.assertEqual(len(self.vcards()), 3)

    def test_refusals(self):
        self.write("d/twin.vcf", vcard("FN:Twin", "UID:u-a"))
        result = run("sync", "c.crd", "d", cwd=self.dir)
        self.assertEqual(result.stderr.decode(),
                         "vellixtool: d/twin.vcf and d/u-a.vcf have the same UID u-a\n")
        os.remove(self.path("d", "twin.vcf"))
        # A value a field refuses stops the sync with nothing written.
        self.write("d/long.vcf", vcard("FN:" + "x" * 31, "UID:u-l"))
        before = (self.read_bytes("c.crd"), self.folder("d"))
        result = run("sync", "c.crd", "d", cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "vellixtool: d/long.vcf: FN: field Name: \"%s\" "
                         "has 31 characters, more than the field's 30\n" % ("x" * 31))
        self.assertEqual((self.read_bytes("c.crd"), self.folder("d")), before)
        os.remove(self.path("d", "long.vcf"))
        self.set_cards([ANN, changed(BOB, UID="u-a")])
        result = run("sync", "c.crd", "d", cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "vellixtool: two cards of c.crd have the UID u-a\n")
        self.card_file("n.crd", [{"Name": "A"}], fields=[("Name", 9)])
        result = run("sync", "n.crd", "d2", cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "vellixtool: n.crd has no field UID to pair its cards "
                         "with vCards by; run again with --add-uid to add one\n")
        result = self.ok("sync", "n.crd", "d2", "--add-uid")
        self.assertEqual(result.stderr.decode(), "1 card to d2, 0 cards from d2, 0 removed, 0 conflicts\n")
        layout = json.loads(self.ok("layout", "n.crd").stdout)
        self.assertEqual(layout["fields"][-1], {"kind": "string", "x": 2, "y": 3, "title": "UID: ",
                                                "length": 45})
        full = [("F%d" % i, 5) for i in range(24)]
        self.card_file("f.crd", [{}], fields=full)
        result = run("sync", "f.crd", "d3", "--add-uid", cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "vellixtool: f.crd: the form has no room for a field "
                         "UID of 45 characters (a free row below its fields, 50 columns wide)\n")

if __name__ == "__main__":
    unittest.main()

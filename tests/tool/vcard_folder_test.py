"""Card files and folders of vCards, one vCard a file, run as a user runs
vellixtool: `export -f vdir` and `import -f vdir` compared file by file,
identities that last, and `sync` by its rules, each a row of a table."""
import json
import os
import subprocess
import tempfile
import unittest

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
            "2 files not ending in .vcf passed over\nvellixtool: in/c.vcf:1: FN: field Name: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" "
            "has 40 characters, more than the field's 30\n")))
        os.mkdir(self.path("empty"))
        result = run("import", "c.crd", "-f", "vdir", "empty", "--replace", cwd=self.dir)
        self.assertEqual(result.stderr.decode(),
                         "vellixtool: empty: no *.vcf file in the folder\n")


if __name__ == "__main__":
    unittest.main()

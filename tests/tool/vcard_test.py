"""vCards out of and into card files, run as a user runs vellixtool: whole
exports compared line by line, hand-written vCards of the kinds phones and
mail programs write imported into exact cards or refused with an exact
message, round trips to the same bytes, and the export read by a vCard
parser that address books use (python3-vobject), where it is installed."""
import json
import os
import random
import shutil
import subprocess
import sys
import unittest
import uuid

from tool_case import ToolCase, run

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "examples", "contacts.crd")


def field(title, kind="string", **members):
    y = field.row = getattr(field, "row", 0) % 23 + 1
    out = {"kind": kind, "x": 2, "y": y, "title": title}
    if kind == "string":
        out["length"] = members.pop("length", 30)
    out.update(members)
    return out


def uid(base, row):
    return "urn:uuid:%s" % uuid.uuid5(uuid.NAMESPACE_URL, "vellix:%s:%s" % (base, row))


def vcards(*cards):
    """vCards 4.0 with CRLF line ends from lists of content lines."""
    return "".join("BEGIN:VCARD\r\nVERSION:4.0\r\n" + "".join(line + "\r\n" for line in card)
                   + "END:VCARD\r\n" for card in cards)


class Case(ToolCase):
    def card_file(self, name, fields, cards=()):
        """A card file of `fields` holding `cards` (dicts of values)."""
        layout = {"window": {"x1": 1, "y1": 1, "x2": 80, "y2": 25}, "fields": fields}
        self.write("layout.json", json.dumps(layout))
        self.ok("new", self.path(name), "--layout", self.path("layout.json"), "--force")
        if cards:
            self.write("cards.jsonl", "".join(json.dumps(c) + "\n" for c in cards))
            self.ok("import", self.path(name), self.path("cards.jsonl"))
        return self.path(name)

    def cards_of(self, name):
        """The cards of a card file as JSON objects."""
        out = self.ok("export", self.path(name), "-f", "jsonl").stdout.decode()
        return [json.loads(line) for line in out.splitlines()]


EVERY_NAME = [
    field("Name:"), field("First name:"), field("Surname:"), field("Company:"),
    field("Job title:"), field("Phone:"), field("Mobile:"), field("Fax:"), field("Work phone:"),
    field("Home phone:"), field("E-mail:"), field("Website:"), field("Street:"), field("City:"),
    field("State:"), field("Zip:"), field("Country:"), field("Birthday:"), field("Remarks:", length=79),
    field("Tel:"), field("Größe:", "real", length=8, decimals=2),
    field("Größe", "integer", length=4, min=0, max=999),
]


class ExportTest(Case):
    def test_the_sample(self):
        out = self.ok("export", SAMPLE, "-f", "vcard").stdout.decode()
        rows = ["Mara Quill,Harrowgate,1961,42,1250.75,7", "Tomas Brede,Lindholm,1978,1307,-80.5,3",
                "Ilse Varga,Oster Kamp,1990,99001,0,10"]
        self.assertEqual(out, vcards(
            ["FN:Mara Quill", "N:Quill;Mara;;;", "ADR:;;;Harrowgate;;;", "BDAY:1961", "X-VELLIX-CODE:42",
             "X-VELLIX-BALANCE:1250.75", "X-VELLIX-RATING:7", "UID:" + uid("contacts.crd", rows[0])],
            ["FN:Tomas Brede", "N:Brede;Tomas;;;", "ADR:;;;Lindholm;;;", "BDAY:1978", "X-VELLIX-CODE:1307",
             "X-VELLIX-BALANCE:-80.5", "X-VELLIX-RATING:3", "UID:" + uid("contacts.crd", rows[1])],
            ["FN:Ilse Varga", "N:Varga;Ilse;;;", "ADR:;;;Oster Kamp;;;", "BDAY:1990", "X-VELLIX-CODE:99001",
             "X-VELLIX-BALANCE:0", "X-VELLIX-RATING:10", "UID:" + uid("contacts.crd", rows[2])]))
        # The output name chooses the format; the UID follows the file's
        # name, not the path it was given by.
        shutil.copy(SAMPLE, self.path("contacts.crd"))
        result = self.ok("export", self.path("contacts.crd"), "-o", self.path("a.VCF"))
        self.assertEqual(self.read("a.VCF").decode(), out)
        self.assertEqual(result.stderr.decode(), "3 fields have no vCard property and go out as "
                         "X-VELLIX-: Code, Balance, Rating (map them with --map PROPERTY=FIELD)\n")

    def test_every_mapped_name(self):
        card = {"Name": "Ann Lee", "First name": "Ann", "Surname": "Lee", "Company": "Acme",
                "Job title": "Boss", "Phone": "1", "Mobile": "2", "Fax": "3", "Work phone": "4",
                "Home phone": "5", "E-mail": "a@b.c", "Website": "http://x.y/", "Street": "Main 1",
                "City": "Ely", "State": "Cambs", "Zip": "CB7", "Country": "UK",
                "Birthday": "1961-04-12", "Remarks": "hi", "Tel": "6", "Größe": "1.5",
                "Größe 2": 12}
        self.card_file("c.crd", EVERY_NAME, [card, {}])
        out = self.ok("export", self.path("c.crd"), "-f", "vcard").stdout.decode()
        empty = ",".join([""] * 20 + ["0", "0"])
        self.assertEqual(out, vcards(
            ["FN:Ann Lee", "N:Lee;Ann;;;", "ORG:Acme", "TITLE:Boss", "TEL:1", "TEL;TYPE=cell:2",
             "TEL;TYPE=fax:3", "TEL;TYPE=work:4", "TEL;TYPE=home:5", "EMAIL:a@b.c",
             "URL:http://x.y/", "ADR:;;Main 1;Ely;Cambs;CB7;UK",
             "BDAY;X-VELLIX-FORM=YYYY-MM-DD:19610412", "NOTE:hi", "X-VELLIX-TEL:6",
             "X-VELLIX-GR--E:1.5", "X-VELLIX-GR--E-2:12",
             "UID:" + uid("c.crd", "Ann Lee,Ann,Lee,Acme,Boss,1,2,3,4,5,a@b.c,http://x.y/,"
                          "Main 1,Ely,Cambs,CB7,UK,1961-04-12,hi,6,1.5,12")],
            # Empty values give nothing, except FN; the numbers' cleared
            # values are values.
            ["FN:", "X-VELLIX-GR--E:0", "X-VELLIX-GR--E-2:0", "UID:" + uid("c.crd", empty)]))

    def test_fn_without_a_name_field_and_the_uid_field(self):
        fields = [field("Code", "integer", length=4, min=0, max=9999), field("Given name"),
                  field("Family name"), field("Town"), field("uid")]
        cases = [
            ({"Given name": "Ann", "Family name": "Lee"}, "FN:Ann Lee"),
            ({"Family name": "Lee", "Town": "Ely"}, "FN:Lee"),
            ({"Town": "Ely"}, "FN:Ely"),
            ({"Code": 7}, "FN:4"),
        ]
        self.card_file("c.crd", fields, [c for c, _ in cases])
        cards = self.ok("export", self.path("c.crd"), "-f", "vcard").stdout.decode().split(
            "END:VCARD\r\n")
        for (card, fn), written in zip(cases, cards):
            with self.subTest(card=card):
                self.assertEqual(written.split("\r\n")[2], fn)
        self.card_file("u.crd", fields, [{"uid": "abc", "Town": "Ely"}])
        self.assertEqual(self.ok("export", self.path("u.crd"), "-f", "vcard").stdout.decode(),
                         vcards(["FN:Ely", "ADR:;;;Ely;;;", "X-VELLIX-CODE:0", "UID:abc"]))

    def test_birthdays(self):
        cases = [("19610412", "BDAY:19610412"), ("1961-04-12", "BDAY;X-VELLIX-FORM=YYYY-MM-DD:19610412"),
                 ("1961-04", "BDAY:1961-04"), ("1961", "BDAY:1961"), ("--0412", "BDAY:--0412"),
                 ("1961-13-01", "BDAY;VALUE=text:1961-13-01"), ("12 Apr, 61", "BDAY;VALUE=text:12 Apr\\, 61"),
                 ("", None)]
        self.card_file("c.crd", [field("Born")], [{"Born": b} for b, _ in cases])
        cards = self.ok("export", self.path("c.crd"), "-f", "vcard").stdout.decode().split(
            "END:VCARD\r\n")
        for (born, line), written in zip(cases, cards):
            with self.subTest(born=born):
                lines = written.split("\r\n")
                self.assertEqual([l for l in lines if l.startswith("BDAY")], [line] if line else [])
        # A year field gives the year alone, its 0 nothing; a field of
        # another range is no birthday.
        years = [field("Birth", "padded", length=4, min=1000, max=9999),
                 field("Born", "integer", length=3, min=0, max=150)]
        self.card_file("y.crd", years, [{"Birth": 1961, "Born": 60}, {}])
        self.assertEqual(self.ok("export", self.path("y.crd"), "-f", "vcard").stdout.decode(), vcards(
            ["FN:1", "BDAY:1961", "X-VELLIX-BORN:60", "UID:" + uid("y.crd", "1961,60")],
            ["FN:2", "X-VELLIX-BORN:0", "UID:" + uid("y.crd", "0,0")]))

    def test_folding_at_75_octets_and_escaping(self):
        # "NOTE:" and 69 ASCII letters leave one octet for a two-octet é.
        note = "x" * 69 + "é" * 10
        self.card_file("c.crd", [field("Note", length=79), field("Name", length=79)],
                       [{"Note": note, "Name": "a\\b,c;d " + "é" * 70}])
        out = self.ok("export", self.path("c.crd"), "-f", "vcard").stdout
        self.assertEqual(out.decode(), vcards(
            ["FN:a\\\\b\\,c\\;d " + "é" * 30, " " + "é" * 37, " " + "é" * 3,
             "N:" + "é" * 36, " " + "é" * 34 + ";a\\\\b\\", " ,c\\;d;;;",
             "NOTE:" + "x" * 69, " " + "é" * 10,
             "UID:" + uid("c.crd", "x" * 69 + "é" * 10 + ",\"a\\b,c;d " + "é" * 70 + "\"")]))
        for line in out.split(b"\r\n"):
            self.assertLessEqual(len(line), 75)
            line.decode("utf-8")

    def test_german_names_and_the_fields_left_to_x_vellix(self):
        fields = [field("Name"), field("Telefon"), field("Straße"), field("PLZ"), field("Ort"),
                  field("Geburtstag"), field("Guthaben", "real", length=8, decimals=2),
                  field("Kundennummer", "integer", length=5, min=0, max=99999),
                  field("Rabatt", "integer", length=2, min=0, max=50)]
        self.card_file("k.crd", fields, [{"Name": "Jörg Müller", "Telefon": "0711 1",
                                          "Straße": "Hauptstraße 1", "PLZ": "70173",
                                          "Ort": "Stuttgart", "Geburtstag": "1961-04-12",
                                          "Guthaben": "12.5", "Kundennummer": 7, "Rabatt": 3}])
        result = self.ok("export", self.path("k.crd"), "-f", "vcard")
        self.assertEqual(result.stderr.decode(), "3 fields have no vCard property and go out as "
                         "X-VELLIX-: Guthaben, Kundennummer, Rabatt (map them with --map "
                         "PROPERTY=FIELD)\n")
        self.assertEqual(result.stdout.decode(), vcards(
            ["FN:Jörg Müller", "N:Müller;Jörg;;;", "TEL:0711 1",
             "ADR:;;Hauptstraße 1;Stuttgart;;70173;", "BDAY;X-VELLIX-FORM=YYYY-MM-DD:19610412",
             "X-VELLIX-GUTHABEN:12.5", "X-VELLIX-KUNDENNUMMER:7", "X-VELLIX-RABATT:3",
             "UID:" + uid("k.crd", "Jörg Müller,0711 1,Hauptstraße 1,70173,Stuttgart,"
                          "1961-04-12,12.5,7,3")]))
        result = self.ok("export", self.path("k.crd"), "-f", "vcard", "--map", "NOTE=Rabatt",
                         "--map", "ORG=Guthaben")
        self.assertEqual(result.stderr.decode(), "1 field has no vCard property and goes out as "
                         "X-VELLIX-: Kundennummer (map it with --map PROPERTY=FIELD)\n")

    def test_map(self):
        fields = [field("Handy"), field("Notes"), field("Phone")]
        self.card_file("c.crd", fields, [{"Handy": "1", "Notes": "n", "Phone": "2"}])
        out = self.ok("export", self.path("c.crd"), "-f", "vcard", "--map", "tel.cell=Handy",
                      "--map", "NOTE=", "--map", "FN=Phone").stdout.decode()
        self.assertEqual(out, vcards(["FN:2", "N:2;;;;", "TEL;TYPE=cell:1", "X-VELLIX-NOTES:n",
                                      "UID:" + uid("c.crd", "1,n,2")]))
        refusals = [
            (["FOO=Handy"], "--map FOO=Handy: no such property"),
            (["TEL=Nothing"], "--map TEL=Nothing: no field is named \"Nothing\"; the fields are Handy, Notes, Phone"),
            (["TEL"], "--map TEL: not PROPERTY=FIELD"),
            (["TEL=Handy", "tel=Phone"], "--map tel=Phone: TEL given twice"),
            (["TEL=Handy", "NOTE=Handy"], "--map NOTE=Handy: field Handy given twice"),
        ]
        result = run("import", self.path("c.crd"), "-", "--map", "TEL=Handy", stdin=b"Handy\n")
        # A CSV's --map names its columns.
        self.assertEqual(result.stderr.decode(), "vellixtool: standard input: --map TEL=...: the input "
                         "names no column \"TEL\"\n")
        for rules, message in refusals:
            with self.subTest(rules=rules):
                args = [a for rule in rules for a in ("--map", rule)]
                for command in (["export", self.path("c.crd"), "-f", "vcard"],
                                ["import", self.path("c.crd"), "-", "-f", "vcard"]):
                    result = run(*command, *args)
                    self.assertEqual((result.returncode, result.stderr.decode(), result.stdout),
                                     (1, "vellixtool: " + message + "\n", b""))


CONTACTS = [field("Name"), field("Given name"), field("Surname"), field("Phone"), field("Mobile"),
            field("Work phone"), field("Email"), field("Street"), field("Town"), field("Country"),
            field("Company"), field("Born"), field("Note", length=79)]


def card(**values):
    """A card of CONTACTS as the JSON lines export writes it."""
    names = [f["title"] for f in CONTACTS]
    return {name: values.get(name.replace(" ", "_"), "") for name in names}


class ImportTest(Case):
    def imported(self, text, *options, fields=CONTACTS):
        self.card_file("c.crd", fields)
        self.write("in.vcf", text)
        result = run("import", self.path("c.crd"), self.path("in.vcf"), *options)
        return result

    def test_vcards_as_phones_and_mail_programs_write_them(self):
        cases = [
            ("2.1, quoted-printable in Latin-1 and UTF-8, soft line breaks",
             "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
             "=F6rg\r\nFN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=B6rg M=C3=BCller\r\n"
             "TEL;CELL;VOICE:+49 1\r\nTEL;WORK:+49 2\r\nX-MEMO;ENCODING=QUOTED-PRINTABLE:a=0D=0Ab\r\n"
             "END:VCARD\r\n",
             [card(Name="Jörg Müller", Given_name="Jörg", Surname="Müller", Mobile="+49 1",
                   Work_phone="+49 2")],
             "1 value had no field: 1 X-MEMO"),
            ("3.0 with groups, quoted and listed types, a photo and two phones",
             "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;Dr.;\nFN:Ann Lee\nitem1.TEL;TYPE=\"voice,home\":1\n"
             "item1.X-ABLabel:_$!<Home>!$_\nTEL;type=WORK;type=pref:2\nTEL;TYPE=work:3\n"
             "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\n AAAQABAAD\n"
             "EMAIL;TYPE=INTERNET:a@x.org\nEMAIL;TYPE=INTERNET;TYPE=PREF:b@x.org\n"
             "ADR;TYPE=HOME:;;Main 1\\, back;Ely;;CB7;UK\nORG:Acme;Sales\nBDAY:1961-04-12\n"
             "END:VCARD\n",
             [card(Name="Ann Lee", Given_name="Ann", Surname="Lee", Phone="1", Work_phone="2",
                   Email="b@x.org", Street="Main 1, back", Town="Ely", Country="UK",
                   Company="Acme, Sales", Born="1961-04-12")],
             "6 values had no field: 1 ADR.code, 1 EMAIL, 1 N.prefix, 1 PHOTO, 1 TEL, 1 X-ABLABEL"),
            ("4.0, folded in a UTF-8 character and an escape, PREF=1, N without FN",
             "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Br\xc3\r\n \xa8de;Tom\\\r\n ,as;;;\r\n"
             "TEL;TYPE=cell:1\r\nTEL;TYPE=cell;PREF=1:2\r\nNOTE:l\\;m\\\\n\r\n"
             "PHOTO:data:image/png;base64,iVBORw0KGgo=\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Two\r\nEND:VCARD\r\n",
             [card(Name="Tom,as Brède", Given_name="Tom,as", Surname="Brède", Mobile="2",
                   Note="l;m\\n"),
              card(Name="Two")],
             "2 values had no field: 1 PHOTO, 1 TEL"),
            ("2.1 with a photo on lines of its own, an AGENT inside, CR line ends",
             "BEGIN:VCARD\rVERSION:2.1\rFN:Ann\rPHOTO;JPEG;BASE64:\r  /9j/4AAQ\r/9j/4AAQ\r\r"
             "AGENT:\rBEGIN:VCARD\rFN:Bob\rEND:VCARD\rTEL:1\rEND:VCARD",
             [card(Name="Ann", Phone="1")],
             "2 values had no field: 1 AGENT, 1 PHOTO"),
            ("one contact, no version, blank lines, a byte order mark",
             "\ufeff\r\nBEGIN:VCARD\r\n\r\nFN:Solo\r\nEND:VCARD\r\n\r\n",
             [card(Name="Solo")], ""),
        ]
        for name, text, cards, passed in cases:
            with self.subTest(name):
                result = self.imported(text.encode("latin-1") if "\xc3" in text else text)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(result.stderr.decode(), (passed + "\n" if passed else "") +
                                 "%d card%s imported, %d in the file\n"
                                 % (len(cards), "" if len(cards) == 1 else "s", len(cards)))
                self.assertEqual(self.cards_of("c.crd"), cards)

    def test_fn_and_n_where_the_fields_differ(self):
        only_name = [field("Name")]
        parts = [field("Given name"), field("Surname"), field("Town")]
        cases = [
            (only_name, "N:Lee;Ann;B.;Dr.;Jr.", [{"Name": "Dr. Ann B. Lee Jr."}], ""),
            (only_name, "FN:Ann Lee\r\nN:Lee;Ann;;;", [{"Name": "Ann Lee"}], ""),
            (parts, "FN:Ann Lee\r\nN:Lee;Ann;;;", [{"Given name": "Ann", "Surname": "Lee",
                                                   "Town": ""}], ""),
            (parts, "FN:Dr. Lee\r\nN:Lee;Ann;;;",
             [{"Given name": "Ann", "Surname": "Lee", "Town": ""}], "1 value had no field: 1 FN"),
            ([field("Town")], "FN:Ely\r\nADR:;;;Ely;;;\r\nUID:x", [{"Town": "Ely"}],
             "1 value had no field: 1 UID"),
            ([field("Town")], "FN:Ann\r\nN:Lee;Ann;;;\r\nADR:;;;Ely;;;", [{"Town": "Ely"}],
             "2 values had no field: 1 FN, 1 N"),
        ]
        for fields, lines, cards, passed in cases:
            with self.subTest(lines):
                result = self.imported("BEGIN:VCARD\r\n%s\r\nEND:VCARD\r\n" % lines, fields=fields)
                self.assertEqual(result.stderr.decode(), (passed + "\n" if passed else "") +
                                 "1 card imported, 1 in the file\n")
                self.assertEqual(self.cards_of("c.crd"), cards)

    def test_what_phones_write_that_the_fields_take_or_count(self):
        full = [field("Name"), field("Prefix"), field("Given name"), field("Surname"),
                field("Suffix"), field("Phone"), field("PO box"), field("Extended address"),
                field("Street"), field("Town"), field("Province"), field("Birthday"), field("UID")]
        short = [field("Name"), field("Phone"), field("Street"),
                 field("Born", "integer", length=4, min=1000, max=9999)]
        cases = [
            (full, "FN:Dr. Ann Lee Jr.\r\nN:Lee;Ann;;Dr.;Jr.\r\nTEL;VALUE=uri:tel:+33-6-98-76-54-32"
             "\r\nADR:Box 7;Flat 2;Main 1;Ely;Cambs;;\r\nBDAY;X-APPLE-OMIT-YEAR=1604:1604-08-15\r\n"
             "UID:0d7e9c3a-phone",
             {"Name": "Dr. Ann Lee Jr.", "Prefix": "Dr.", "Given name": "Ann", "Surname": "Lee",
              "Suffix": "Jr.", "Phone": "+33-6-98-76-54-32", "PO box": "Box 7",
              "Extended address": "Flat 2", "Street": "Main 1", "Town": "Ely",
              "Province": "Cambs", "Birthday": "--08-15", "UID": "0d7e9c3a-phone"}, ""),
            (full, "FN:B\r\nTEL:tel:+1-201-555-0123;ext=12;phone-context=x\r\nBDAY:--08-15",
             {"Name": "B", "Phone": "+1-201-555-0123 x12", "Birthday": "--08-15"}, ""),
            (short, "FN:Ann\r\nN:Lee;Ann;;Dr.;Jr.\r\nADR:Box 7;Flat 2;Main 1;Ely;Cambs;;UK\r\n"
             "BDAY;X-APPLE-OMIT-YEAR=1604:1604-08-15\r\nUID:x",
             {"Name": "Ann", "Phone": "", "Street": "Main 1", "Born": 0},
             "7 values had no field: 1 ADR.box, 1 ADR.country, 1 ADR.extended, 1 ADR.locality, "
             "1 ADR.region, 1 BDAY, 1 UID"),
            (short, "FN:C\r\nBDAY:--0815", {"Name": "C", "Phone": "", "Street": "", "Born": 0},
             "1 value had no field: 1 BDAY"),
        ]
        for fields, lines, values, passed in cases:
            with self.subTest(lines):
                text = ("BEGIN:VCARD\r\nVERSION:4.0\r\n%s\r\nEND:VCARD\r\n"
                        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Friends\r\n"
                        "MEMBER:urn:uuid:1\r\nEND:VCARD\r\n" % lines)
                result = self.imported(text, fields=fields)
                self.assertEqual(result.stderr.decode(), "1 group passed over\n" +
                                 (passed + "\n" if passed else "") +
                                 "1 card imported, 1 in the file\n")
                expected = {f["title"]: ("" if f["kind"] == "string" else 0) for f in fields}
                expected.update(values)
                self.assertEqual(self.cards_of("c.crd"), [expected])

    def test_refusals_name_the_place_and_leave_the_file(self):
        fields = [field("Name", length=5), field("Born", "integer", length=4, min=1000, max=9999)]
        good = "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"
        cases = [
            (good + "BEGIN:VCARD\r\nFN:Far too long\r\nEND:VCARD\r\n",
             "in.vcf: vCard 2 (line 5): FN: field Name: \"Far too long\" has 12 characters, more than "
             "the field's 5 (pass --truncate to cut values to their field)"),
            (good + "BEGIN:VCARD\r\nBDAY:0500\r\nEND:VCARD\r\n",
             "in.vcf: vCard 2 (line 5): BDAY: field Born: \"0500\" is below the lowest value, 1000"),
            ("Name,Town\r\n", "in.vcf: line 1: text outside a vCard: \"Name,Town\""),
            (good + "BEGIN:VCARD\r\nFN:A\r\n", "in.vcf: line 4: the vCard begun here has no END:VCARD"),
            ("BEGIN:VCARD\r\nFN A\r\nEND:VCARD\r\n",
             "in.vcf: line 2: a property line without \":\": \"FN A\""),
            ("BEGIN:VCARD\r\n;X=1:A\r\nEND:VCARD\r\n",
             "in.vcf: line 2: a property line without a name: \";X=1:A\""),
            ("BEGIN:VCARD\r\nFN;CHARSET=KOI8-R:A\r\nEND:VCARD\r\n",
             "in.vcf: line 2: CHARSET=KOI8-R is not known"),
        ]
        for text, message in cases:
            with self.subTest(message):
                self.card_file("c.crd", fields, [{"Name": "Old"}])
                before = self.read("c.crd")
                self.write("in.vcf", text)
                result = run("import", "c.crd", "in.vcf", cwd=self.dir)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, "vellixtool: " + message + "\n"))
                self.assertEqual(self.read("c.crd"), before)


    def test_values_of_megabytes(self):
        # Photos are passed over however long, on folded lines or on lines
        # of their own; a value too long for any field is refused as such.
        photo = "A" * 3000000
        folded = "\r\n ".join(photo[i:i + 74] for i in range(0, len(photo), 74))
        text = ("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\nPHOTO:data:image/jpeg;base64," + folded +
                "\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:B\r\nPHOTO;BASE64:\r\n" +
                "\r\n".join(photo[i:i + 76] for i in range(0, len(photo), 76)) +
                "\r\n\r\nEND:VCARD\r\n")
        result = self.imported(text, fields=[field("Name")])
        self.assertEqual(result.stderr.decode(), "2 values had no field: 2 PHOTO\n"
                         "2 cards imported, 2 in the file\n")
        self.assertEqual(self.cards_of("c.crd"), [{"Name": "A"}, {"Name": "B"}])
        self.write("in.vcf", "BEGIN:VCARD\r\nFN:" + "x" * 100000 + "\r\nEND:VCARD\r\n")
        result = run("import", "c.crd", "in.vcf", cwd=self.dir)
        self.assertEqual(result.stderr.decode(), "vellixtool: in.vcf: vCard 1 (line 2): FN: field "
                         "Name: the value is longer than 65536 bytes (pass --truncate to cut values "
                         "to their field)\n")
        # Cut where a character begins, however long the line kept.
        self.write("in.vcf", "BEGIN:VCARD\r\nFN:" + "é" * 100000 + "\r\nEND:VCARD\r\n")
        result = run("import", "c.crd", "in.vcf", "--truncate", "--replace", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (0, "1 value cut to its field's length\n1 card imported, 1 in the file\n"))
        self.assertEqual(self.cards_of("c.crd"), [{"Name": "é" * 30}])

    def test_the_options_of_every_import(self):
        # A phone's names are often outside code page 437, its notes of
        # several lines.
        text = ("BEGIN:VCARD\r\nFN:Łukasz\r\nNOTE:a\\nb\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nFN:Far too long a name\r\nEND:VCARD\r\n")
        fields = [field("Name", length=10), field("Note"), field("Memo")]
        self.card_file("c.crd", fields)
        self.write("in.vcf", text)
        before = self.read("c.crd")
        result = run("import", "c.crd", "in.vcf", "--check", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()), (1, (
            "vellixtool: in.vcf: vCard 1 (line 2): FN: field Name: the character Ł (U+0141) is not in "
            "code page 437 (pass --transliterate to write it in letters that are)\n"
            "vellixtool: in.vcf: vCard 1 (line 3): NOTE: field Note: \"a\\nb\" holds a line end (pass "
            "--flatten to make line ends blanks)\n"
            "vellixtool: in.vcf: vCard 2 (line 6): FN: field Name: \"Far too long a name\" has 19 "
            "characters, more than the field's 10 (pass --truncate to cut values to their field)\n")))
        self.assertEqual(self.read("c.crd"), before)
        self.write("in.vcf", text.split("BEGIN:VCARD\r\nFN:Far")[0])
        result = run("import", "c.crd", "in.vcf", "--flatten", "--transliterate", "--map",
                     "NOTE=Memo", cwd=self.dir)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, (
            "1 value transliterated to code page 437\n1 card imported, 1 in the file\n")))
        self.assertEqual(self.cards_of("c.crd"), [{"Name": "Lukasz", "Note": "", "Memo": "a b"}])


class MailQueryTest(Case):
    def test_the_answer_to_a_mail_programs_query(self):
        fields = [field("Name"), field("E-mail"), field("Work e-mail"), field("Home e-mail"),
                  field("Town")]
        self.card_file("c.crd", fields, [
            {"Name": "Ann Lee", "E-mail": "ann@x.org", "Work e-mail": "ann@work.org",
             "Home e-mail": "ann@home.org", "Town": "Ely"},
            {"Name": "Bob Lee", "Work e-mail": "bob@work.org"},
            {"Name": "Cy Lee"}])
        cases = [
            ("lee", "4 addresses found\nann@x.org\tAnn Lee\tEly\nann@work.org\tAnn Lee\tEly\n"
                    "ann@home.org\tAnn Lee\tEly\nbob@work.org\tBob Lee\t\n"),
            ("bob", "1 address found\nbob@work.org\tBob Lee\t\n"),
            ("cy", "no address found\n"),
            ("nobody", "no address found\n"),
        ]
        for text, answer in cases:
            with self.subTest(text):
                result = run("find", self.path("c.crd"), text, "-f", "mutt")
                self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                                 (0, answer, b""))


def random_text(rng, length):
    return "".join(rng.choice("aZ é╔\"',\\;:=^") for _ in range(rng.randint(0, length)))


KINDS = [field("Name", length=20), field("Given name", length=10), field("Surname", length=10),
         field("Phone", length=12), field("Cell", length=12), field("Mail", length=30),
         field("Address", length=30), field("Zip", length=8), field("Birth", length=10),
         field("Notes", length=79), field("Phone", length=5),
         field("Born", "integer", length=5, min=1000, max=9999),
         field("Age", "integer", length=3, min=-5, max=150),
         field("Code", "padded", length=5, min=0, max=99999),
         field("Ratio", "real", length=12, decimals=3), field("Mood", "slider", min=0, max=10, delta=2)]


def random_card(rng):
    card = {}
    for f in KINDS:
        name = f["title"]
        if name in card:
            name += " 2"
        if rng.random() < 0.2:
            continue
        kind = f["kind"]
        if kind == "string":
            card[name] = random_text(rng, min(f["length"], 79))
            if name == "Birth" and rng.random() < 0.5:
                card[name] = rng.choice(["19610412", "1961-04-12", "1961", "--0412", "1961-04"])
        elif kind == "integer":
            card[name] = rng.randint(f["min"], f["max"])
        elif kind == "padded":
            card[name] = rng.randint(0, 99999)
        elif kind == "real":
            card[name] = round(rng.uniform(-999, 9999), rng.randint(0, 3))
        else:
            card[name] = rng.choice([0, 2, 10])
    return card


class RoundTripTest(Case):
    def round_trip(self, original):
        self.write("copy.crd", self.read(original))
        self.ok("export", self.path(original), "-o", self.path("e.vcf"))
        result = self.ok("import", self.path("copy.crd"), self.path("e.vcf"), "--replace")
        self.assertEqual(self.read("copy.crd"), self.read(original))
        return result

    def test_the_sample_and_random_cards_of_every_kind_come_back_byte_for_byte(self):
        shutil.copy(SAMPLE, self.path("contacts.crd"))
        result = self.round_trip("contacts.crd")
        # The file has no UID field to keep them in.
        self.assertEqual(result.stderr.decode(),
                         "3 values had no field: 3 UID\n3 cards imported, 3 in the file\n")
        rng = random.Random(29)
        for count in (1, 200):
            with self.subTest(count=count):
                self.card_file("r.crd", KINDS, [random_card(rng) for _ in range(count)])
                result = self.round_trip("r.crd")
                self.assertEqual(result.stderr.decode(), "%d %s no field: %d UID\n"
                                 "%d card%s imported, %d in the file\n"
                                 % (count, "value had" if count == 1 else "values had", count,
                                    count, "" if count == 1 else "s", count))


def vobject_python():
    """An interpreter that has vobject: this one, or Debian's own."""
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run(
                [python, "-c", "import vobject"], capture_output=True).returncode == 0:
            return python
    return None


READ_BACK = r"""
import json, sys, vobject
out = []
for card in vobject.readComponents(sys.stdin.read()):
    props = {}
    for line in card.getChildren():
        value = line.value
        if line.name == "N":
            value = [value.family, value.given]
        elif line.name == "ADR":
            value = [value.street, value.city, value.region, value.code, value.country]
        props.setdefault(line.name, []).append([value, line.params.get("TYPE", [])])
    out.append(props)
print(json.dumps(out))
"""


class ReadersTest(Case):
    @unittest.skipUnless(vobject_python(), "python3-vobject is not installed")
    def test_an_address_book_parser_reads_the_export(self):
        card = {"Name": "Zoë, the; \\ one", "First name": "Zoë", "Surname": "Ünal;x",
                "Mobile": "+1 2", "Street": "Main 1, back", "City": "Ély", "Remarks": "é" * 70,
                "Tel": "6", "Größe": "1.5"}
        self.card_file("c.crd", EVERY_NAME, [card])
        out = self.ok("export", self.path("c.crd"), "-f", "vcard").stdout
        read = subprocess.run([vobject_python(), "-c", READ_BACK], input=out, capture_output=True)
        self.assertEqual(read.returncode, 0, read.stderr.decode())
        [props] = json.loads(read.stdout)
        self.assertEqual(props.pop("UID")[0][0][:9], "urn:uuid:")
        self.assertEqual(props, {
            "VERSION": [["4.0", []]], "FN": [["Zoë, the; \\ one", []]],
            "N": [[["Ünal;x", "Zoë"], []]], "TEL": [["+1 2", ["cell"]]],
            "ADR": [[["Main 1, back", "Ély", "", "", ""], []]], "NOTE": [["é" * 70, []]],
            "X-VELLIX-TEL": [["6", []]], "X-VELLIX-GR--E": [["1.5", []]],
            "X-VELLIX-GR--E-2": [["0", []]]})


if __name__ == "__main__":
    unittest.main()

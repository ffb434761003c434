"""Two machines' card files kept in step through a real CardDAV server:
Debian's radicale on 127.0.0.1 (a user with a password), Debian's
vdirsyncer between each machine's folder and the server, vellixtool sync
between each card file and its folder, khard reading each folder. The test
starts the server and stops it; every program it runs has a time limit.
Skipped, with the reason, where radicale, vdirsyncer or khard is missing."""
import base64
import http.client
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

TOOL = os.environ["VELLIX_VELLIXTOOL"]
MISSING = [p for p in ("radicale", "vdirsyncer", "khard") if shutil.which(p) is None]
LIMIT = 60  # seconds for any one program
USER, PASSWORD = "ann", "s3cret word"
LAYOUT = {"window": {"x1": 1, "y1": 1, "x2": 80, "y2": 25}, "fields": [
    {"kind": "string", "x": 2, "y": 2, "title": "Name: ", "length": 30},
    {"kind": "string", "x": 2, "y": 3, "title": "Phone: ", "length": 20},
    {"kind": "string", "x": 2, "y": 4, "title": "Town: ", "length": 20},
    {"kind": "string", "x": 2, "y": 5, "title": "UID: ", "length": 45}]}
PHOTO = ("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Pia Photo\r\nN:Photo;Pia;;;\r\nTEL;TYPE=CELL:5\r\n"
         "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgG\r\n"
         " BgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA\r\n"
         "UID:pia-on-the-server\r\nEND:VCARD\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipIf(MISSING, "not installed: %s (scripts/setup.sh installs them)" % ", ".join(MISSING))
class ServerSyncTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.port = free_port()
        self.auth = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
        with open(self.at("users"), "w") as f:
            f.write("%s:%s\n" % (USER, PASSWORD))
        with open(self.at("radicale.conf"), "w") as f:
            f.write("[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = htpasswd\n"
                    "htpasswd_filename = %s\nhtpasswd_encryption = plain\n[storage]\n"
                    "filesystem_folder = %s\n[rights]\ntype = owner_only\n"
                    % (self.port, self.at("users"), self.at("collections")))
        self.server = subprocess.Popen(["radicale", "--config", self.at("radicale.conf")],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop_server)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.server.poll() is not None or time.monotonic() > deadline:
                    self.fail("radicale did not start: %s" % self.server.stderr.read().decode())
                time.sleep(0.1)
        status, _ = self.request("MKCOL", "/%s/book/" % USER,
                                 '<?xml version="1.0" encoding="utf-8"?><D:mkcol xmlns:D="DAV:" '
                                 'xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop>'
                                 '<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>'
                                 '</D:prop></D:set></D:mkcol>')
        self.assertEqual(status, 201)
        for home in ("one", "two"):
            self.make_home(home)

    def stop_server(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server.stderr.close()
        self.tmp.cleanup()

    def at(self, *names):
        return os.path.join(self.root, *names)

    def request(self, method, path, body=None, content_type="application/xml"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=LIMIT)
        headers = {"Authorization": self.auth}
        if body is not None:
            headers["Content-Type"] = content_type
        connection.request(method, path, body=body.encode() if body else None, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def make_home(self, home):
        os.makedirs(self.at(home, "status"))
        with open(self.at(home, "vdirsyncer.conf"), "w") as f:
            f.write('[general]\nstatus_path = "%s/"\n\n[pair book]\na = "book_local"\n'
                    'b = "book_remote"\ncollections = null\n\n[storage book_local]\n'
                    'type = "filesystem"\npath = "%s/"\nfileext = ".vcf"\n\n'
                    '[storage book_remote]\ntype = "carddav"\nurl = "http://127.0.0.1:%d/%s/book/"\n'
                    'username = "%s"\npassword = "%s"\n'
                    % (self.at(home, "status"), self.at(home, "contacts"), self.port, USER, USER,
                       PASSWORD))
        with open(self.at(home, "khard.conf"), "w") as f:
            f.write("[addressbooks]\n[[book]]\npath = %s/\n[general]\ndefault_action = list\n"
                    "editor = /bin/true\nmerge_editor = /bin/true\n" % self.at(home, "contacts"))
        with open(self.at(home, "layout.json"), "w") as f:
            json.dump(LAYOUT, f)
        self.tool(home, "new", "cards.crd", "--layout", "layout.json")
        os.makedirs(self.at(home, "contacts"))
        self.vdirsyncer(home, "discover")

    def run_in(self, home, command, check=True):
        result = subprocess.run(command, cwd=self.at(home), capture_output=True, timeout=LIMIT,
                                env=dict(os.environ, HOME=self.at(home)))
        if check:
            self.assertEqual(result.returncode, 0, "%s: %s" % (command, result.stderr.decode()))
        return result

    def tool(self, home, *args, check=True):
        return self.run_in(home, [TOOL, *args], check)

    def vdirsyncer(self, home, *args):
        return self.run_in(home, ["vdirsyncer", "-c", "vdirsyncer.conf", *args])

    def khard(self, home, *args):
        return self.run_in(home, ["khard", "-c", "khard.conf", *args]).stdout.decode()

    def cards(self, home):
        out = self.tool(home, "export", "cards.crd", "-f", "jsonl").stdout.decode()
        return sorted((json.loads(l) for l in out.splitlines()), key=lambda c: c["Name"])

    def set_cards(self, home, cards):
        with open(self.at(home, "cards.jsonl"), "w") as f:
            f.write("".join(json.dumps(c) + "\n" for c in cards))
        self.tool(home, "import", "cards.crd", "cards.jsonl", "--replace")

    def edit(self, home, name, **values):
        cards = self.cards(home)
        for card in cards:
            if card["Name"] == name:
                card.update(values)
        self.set_cards(home, [c for c in cards if c["Name"] != name or values])

    def remove(self, home, name):
        self.set_cards(home, [c for c in self.cards(home) if c["Name"] != name])

    def both_ways(self, home, *options, check=True):
        """What a machine does to be in step: the server's changes into its
        folder, the folder and the card file in step, the folder's changes
        to the server."""
        self.vdirsyncer(home, "sync")
        result = self.tool(home, "sync", "cards.crd", "contacts", *options, check=check)
        self.vdirsyncer(home, "sync")
        return result

    def without_uids(self, cards):
        return [{k: v for k, v in c.items() if k != "UID"} for c in cards]

    def test_two_machines_through_the_server(self):
        self.set_cards("one", [{"Name": "Ann Lee", "Phone": "1", "Town": "Ely"},
                               {"Name": "Bob Ray", "Phone": "2", "Town": "Ayr"}])
        self.tool("one", "sync", "cards.crd", "contacts", "--add-uid")
        self.vdirsyncer("one", "sync")
        self.both_ways("two")
        self.assertEqual(self.cards("two"), self.cards("one"))

        # A contact with a photo made on the server reaches both; an edit
        # in Vellix keeps its photo.
        status, _ = self.request("PUT", "/%s/book/pia.vcf" % USER, PHOTO, "text/vcard")
        self.assertEqual(status, 201)
        self.both_ways("one")
        self.edit("one", "Pia Photo", Town="Rye", Phone="6")
        self.both_ways("one")
        status, data = self.request("GET", "/%s/book/pia.vcf" % USER)
        self.assertEqual(status, 200)
        served = data.decode().replace("\r\n ", "")
        self.assertIn("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAw"
                      "MDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA",
                      served)
        self.assertIn("ADR:;;;Rye;;;\r\n", served)
        self.assertIn("TEL;TYPE=CELL:6\r\n", served)

        # Changes on each machine in different contacts and in different
        # fields of one reach the other.
        self.both_ways("two")
        self.edit("one", "Ann Lee", Phone="11")
        self.edit("two", "Ann Lee", Town="Bath")
        self.edit("two", "Bob Ray", Phone="22")
        self.both_ways("one")
        self.both_ways("two")
        self.both_ways("one")
        expected = [{"Name": "Ann Lee", "Phone": "11", "Town": "Bath"},
                    {"Name": "Bob Ray", "Phone": "22", "Town": "Ayr"},
                    {"Name": "Pia Photo", "Phone": "6", "Town": "Rye"}]
        self.assertEqual(self.without_uids(self.cards("one")), expected)
        self.assertEqual(self.cards("two"), self.cards("one"))

        # A removal goes across.
        self.remove("two", "Bob Ray")
        self.both_ways("two")
        self.both_ways("one")
        self.assertEqual([c["Name"] for c in self.cards("one")], ["Ann Lee", "Pia Photo"])

        # One field changed differently on both: told, and nothing lost
        # until it is settled.
        self.edit("one", "Ann Lee", Phone="111")
        self.both_ways("one")
        self.edit("two", "Ann Lee", Phone="999")
        result = self.both_ways("two", check=False)
        [ann] = [c for c in self.cards("two") if c["Name"] == "Ann Lee"]
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(),
                         "vellixtool: conflict: Ann Lee (%s) changed in cards.crd and in contacts; run "
                         "again with --prefer file or --prefer dir to choose\n"
                         "0 cards to contacts, 0 cards from contacts, 0 removed, 1 conflict\n"
                         % ann["UID"])
        self.assertEqual(ann["Phone"], "999")
        self.assertEqual(len([n for n in os.listdir(self.at("two", "contacts"))
                              if n.endswith(".vcf")]), 2)
        self.both_ways("two", "--prefer", "file")
        self.both_ways("one")
        self.assertEqual(self.cards("one"), self.cards("two"))
        self.assertEqual([c["Phone"] for c in self.cards("one")], ["999", "6"])

        # khard reads each folder: every contact with its phones and
        # addresses.
        for home in ("one", "two"):
            with self.subTest(home):
                names = self.khard(home, "list")
                self.assertIn("Ann Lee", names)
                self.assertIn("Pia Photo", names)
                phones = [line.split() for line in self.khard(home, "phone").splitlines()[1:]]
                self.assertEqual(sorted(phones), [["Ann", "Lee", "voice", "999"],
                                                  ["Pia", "Photo", "CELL", "6"]])
                addresses = self.khard(home, "postaddress")
                self.assertIn("Bath", addresses)
                self.assertIn("Rye", addresses)


if __name__ == "__main__":
    if MISSING:
        # 77: CTest's "skipped".
        print("skipped: not installed: %s (scripts/setup.sh installs them)" % ", ".join(MISSING))
        raise SystemExit(77)
    unittest.main()

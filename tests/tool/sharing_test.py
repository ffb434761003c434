"""A card file shared by the members of a group, run as they run it: users,
a group and ACLs made here, `vellixtool sort` run as each member with
setpriv. A save keeps the file's owner, group, permission bits, ACL and
extended attributes; on a file system that keeps no owners (FAT in user
space) it still saves. Needs root; skipped with the reason otherwise."""
import grp
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from card_bytes import CardBytes

TOOL = os.environ["VELLIX_VELLIXTOOL"]
VELLIX = os.environ.get("VELLIX_VELLIX", "")
SAMPLE = os.environ.get("VELLIX_SAMPLE", "")
RECORD = 11
SUFFIX = str(os.getpid())
TEAM = "vxteam" + SUFFIX
# Two members, and a third member of the group whom no ACL names.
MEMBERS = ["vxa" + SUFFIX, "vxb" + SUFFIX, "vxc" + SUFFIX]


def cards(*names):
    out = (CardBytes().signature().window(2, 2, 79, 24, RECORD).string(2, 2, b"Name: ", 10)
           .end_fields().cards(len(names), RECORD))
    for name in names:
        out.string_value(name, RECORD)
    return out.bytes()


def why_not():
    if os.geteuid() != 0:
        return "needs root, to make users and a group"
    for command in ("useradd", "groupadd", "setpriv", "setfacl", "getfacl"):
        if shutil.which(command) is None:
            return f"{command} is missing (Debian's passwd, util-linux, acl)"
    return ""


def as_user(user, *args):
    return subprocess.run(["setpriv", "--reuid", user, "--regid", user, "--init-groups",
                           "--reset-env", TOOL, *args], capture_output=True)


def getfacl(path):
    return subprocess.run(["getfacl", "-cp", path], capture_output=True, check=True).stdout


@unittest.skipIf(why_not(), why_not())
class SharedFolderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made = subprocess.run(["groupadd", TEAM], capture_output=True)
        if made.returncode != 0:
            raise unittest.SkipTest("no group can be made here: " + made.stderr.decode())
        for user in MEMBERS:
            made = subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", "-G", TEAM, user],
                                  capture_output=True)
            if made.returncode != 0:
                cls.tearDownClass()
                raise unittest.SkipTest("no user can be made here: " + made.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        for user in MEMBERS:
            subprocess.run(["userdel", user], capture_output=True)
        subprocess.run(["groupdel", TEAM], capture_output=True)

    def setUp(self):
        # A folder of the group's, as /srv/team would be: root:team 0775.
        self.tmp = tempfile.TemporaryDirectory(dir="/tmp")
        os.chmod(self.tmp.name, 0o755)
        self.dir = os.path.join(self.tmp.name, "team")
        os.mkdir(self.dir)
        os.chown(self.dir, 0, grp.getgrnam(TEAM).gr_gid)
        os.chmod(self.dir, 0o775)
        self.path = os.path.join(self.dir, "c.crd")

    def tearDown(self):
        self.tmp.cleanup()

    def place(self, owner, group, mode):
        with open(self.path, "wb") as f:
            f.write(cards(b"b", b"c", b"a"))
        os.chown(self.path, pwd.getpwnam(owner).pw_uid, grp.getgrnam(group).gr_gid)
        os.chmod(self.path, mode)

    def sort_as(self, user):
        result = as_user(user, "sort", self.path, "--by", "Name")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), cards(b"a", b"b", b"c"))

    def owner(self):
        info = os.stat(self.path)
        return (pwd.getpwuid(info.st_uid).pw_name, grp.getgrgid(info.st_gid).gr_name,
                oct(info.st_mode & 0o7777))

    def test_a_member_saves_another_members_file(self):
        hu1, hu2, _ = MEMBERS
        self.place(hu2, TEAM, 0o660)
        self.sort_as(hu1)
        self.assertEqual(self.owner(), (hu2, TEAM, "0o660"))
        self.assertEqual(as_user(hu2, "check", self.path).returncode, 0)
        # Nothing is left beside it.
        self.assertEqual(os.listdir(self.dir), ["c.crd"])

    def test_a_member_saves_another_members_file_in_the_browser(self):
        try:
            from tmux_terminal import TmuxTerminal
        except ImportError:
            self.skipTest("tests/e2e is not on the module path")
        if not VELLIX or shutil.which("tmux") is None:
            self.skipTest("needs the browser and tmux")
        hu1, hu2, _ = MEMBERS
        reference = os.path.join(self.tmp.name, "reference.crd")
        shutil.copyfile(SAMPLE, reference)
        shutil.copyfile(SAMPLE, self.path)
        os.chown(self.path, pwd.getpwnam(hu2).pw_uid, grp.getgrnam(TEAM).gr_gid)
        os.chmod(self.path, 0o660)
        for path, user in ((reference, None), (self.path, hu1)):
            argv = [VELLIX, path]
            if user is not None:
                argv = ["setpriv", "--reuid", user, "--regid", user, "--init-groups", *argv]
            term = TmuxTerminal(argv, env={"HOME": self.tmp.name})
            self.addCleanup(term.close)
            term.wait_for_text("You have 3 Cards")
            term.send("DC")
            term.wait_for_text("Delete this card (Y/N)?")
            term.send("y")
            term.wait_for_text("You have 2 Cards")
            term.send("Escape")
            term.wait_for_text("Update card file (Y/N)?")
            term.send("y")
            self.assertEqual(term.exit_code(timeout=20), 0, term.text())
        with open(self.path, "rb") as mine, open(reference, "rb") as theirs:
            self.assertEqual(mine.read(), theirs.read())
        self.assertEqual(self.owner(), (hu2, TEAM, "0o660"))
        self.assertEqual(os.listdir(self.dir), ["c.crd"])

    def test_the_acl_and_attributes_stay(self):
        hu1, hu2, hu3 = MEMBERS
        self.place(hu1, hu1, 0o600)
        if subprocess.run(["setfacl", "-m", f"u:{hu2}:rw", self.path]).returncode != 0:
            self.skipTest("the file system of /tmp keeps no ACLs")
        try:
            os.setxattr(self.path, "user.project", b"blue")
        except OSError as error:
            self.skipTest(f"the file system of /tmp keeps no user attributes: {error}")
        before = getfacl(self.path)
        inode = os.stat(self.path).st_ino
        self.sort_as(hu1)
        # The owner's own file goes by rename, and its new file carries all.
        self.assertNotEqual(os.stat(self.path).st_ino, inode)
        self.assertEqual(getfacl(self.path), before)
        self.assertEqual(os.getxattr(self.path, "user.project"), b"blue")
        self.assertEqual(self.owner(), (hu1, hu1, "0o660"))
        self.assertEqual(as_user(hu2, "check", self.path).returncode, 0)
        refused = as_user(hu3, "check", self.path)
        self.assertEqual(refused.stderr.decode(), f"vellixtool: Cannot open file: {self.path}\n")

    def test_the_folders_default_acl_gives_the_new_file_nothing(self):
        hu1, _, hu3 = MEMBERS
        if subprocess.run(["setfacl", "-d", "-m", f"u:{hu3}:rw", self.dir]).returncode != 0:
            self.skipTest("the file system of /tmp keeps no ACLs")
        self.place(hu1, hu1, 0o600)
        subprocess.run(["setfacl", "-b", self.path], check=True)
        before = getfacl(self.path)
        self.sort_as(hu1)
        self.assertEqual(getfacl(self.path), before)
        self.assertNotEqual(as_user(hu3, "check", self.path).returncode, 0)

    def test_root_gives_the_new_file_its_owner(self):
        _, hu2, _ = MEMBERS
        self.place(hu2, TEAM, 0o640)
        inode = os.stat(self.path).st_ino
        result = subprocess.run([TOOL, "sort", self.path, "--by", "Name"], capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertNotEqual(os.stat(self.path).st_ino, inode)
        self.assertEqual(self.owner(), (hu2, TEAM, "0o640"))


def why_no_fat():
    if os.geteuid() != 0:
        return "needs root, to mount a file system"
    for command in ("fusefat", "mkfs.vfat", "fusermount"):
        if shutil.which(command) is None:
            return f"{command} is missing (Debian's fusefat, dosfstools, fuse)"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse here"
    return ""


@unittest.skipIf(why_no_fat(), why_no_fat())
class FatTest(unittest.TestCase):
    """FAT keeps no owners or modes: fchown and fchmod fail with ENOSYS, and
    a file is not cut to the length it has."""

    def test_a_save_on_fat_succeeds(self):
        with tempfile.TemporaryDirectory() as tmp:
            image = os.path.join(tmp, "fat.img")
            mount = os.path.join(tmp, "mnt")
            os.mkdir(mount)
            with open(image, "wb") as f:
                f.truncate(8 * 1024 * 1024)
            subprocess.run(["mkfs.vfat", image], capture_output=True, check=True)
            started = subprocess.run(["fusefat", "-o", "rw+", image, mount], capture_output=True)
            if started.returncode != 0 or not os.path.ismount(mount):
                self.skipTest("fusefat does not mount here: " + started.stderr.decode())
            try:
                path = os.path.join(mount, "c.crd")
                with open(path, "wb") as f:
                    f.write(cards(b"b", b"c", b"a"))
                result = subprocess.run([TOOL, "sort", path, "--by", "Name"],
                                        capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), cards(b"a", b"b", b"c"))
                self.assertEqual(os.listdir(mount), ["c.crd"])
            finally:
                subprocess.run(["fusermount", "-u", mount], capture_output=True)


if __name__ == "__main__":
    unittest.main()

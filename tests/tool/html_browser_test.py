"""vellixtool's html view as a web browser shows and prints it: the page
that a headless browser has parsed and laid out (its --dump-dom), the PDF it
prints, and what an HTML validator says. Exits 77 (skipped) without a
browser; the PDF and validator checks are skipped, with the reason, without
their programs. The card files are built byte by byte (card_bytes)."""
import collections
import html.parser
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

from card_bytes import CardBytes

TOOL = os.environ["VELLIX_VELLIXTOOL"]
BROWSER = shutil.which("chromium-headless-shell") or shutil.which("chromium")


def string_field(x, y, title, length):
    return CardBytes().string(x, y, title, length).bytes()


def card_file(window, fields, size, records):
    return (CardBytes().signature().window(*window, size).raw(b"".join(fields)).end_fields()
            .cards(len(records), size).raw(b"".join(records)).bytes())


def string_value(value, length):
    """A string field's value of `length` characters."""
    return CardBytes().string_value(value, length + 1).bytes()


# A form of every kind in a window at 11,4; the values hold HTML's
# metacharacters and an image that would be fetched from a host that the
# test's proxy stands for.
IMAGE = '"><img src="http://vellix.invalid/x.png">'
KINDS = [
    string_field(3, 2, b"Name <&>: ", 42),
    CardBytes().integer(2, 3, 3, b"Age:", 3, 0, 150).bytes(),
    CardBytes().integer(3, 3, 4, b"Code ", 5, 0, 99999).bytes(),
    CardBytes().real(3, 5, b"Price ", 10, 2).bytes(),
    CardBytes().slider(3, 6, b"Level", 0, 10, 2).bytes(),
]
KINDS_SIZE = 43 + 4 + 4 + 6 + 2
KINDS_WINDOW = (11, 4, 70, 12)
KINDS_CARDS = [
    # name bytes, its text, age, code, real bytes and text, level
    (b"<script>alert(1)</script>", "<script>alert(1)</script>", 42, 7,
     bytes([0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48]), "3.14", 4),
    (IMAGE.encode(), IMAGE, -5, 12345, bytes([0x87, 0, 0, 0, 0, 0xA1]), "-80.5", 10),
    (b"Zo\x89 &amp; \xC9\xCD\xBB", "Zoë &amp; ╔═╗", 0, 0, bytes(6), "0", 0),
]
KINDS_NAMES = ["Name <&>", "Age", "Code", "Price", "Level"]
NUMBERS = [False, True, True, True, True]


def kinds_file():
    records = [
        CardBytes().string_value(name, 43).i32(age).i32(code).raw(real).i16(level).bytes()
        for name, _, age, code, real, _, level in KINDS_CARDS
    ]
    return card_file(KINDS_WINDOW, KINDS, KINDS_SIZE, records)


def kinds_screen(card):
    """Each field's text on the screen as (column, row, text), 1-based: the
    window's corner at 11,4 puts field x,y at 10 + x, 3 + y."""
    _, name, age, code, _, real, level = card
    scale = "░" * 6
    cell = level // 2
    scale = scale[:cell] + "█" + scale[cell + 1:]
    return [
        (13, 5, "Name <&>: " + name.ljust(42)),
        (13, 6, "Age:" + str(age).rjust(3)),
        (13, 7, "Code " + str(code).zfill(5)),
        (13, 8, "Price " + ("%.2f" % float(real)).rjust(10)),
        (13, 9, "Level 0 " + scale + " 10 "),
    ]


class Page(html.parser.HTMLParser):
    """What a reader of the page gets: the heading, the table's cells with
    their classes, each card's grid as lines, and every element's name."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.heading = ""
        self.header = []
        self.rows = []
        self.screens = []
        self._cell = None
        self._in = None
        self.feed(page)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        attrs = dict(attrs)
        if tag == "h1":
            self._in = "h1"
        elif tag == "tr":
            self._row = []
        elif tag in ("th", "td"):
            # Numbers are of class n (a cell of more words than one also of s).
            self._cell = ["n" if "n" in (attrs.get("class") or "").split() else "", ""]
        elif tag == "pre":
            self._in = "pre"
            self.screens.append("")

    def handle_endtag(self, tag):
        if tag in ("h1", "pre"):
            self._in = None
        elif tag in ("th", "td"):
            self._row.append(tuple(self._cell))
            self._cell = None
        elif tag == "tr":
            if self.header:
                self.rows.append(self._row)
            else:
                self.header = self._row

    def handle_data(self, data):
        if self._cell is not None:
            self._cell[1] += data
        elif self._in == "h1":
            self.heading += data
        elif self._in == "pre":
            self.screens[-1] += data


class Proxy:
    """Stands for the whole network: the browser is told to send every
    request here, and each connection is one request that left the page."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.requests = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.settimeout(2)
            try:
                self.requests.append(conn.recv(4096).split(b"\r\n")[0].decode("latin-1"))
                # An answer, so that the browser does not try again and again.
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            except OSError:
                self.requests.append("(a connection)")
            conn.close()

    @property
    def address(self):
        return "http://127.0.0.1:%d" % self.sock.getsockname()[1]


class Browser:
    def __init__(self, work, proxy):
        self.work = work
        self.proxy = proxy
        self.runs = 0

    def run(self, *args):
        self.runs += 1
        command = [
            BROWSER, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + os.path.join(self.work, "profile%d" % self.runs),
            "--proxy-server=" + self.proxy.address, "--enable-logging=stderr", "--v=0",
        ]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # the sandbox refuses to run as root
        try:
            result = subprocess.run(command + list(args), capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            # A script's dialog, for one, waits for ever.
            return "", "CONSOLE: the browser did not finish with the page in 60 s"
        return result.stdout.decode("utf-8"), result.stderr.decode("utf-8", "replace")

    def dom(self, path):
        return self.run("--dump-dom", "file://" + path)

    def pdf(self, path, pdf):
        _, log = self.run("--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + path)
        return log


def export(card_path, html_path, *args):
    subprocess.run([TOOL, "export", card_path, "-o", html_path, *args], check=True,
                   capture_output=True)


def page_log_faults(log):
    """The browser's log lines about the page itself: script errors, console
    output, refused loads (a request the page's policy stopped)."""
    return [line for line in log.splitlines()
            if "CONSOLE" in line or "Refused to" in line or "Uncaught" in line]


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M)
    return pages, float(size.group(1)), float(size.group(2))


def pdf_words(pdf):
    """Every word of the PDF with its page and box, by pdftotext -bbox."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True,
                         text=True).stdout
    words = []
    page = 0
    for line in out.splitlines():
        if "<page " in line:
            page += 1
        m = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">'
                      r"(.*)</word>", line)
        if m:
            words.append((page, *map(float, m.groups()[:4]), html.unescape(m.group(5))))
    return words


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, got, expected):
        if got != expected:
            self.failures.append("%s:\n  got      %r\n  expected %r" % (what, got, expected))

    def true(self, what, condition):
        if not condition:
            self.failures.append(what)


def check_page(checks, page, heading, names, numbers, values, screens):
    """The rendered page: heading, header row, every value in its cell with
    the numbers' class, and every card's fields at their places."""
    checks.equal("heading", page.heading, heading)
    checks.equal("header", page.header, [("n" if n else "", name) for name, n in zip(names, numbers)])
    checks.equal("table", page.rows,
                 [[("n" if n else "", v) for v, n in zip(row, numbers)] for row in values])
    checks.equal("cards drawn", len(page.screens), len(screens))
    for number, (drawn, expected) in enumerate(zip(page.screens, screens), 1):
        # The page's own text: the line end straight after <pre> in the file
        # was dropped by the browser's parser, and its dump adds none.
        lines = drawn.split("\n")
        checks.equal("card %d rows" % number, len(lines), 25)
        for column, row, shown in expected:
            line = lines[row - 1] if row <= len(lines) else ""
            checks.equal("card %d at %d,%d" % (number, column, row),
                         line[column - 1:column - 1 + len(shown)], shown)


def check_print(checks, browser, work, html_path, cards, texts, label, table_pages=1):
    """Printed on Letter (the browser's default) and on A4: one page for the
    table, one per card, and every word inside the page; each card's texts
    on its own page."""
    for paper, width, log, pdf in print_both(browser, work, html_path, label):
        checks.equal("%s on %s: browser log" % (label, paper), page_log_faults(log), [])
        if not os.path.exists(pdf):
            checks.true("%s on %s: no PDF printed" % (label, paper), False)
            continue
        pages, page_width, page_height = pdf_pages(pdf)
        checks.equal("%s on %s: pages" % (label, paper), pages, table_pages + cards)
        checks.equal("%s on %s: page width" % (label, paper), round(page_width), width)
        words = pdf_words(pdf)
        outside = [w for w in words
                   if w[1] < 0 or w[2] < 0 or w[3] > page_width or w[4] > page_height]
        checks.equal("%s on %s: words cut at the page edge" % (label, paper), outside, [])
        for page, wanted in texts:
            on_page = " ".join(w[5] for w in words if w[0] == page)
            for word in wanted:
                checks.true("%s on %s: %r not on page %d" % (label, paper, word, page),
                            word in on_page)


# A customer file of 8 fields with long German heads and values of every
# kind, each card written with what the card shows of it: a postal code
# with its zeros, a balance with its decimals, a phone number with blanks
# (which may break there) and one with a slash (which may not).
CUSTOMER_FIELDS = [  # title, kind, length
    (b"Name: ", "string", 30),
    (b"Postleitzahl: ", "padded", 5),
    (b"Ort: ", "string", 24),
    (b"Geburtstag: ", "string", 10),
    (b"Telefon: ", "string", 20),
    (b"Guthaben: ", "real", 10),
    (b"Kundennummer: ", "integer", 6),
    (b"Zufriedenheit: ", "slider", 10),
]
CUSTOMER_HEADS = ["Name", "Postleitzahl", "Ort", "Geburtstag", "Telefon", "Guthaben",
                  "Kundennummer", "Zufriedenheit"]
CUSTOMER_SIZE = 31 + 4 + 25 + 11 + 21 + 6 + 4 + 2
CUSTOMERS = [  # name, code, town, birthday, phone, balance, number, rating; as the card shows them
    (b"M\x81ller-L\x81denscheidt", 1067, b"Dresden", b"21.05.1970", b"+49 351 4567890",
     -80.5, 100001, 7,
     ["Müller-Lüdenscheidt", "01067", "Dresden", "21.05.1970", "+49 351 4567890", "-80.50",
      "100001", "7"]),
    (b"Anna-Lena Schr\x94der", 10115, b"Frankfurt am Main", b"01.01.2000", b"0351/4567890",
     0.0, 2, 0,
     ["Anna-Lena Schröder", "10115", "Frankfurt am Main", "01.01.2000", "0351/4567890",
      "0.00", "2", "0"]),
    (b"J\x81rgen Wei\xe1", 501, b"M\x94nchengladbach", b"31.12.1899", b"+4930123456789",
     12345.67, 999999, 10,
     ["Jürgen Weiß", "00501", "Mönchengladbach", "31.12.1899", "+4930123456789", "12345.67",
      "999999", "10"]),
    (b"\x99zdemir", 99998, b"Halle (Saale)", b"", b"", 1234567.25, -42, 3,
     ["Özdemir", "99998", "Halle (Saale)", "", "", "1234567.25", "-42", "3"]),
]


# Then more cards, enough for the table to run over more than one page.
CUSTOMERS += [
    (b"Kunde %d" % n, n * 7, b"Leipzig", b"%02d.03.1985" % (n % 28 + 1), b"+49 341 %07d" % n,
     n * 1.25 - 40, n, n % 11,
     ["Kunde %d" % n, "%05d" % (n * 7), "Leipzig", "%02d.03.1985" % (n % 28 + 1),
      "+49 341 %07d" % n, "%.2f" % (n * 1.25 - 40), str(n), str(n % 11)])
    for n in range(5, 101)
]


def customer_file():
    out = CardBytes().signature().window(1, 1, 80, 25, CUSTOMER_SIZE)
    for row, (title, kind, length) in enumerate(CUSTOMER_FIELDS, 2):
        if kind == "string":
            out.string(3, row, title, length)
        elif kind == "padded":
            out.integer(3, 3, row, title, length, 0, 99999)
        elif kind == "integer":
            out.integer(2, 3, row, title, length, -999999, 999999)
        elif kind == "real":
            out.real(3, row, title, length, 2)
        else:
            out.slider(3, row, title, 0, 10, 1)
    out.end_fields().cards(len(CUSTOMERS), CUSTOMER_SIZE)
    for name, code, town, birthday, phone, balance, number, rating, _ in CUSTOMERS:
        out.string_value(name, 31).i32(code).string_value(town, 25).string_value(birthday, 11)
        out.string_value(phone, 21).real_value(balance).i32(number).i16(rating)
    return out.bytes()


# Measures the laid-out page from inside it: every word of every table cell
# that a line break cut (its text on more than one line), the widths of the
# document and of the window, and whether the table's box scrolls.
LAYOUT_SCRIPT = """<script>
(function () {
  var broken = [];
  document.querySelectorAll("th, td").forEach(function (cell) {
    var walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      var words = /[^ ]+/g, m;
      while ((m = words.exec(node.data))) {
        var range = document.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        var tops = new Set();
        Array.from(range.getClientRects()).forEach(function (r) {
          if (r.width > 0) tops.add(Math.round(r.top));
        });
        if (tops.size !== 1) broken.push(m[0]);
      }
    }
  });
  var box = document.querySelector(".table");
  var result = {
    broken: broken,
    window: window.innerWidth,
    viewport: document.documentElement.clientWidth,
    document: document.documentElement.scrollWidth,
    table: box.querySelector("table").offsetWidth,
    box: box.clientWidth,
    box_scrolls: box.scrollWidth > box.clientWidth,
  };
  var out = document.createElement("pre");
  out.id = "layout";
  out.textContent = JSON.stringify(result);
  document.body.appendChild(out);
})();
</script>"""


def print_both(browser, work, html_path, label):
    """Prints the page on Letter (the browser's default) and on A4: yields
    the paper, its width in points, the browser's log and the PDF's path."""
    with open(html_path, encoding="utf-8") as f:
        document = f.read()
    a4_path = os.path.splitext(html_path)[0] + "-a4.html"
    with open(a4_path, "w", encoding="utf-8") as f:
        f.write(document.replace("</head>", "<style>@page { size: A4; }</style></head>", 1))
    for paper, path, width in (("Letter", html_path, 612), ("A4", a4_path, 595)):
        pdf = os.path.join(work, "%s-%s.pdf" % (label, paper))
        log = browser.pdf(path, pdf)
        yield paper, width, log, pdf


def cell_words(cells):
    return collections.Counter(word for cell in cells for word in cell.split())


class TableLayout:
    """The table as people read it on paper and on screens: no word, number,
    date or head broken inside; a table too wide printed in smaller type and
    then in parts that repeat the first field's column; on a narrow screen
    the table scrolls in its own box and the page keeps the window's width."""

    def __init__(self, checks, browser, work):
        self.checks = checks
        self.browser = browser
        self.work = work

    def run(self, have_pdf):
        path = os.path.join(self.work, "kunden.crd")
        with open(path, "wb") as f:
            f.write(customer_file())
        self.page_path = page_path = os.path.join(self.work, "kunden.html")
        export(path, page_path)
        rows = [card[-1] for card in CUSTOMERS]
        cells = CUSTOMER_HEADS + [v for row in rows for v in row]

        # The cells hold what the cards show.
        page = Page(self.browser.dom(page_path)[0])
        numbers = [kind != "string" for _, kind, _ in CUSTOMER_FIELDS]
        self.checks.equal("customer table", [[v for _, v in r] for r in [page.header] + page.rows],
                          [CUSTOMER_HEADS] + rows)
        self.checks.equal("customer number classes", [[c for c, _ in r] for r in page.rows],
                          [["n" if n else "" for n in numbers]] * len(rows))

        for width in (1280, 420):
            self.check_screen(page_path, width)
        if have_pdf:
            self.check_print(page_path, "kunden", cells, smaller=True, heads=CUSTOMER_HEADS,
                             cards=len(CUSTOMERS))

    def check_screen(self, page_path, width):
        with open(page_path, encoding="utf-8") as f:
            document = f.read()
        # The page forbids scripts; the copy that measures it lets its own
        # one run.
        document = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>\n', "", document)
        measured = os.path.join(self.work, "measured-%d.html" % width)
        with open(measured, "w", encoding="utf-8") as f:
            f.write(document.replace("</body>", LAYOUT_SCRIPT + "</body>", 1))
        dom, log = self.browser.run("--window-size=%d,900" % width, "--dump-dom",
                                    "file://" + measured)
        m = re.search(r'<pre id="layout">(.*?)</pre>', dom)
        if not m:
            self.checks.true("at %d px: the page was not measured: %s" % (width, log[-300:]),
                             False)
            return
        layout = json.loads(html.unescape(m.group(1)))
        what = "at %d px: " % width
        self.checks.equal(what + "window width", layout["window"], width)
        self.checks.equal(what + "words broken", layout["broken"], [])
        self.checks.equal(what + "document width", layout["document"], layout["viewport"])
        # Wider than a phone, the table scrolls in its box; on the wide
        # screen it stands whole.
        self.checks.equal(what + "the table's box scrolls", layout["box_scrolls"], width < 800)

    def check_parts(self, page_path, heads, rows, first, cards):
        """A table too wide for the paper even in 7 pt: on the screen one
        table, on paper parts of it, each on pages of its own that repeat
        the first field's column."""
        page = Page(self.browser.dom(page_path)[0])
        self.checks.equal("the whole table's head on the screen", [v for _, v in page.header],
                          heads)
        cells = heads + [v for row in rows for v in row]
        self.check_print(page_path, "parts", cells, first=first, cards=cards)

    def check_print(self, page_path, label, cells, smaller=False, first=None, cards=0, heads=()):
        """Every word of every cell whole on the table's pages, each at 7 pt
        or more, followed by a page for each of the `cards`; `first`: a word
        of the first column that each page of the table repeats; `heads`:
        the heads that each page of the table repeats."""
        wanted = cell_words(cells)
        for paper, width, log, pdf in print_both(self.browser, self.work, page_path, label):
            what = "%s on %s: " % (label, paper)
            self.checks.equal(what + "browser log", page_log_faults(log), [])
            if not os.path.exists(pdf):
                self.checks.true(what + "no PDF printed", False)
                continue
            words = pdf_words(pdf)
            card_pages = [w[0] for w in words if w[5] == "Card"]
            table_pages = set(range(1, min(card_pages, default=pdf_pages(pdf)[0] + 1)))
            # Below the heading: from the first head on.
            top = min((w[2] for w in words if w[0] == 1 and w[5] == cells[0].split()[0]),
                      default=0)
            table = [w for w in words if w[0] in table_pages and w[5] in wanted
                     and (w[0] > 1 or w[2] >= top)]
            found = collections.Counter(w[5] for w in table)
            self.checks.equal(what + "cell words not whole on one line",
                              sorted((wanted - found).elements()), [])
            self.checks.equal(what + "words past the paper's edge",
                              [w for w in table if w[3] > width], [])
            # A word's box is a little higher than its type's size: 1.1 to
            # 1.2 times in the common fonts.
            sizes = [(w[4] - w[2]) / 1.1 for w in table] or [0]
            self.checks.true(what + "type below 7 pt: %.1f" % min(sizes), min(sizes) >= 7.0)
            if smaller:
                self.checks.true(what + "type not smaller than 9 pt: %.1f" % max(sizes),
                                 max(sizes) < 9.0)
            self.checks.equal(what + "pages after the table", pdf_pages(pdf)[0] - len(table_pages),
                              cards)
            for page in sorted(table_pages):
                on_page = {w[5] for w in table if w[0] == page}
                self.checks.equal(what + "heads missing on page %d" % page,
                                  [h for h in heads if h not in on_page], [])
            if first:
                self.checks.equal(what + "pages of the table without the first column",
                                  sorted(p for p in table_pages
                                         if not any(w[5] == first and w[0] == p for w in table)),
                                  [])


def main():
    if BROWSER is None:
        print("skipped: no chromium-headless-shell or chromium (scripts/setup.sh installs it)")
        return 77
    have_pdf = shutil.which("pdfinfo") and shutil.which("pdftotext")
    have_tidy = shutil.which("tidy")
    checks = Checks()
    proxy = Proxy()
    with tempfile.TemporaryDirectory() as work:
        browser = Browser(work, proxy)
        kinds = os.path.join(work, "kinds.crd")
        with open(kinds, "wb") as f:
            f.write(kinds_file())
        kinds_html = os.path.join(work, "kinds.html")
        export(kinds, kinds_html)

        dom, log = browser.dom(kinds_html)
        page = Page(dom)
        # As the card shows them: the padded code with its zeros, the price
        # with its 2 decimals.
        values = [[c[1], str(c[2]), str(c[3]).zfill(5), "%.2f" % float(c[5]), str(c[6])]
                  for c in KINDS_CARDS]
        check_page(checks, page, "kinds.crd — 3 cards", KINDS_NAMES, NUMBERS, values,
                   [kinds_screen(card) for card in KINDS_CARDS])
        checks.equal("elements that run or fetch",
                     sorted({t for t in page.tags if t in ("script", "img", "iframe", "link",
                                                          "object", "embed")}), [])
        checks.equal("browser log", page_log_faults(log), [])

        # A table of many wide columns, and a file without cards.
        wide_fields = [string_field(2, 1 + i % 20, b"Column number %d of many: " % i, 50)
                       for i in range(14)]
        wide_values = ["value %d " % i + "x" * (i * 2) + " end%d" % i for i in range(14)]
        # A field that reaches the screen's last column.
        wide_fields.append(string_field(1, 21, b"Right edge: ", 68))
        edge = "y" * 62 + "edge80"
        wide_records = [b"".join(string_value(v.encode(), 50) for v in wide_values)
                        + string_value(edge.encode(), 68)] * 2
        wide = os.path.join(work, "wide.crd")
        with open(wide, "wb") as f:
            f.write(card_file((1, 1, 80, 25), wide_fields, 14 * 51 + 69, wide_records))
        wide_html = os.path.join(work, "wide.html")
        export(wide, wide_html, "-f", "html")
        empty = os.path.join(work, "empty.crd")
        with open(empty, "wb") as f:
            f.write(card_file(KINDS_WINDOW, KINDS, KINDS_SIZE, []))
        empty_html = os.path.join(work, "empty.htm")
        export(empty, empty_html)
        page = Page(browser.dom(empty_html)[0])
        check_page(checks, page, "empty.crd — 0 cards", KINDS_NAMES, NUMBERS, [], [])

        if have_pdf:
            check_print(checks, browser, work, kinds_html, 3,
                        [(1, ["kinds.crd", "<script>alert(1)</script>"]),
                         (2, ["Card", "1", "<script>alert(1)</script>", "42", "00007", "3.14"]),
                         (3, ["Card", "2", "src=\"http://vellix.invalid/x.png\">", "12345"]),
                         (4, ["Card", "3", "Zoë", "&amp;", "╔═╗", "0.00"])], "kinds")
            # The table in 3 parts (TableLayout looks at them), then the cards.
            check_print(checks, browser, work, wide_html, 2,
                        [(4, ["end%d" % i for i in range(14)] + [edge]),
                         (5, ["end%d" % i for i in range(14)] + [edge])], "wide", table_pages=3)
            check_print(checks, browser, work, empty_html, 0, [(1, ["empty.crd"])], "empty")
        else:
            print("skipped: the printed pages (pdfinfo and pdftotext of poppler-utils missing)")

        layout = TableLayout(checks, browser, work)
        layout.run(have_pdf)
        if have_pdf:
            layout.check_parts(wide_html, ["Column number %d of many" % i for i in range(14)]
                               + ["Right edge"], [wide_values + [edge]] * 2, "end0", 2)

        if have_tidy:
            for path in (kinds_html, wide_html, empty_html, layout.page_path):
                result = subprocess.run(["tidy", "-errors", "-q", path], capture_output=True,
                                        text=True)
                checks.equal("tidy on " + os.path.basename(path),
                             (result.returncode, result.stderr), (0, ""))
        else:
            print("skipped: validation (tidy missing)")

    checks.equal("requests that left the page", proxy.requests, [])
    for failure in checks.failures:
        print("FAIL", failure)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())

// vellixtool as a user runs it: the program on card files built byte by
// byte, its whole output and exit status compared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "forms/field_kind.h"
#include "tests/support/card_bytes.h"

namespace vellix::testing {
namespace {

namespace fs = std::filesystem;

// What one run left behind. Both streams are held as strings, since the next Run in the same test
// writes over the files they were read from.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// The word as one argument for the shell that std::system starts. Between single quotes the shell
// leaves blanks, &, < and $ alone, so only the single quote itself needs work.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // A single quote closes the string, adds an escaped quote and opens a new string: a'b becomes
  // 'a'\''b'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The file's bytes, with line ends as they are. A file that cannot be opened reads as an empty
// string, just as an empty file does.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are there before the next command runs.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Gives each test a folder of its own, removed with everything in it afterwards. Run puts its
// captured output there too, so a test that lists or counts the folder's entries must expect the
// files stdout and stderr.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/vellixtool-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes a file in the test's folder, or replaces it, and returns its full path for use as an
  // argument.
  fs::path Put(const std::string& name, const std::string& bytes) {
    WriteFile(dir_ / name, bytes);
    return dir_ / name;
  }

  // Runs the program through the shell with each argument quoted, so a test can pass any file name
  // as it is. Output goes to two fixed files in dir_, which means that runs must follow one
  // another. Standard input is /dev/null, so a command that reads it finds its end at once and
  // cannot wait for a terminal.
  Result Run(const std::vector<std::string>& args) {
    std::string command = Quoted(VELLIXTOOL_PATH);
    for (const std::string& arg : args) command.append(" ").append(Quoted(arg));
    command.append(" >").append(Quoted(dir_ / "stdout"));
    command.append(" 2>").append(Quoted(dir_ / "stderr")).append(" </dev/null");
    const int raw = std::system(command.c_str());
    // The value from std::system is a wait status and not an exit code, so it is taken apart here.
    // A process ended by a signal has no exit code and gives -1, which no test expects.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir_ / "stdout"),
            ReadFile(dir_ / "stderr")};
  }

  fs::path dir_;
};

// Five fields, one of each kind, and two cards whose values need quoting,
// escaping and glyphs.
std::string AllKinds(int cards = 2) {
  // A record is 29 bytes: 13 for the string of length 12, 4 for each of the two integers, 6 for
  // the real and 2 for the slider. A field added or resized here changes the 29 in Window and in
  // Cards, the layout in kLayout and the expected outputs of many tests.
  CardBytes file;
  file.Signature().Window(1, 1, 40, 8, 29);
  // The first number given to Integer is the kind: 2 makes the plain integer and 3 the padded one,
  // as kLayout names them.
  file.String(2, 1, "Name: ", 12)
      .Integer(2, 2, 2, "Age:", 3, 0, 150)
      .Integer(3, 2, 3, "Code: ", 5, 0, 99999)
      .Real(2, 4, "Price: ", 10, 2)
      .Slider(2, 5, "Volume ", 0, 10, 2)
      .EndFields()
      .Cards(cards, 29);
  // Values exist for two cards at most. A larger count would be declared in the file with no
  // records behind it.
  if (cards >= 1) {
    file.StringValue("Lee, \"Jo\"", 13).I32(42).I32(7);
    file.Raw({0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48}).I16(4);  // 3.14
  }
  if (cards >= 2) {
    // Byte 0x89 is shown as ë and byte 0x09 as ○, so the value holds a glyph where plain text
    // would have a tab, and a backslash for the formats that escape it. The age of -5 lies outside
    // the field's 0 to 150, and the exports write it as stored.
    file.StringValue("Zo\x89\x09\\", 13).I32(-5).I32(12345);
    file.Raw({0x87, 0x00, 0x00, 0x00, 0x00, 0xA1}).I16(10);  // -80.5
  }
  return file.str();
}

// The layout of AllKinds as the json export writes it, on one line and with the members in this
// order. It is compared as text, so a change of spacing or order matters as much as a change of
// value.
const char kLayout[] =
    R"({"window":{"x1":1,"y1":1,"x2":40,"y2":8},"fields":[)"
    R"({"kind":"string","x":2,"y":1,"title":"Name: ","length":12},)"
    R"({"kind":"integer","x":2,"y":2,"title":"Age:","length":3,"min":0,"max":150},)"
    R"({"kind":"padded","x":2,"y":3,"title":"Code: ","length":5,"min":0,"max":99999},)"
    R"({"kind":"real","x":2,"y":4,"title":"Price: ","length":10,"decimals":2},)"
    R"({"kind":"slider","x":2,"y":5,"title":"Volume ","min":0,"max":10,"delta":2}]})";

// The expected names are the titles without their colon and blanks: "Name: " gives Name and
// "Volume " gives Volume.
TEST_F(Tool, ExportWritesEveryKindInEveryFormat) {
  const std::string file = Put("all.crd", AllKinds());
  // Only the number fields have a type line; Name, a string, has none.
  const std::string rec_header =
      "%rec: Card\n%type: Age int\n%type: Code int\n%type: Price real\n%type: Volume int\n";
  struct Case {
    const char* format;
    std::string expected;
  };
  // The same values differ by format. csv doubles quotes and ends its lines with CR LF, while tsv
  // leaves quotes alone and doubles the backslash. Only text shows a field as the screen does: 7
  // as 00007, and 3.14 set right in 10 columns. Its slider has a cell for each step, so 4 on a
  // scale from 0 to 10 by 2 fills the third of six. Each card takes the window's 8 rows, with an
  // empty line and a form feed between cards.
  const std::vector<Case> cases = {
      {"csv",
       "Name,Age,Code,Price,Volume\r\n"
       "\"Lee, \"\"Jo\"\"\",42,7,3.14,4\r\n"
       "Zoë○\\,-5,12345,-80.5,10\r\n"},
      {"tsv",
       "Name\tAge\tCode\tPrice\tVolume\n"
       "Lee, \"Jo\"\t42\t7\t3.14\t4\n"
       "Zoë○\\\\\t-5\t12345\t-80.5\t10\n"},
      {"jsonl",
       "{\"Name\":\"Lee, \\\"Jo\\\"\",\"Age\":42,\"Code\":7,\"Price\":3.14,\"Volume\":4}\n"
       "{\"Name\":\"Zoë○\\\\\",\"Age\":-5,\"Code\":12345,\"Price\":-80.5,\"Volume\":10}\n"},
      {"json",
       std::string("{\"layout\":") + kLayout + ",\"cards\":[\n" +
           "{\"Name\":\"Lee, \\\"Jo\\\"\",\"Age\":42,\"Code\":7,\"Price\":3.14,\"Volume\":4},\n"
           "{\"Name\":\"Zoë○\\\\\",\"Age\":-5,\"Code\":12345,\"Price\":-80.5,\"Volume\":10}\n"
           "]}\n"},
      {"rec", rec_header + "\nName: Lee, \"Jo\"\nAge: 42\nCode: 7\nPrice: 3.14\nVolume: 4\n"
                           "\nName: Zoë○\\\nAge: -5\nCode: 12345\nPrice: -80.5\nVolume: 10\n"},
      {"text",
       " Name: Lee, \"Jo\"\n Age: 42\n Code: 00007\n Price:       3.14\n"
       " Volume  0 ░░█░░░ 10\n\n\n\n"
       "\n\f"
       " Name: Zoë○\\\n Age: -5\n Code: 12345\n Price:     -80.50\n"
       " Volume  0 ░░░░░█ 10\n\n\n\n"},
  };
  for (const Case& c : cases) {
    const Result result = Run({"export", file, "--format", c.format});
    EXPECT_EQ(result.status, 0) << c.format << ": " << result.err;
    EXPECT_EQ(result.out, c.expected) << c.format;
    EXPECT_EQ(result.err, "") << c.format;
  }
  // csv is the default.
  EXPECT_EQ(Run({"export", file}).out, cases[0].expected);
}

// No cards is a success for export, with status 0, unlike a find that matches nothing. The formats
// with a header still write it, so that the columns are known, and json still writes its layout.
TEST_F(Tool, ExportOfNoCardsWritesOnlyWhatFramesThem) {
  const std::string file = Put("empty.crd", AllKinds(0));
  struct Case {
    const char* format;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"csv", "Name,Age,Code,Price,Volume\r\n"},
      {"tsv", "Name\tAge\tCode\tPrice\tVolume\n"},
      {"jsonl", ""},
      {"json", std::string("{\"layout\":") + kLayout + ",\"cards\":[]}\n"},
      {"rec",
       "%rec: Card\n%type: Age int\n%type: Code int\n%type: Price real\n%type: Volume int\n"},
      {"text", ""},
  };
  for (const Case& c : cases) {
    // The short option here and the long one in the test before cover both spellings.
    const Result result = Run({"export", file, "-f", c.format});
    EXPECT_EQ(result.status, 0) << c.format;
    EXPECT_EQ(result.out, c.expected) << c.format;
  }
}

// Text as the browser draws it where the layout is odd: a field outside the
// window continues where the one before it ended, and a window the screen
// refuses leaves the whole screen.
TEST_F(Tool, TextDrawsOddLayoutsAsTheBrowserDoes) {
  // "A:" takes columns 1 and 2 and its value, of length 4, columns 3 to 6, so "B" at 0, 0 is drawn
  // from column 7. The two blanks that fill up "z" to its length are not written at the end of the
  // line. The window's second row is the empty line after it.
  CardBytes outside;
  outside.Signature().Window(1, 1, 20, 2, 9).String(1, 1, "A:", 4).String(0, 0, "B", 3);
  outside.EndFields().Cards(1, 9).StringValue("xy", 5).StringValue("z", 4);
  EXPECT_EQ(Run({"export", Put("outside.crd", outside.str()), "-f", "text"}).out, "A:xy  Bz\n\n");

  // The right and bottom corner, 3, 3, lies before the left and top one, 5, 5, which makes the
  // window refused. The field then counts from the corner of the whole screen, and all 25 rows are
  // written: the first with the text and 24 empty ones.
  CardBytes refused;
  refused.Signature().Window(5, 5, 3, 3, 3).String(2, 1, "N", 2).EndFields().Cards(1, 3);
  refused.StringValue("ok", 3);
  EXPECT_EQ(Run({"export", Put("refused.crd", refused.str()), "-f", "text"}).out,
            " Nok\n" + std::string(24, '\n'));
}

// The html view of a small file of every kind, whole: the page in
// tests/tool/all_kinds.html was read through by hand and opens in a browser
// (html_browser_test.py looks at pages like it there).
TEST_F(Tool, HtmlShowsTheTableThenEveryCardAsTheBrowserDrawsIt) {
  // The blanks, quotes, ampersand and angle brackets of this name go through the shell in Run and
  // through the writer of the page. The fixture belongs to this very name, so the two change
  // together.
  const fs::path file = Put("<all> & 'kinds'.crd", AllKinds());
  const std::string page = ReadFile(fs::path(VELLIX_TOOL_FIXTURES) / "all_kinds.html");
  const Result result = Run({"export", file, "-f", "html"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, page);

  // The output's name chooses html, in any case, unless a format is given.
  EXPECT_EQ(Run({"export", file, "-o", dir_ / "Cards.HTM"}).status, 0);
  // HTM in capitals counts as html, and the page is the same as on standard output.
  EXPECT_EQ(ReadFile(dir_ / "Cards.HTM"), page);
  // A format that is given wins over the name: this file ends in .html and holds csv.
  EXPECT_EQ(Run({"export", file, "-o", dir_ / "cards.html", "-f", "csv"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "cards.html"), Run({"export", file}).out);

  // find heads its page with the cards it found, and draws only those: the
  // page of a file that holds only the first card.
  fs::create_directory(dir_ / "one");
  // The second file has the same name in another folder, so that the two pages can differ only by
  // their cards and not by the name they were made from.
  const fs::path one = dir_ / "one" / file.filename();
  WriteFile(one, AllKinds(1));
  EXPECT_EQ(Run({"find", file, "LEE", "-f", "html"}).out, Run({"export", one, "-f", "html"}).out);
}

// The part of an html page from `from` up to and including `to`.
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
  // The search for the end begins where the start was found, so an earlier occurrence of it
  // elsewhere in the page does not count. With no start found, the second search begins past the
  // end of the page and fails too.
  const std::size_t start = page.find(from);
  const std::size_t end = page.find(to, start);
  // Two pages that both lack the part would compare equal through this text. A comparison of two
  // pages therefore needs one of them checked against literal text first, as the test below does.
  if (start == std::string::npos || end == std::string::npos) return "(not in the page)";
  return page.substr(start, end + to.size() - start);
}

// Odd layouts drawn in html as in text: a field outside the window goes on
// where the one before it ended; a window the screen refuses leaves the
// whole screen, blanked as the window's background.
TEST_F(Tool, HtmlDrawsOddLayoutsAsTheBrowserDoes) {
  CardBytes outside;
  // The layout and card of the text test above, so that the two outputs can be held side by side.
  outside.Signature().Window(1, 1, 20, 2, 9).String(1, 1, "A:", 4).String(0, 0, "B", 3);
  outside.EndFields().Cards(1, 9).StringValue("xy", 5).StringValue("z", 4);
  const std::string page = Run({"export", Put("outside.crd", outside.str()), "-f", "html"}).out;
  // A column is 1ch and a row 1.2em, so the window of 20 columns and 2 rows is 20ch by 2.4em, and
  // its corner at column 1, row 1 is the offset 0, 0.
  EXPECT_EQ(Between(page, "pre.screen { background-image", "}\n"),
            "pre.screen { background-image: linear-gradient(#aaaaaa, #aaaaaa); "
            "background-repeat: no-repeat;\n  background-position: 0ch 0.0em; "
            "background-size: 20ch 2.4em; }\n");
  // Here a value keeps the blanks that fill it to its length, even at the end of the line, since
  // its span has a class of its own to show them in. The 24 line ends make the whole screen of 25
  // rows, where the text export writes only the window's two.
  EXPECT_EQ(Between(page, "<pre", "</pre>"),
            "<pre class=\"screen\">\n<span class=\"f0 b3\">A:</span>"
            "<span class=\"f14 b5\">xy  </span><span class=\"f0 b3\">B</span>"
            "<span class=\"f14 b5\">z  </span>" +
                std::string(24, '\n') + "</pre>");

  // The console takes the corners as bytes: 257 is column 1.
  CardBytes wrapped;
  // Only the left corner differs from the file above, so both the background and the drawn screen
  // must come out the same.
  wrapped.Signature().Window(257, 1, 20, 2, 9).String(1, 1, "A:", 4).String(0, 0, "B", 3);
  wrapped.EndFields().Cards(1, 9).StringValue("xy", 5).StringValue("z", 4);
  const std::string same = Run({"export", Put("wrapped.crd", wrapped.str()), "-f", "html"}).out;
  EXPECT_EQ(Between(same, "pre.screen { background-image", "}\n"),
            Between(page, "pre.screen { background-image", "}\n"));
  EXPECT_EQ(Between(same, "<pre", "</pre>"), Between(page, "<pre", "</pre>"));

  CardBytes refused;
  refused.Signature().Window(5, 5, 3, 3, 3).String(2, 1, "N", 2).EndFields().Cards(1, 3);
  refused.StringValue("ok", 3);
  const std::string whole = Run({"export", Put("refused.crd", refused.str()), "-f", "html"}).out;
  // The whole screen is 80 columns by 25 rows, and 25 times 1.2em is 30.0em.
  EXPECT_EQ(Between(whole, "  background-position", "}\n"),
            "  background-position: 0ch 0.0em; background-size: 80ch 30.0em; }\n");
  EXPECT_EQ(Between(whole, "<pre", "</pre>"),
            "<pre class=\"screen\">\n <span class=\"f0 b3\">N</span>"
            "<span class=\"f14 b5\">ok</span>" +
                std::string(24, '\n') + "</pre>");
}

// The names are neither sorted nor in reverse, so an export that put them in order or read them
// from the end would show.
TEST_F(Tool, CardsComeInTheFilesOrder) {
  CardBytes bytes;
  bytes.Signature().Window(1, 1, 40, 5, 4).String(1, 1, "N", 3).EndFields().Cards(3, 4);
  bytes.StringValue("C", 4).StringValue("A", 4).StringValue("B", 4);
  const Result result = Run({"export", Put("order.crd", bytes.str())});
  EXPECT_EQ(result.out, "N\r\nC\r\nA\r\nB\r\n");
}

// Every kind of the kind table, made by `new` from its layout, filled by
// `import` and read out by `export`, gives back what went in: the layout,
// the values, and in every format that import reads, the very same file.
TEST_F(Tool, EveryKindRoundTripsThroughLayoutExportAndImport) {
  // The members are pasted into the layout as JSON text, and the values must be as many as there
  // are rows below, which is two.
  struct Example {
    std::string_view kind;
    const char* members;              // after "kind", "x", "y", "title"
    std::vector<std::string> values;  // as export writes them; one a card
  };
  // The values lie where a round trip is likely to lose something: a comma and quotes together, an
  // empty string, numbers at or next to the ends of their range, a padded number without its
  // zeros, and a real with fewer decimals than its field shows.
  const std::vector<Example> examples = {
      {"string", R"("length":12)", {"Zoë, \"Jo\"", ""}},
      {"integer",
       R"("length":11,"min":-2147483648,"max":2147483647)",
       {"-2147483647", "2147483647"}},
      {"padded", R"("length":5,"min":0,"max":99999)", {"7", "99999"}},
      {"real", R"("length":12,"decimals":2)", {"-80.5", "0.1"}},
      {"slider", R"("min":-10,"max":10,"delta":1)", {"-10", "10"}},
  };
  std::string fields;
  std::string header;
  std::vector<std::string> rows(2);
  int row = 0;
  // The loop goes over the program's own table and not over the examples, so a kind added there
  // without an example fails the test and does not go untested.
  for (const FieldKindInfo& info : FieldKinds()) {
    const auto example = std::find_if(examples.begin(), examples.end(),
                                      [&](const Example& e) { return e.kind == info.name; });
    if (example == examples.end()) {
      ADD_FAILURE() << "no example of the kind " << info.name;
      // Goes on with the other kinds, which are still tested. The row is not counted up, so the
      // names and rows of the fields stay without a gap.
      continue;
    }
    std::string name(1, 'F');
    // The count serves three ends: the field's name (F1, F2 and so on), its row in the window, and
    // the test for the first column, which has no comma before it. The window below has 20 rows,
    // which bounds how many kinds fit.
    name += std::to_string(++row);
    if (!fields.empty()) fields += ",";
    fields += R"({"kind":")" + std::string(info.name) + R"(","x":2,"y":)" + std::to_string(row) +
              R"(,"title":")" + name + R"(: ",)" + example->members + "}";
    header += (header.empty() ? "" : ",") + name;
    for (std::size_t card = 0; card < rows.size(); ++card) {
      const std::string& value = example->values[card];
      // The export is later compared with this text byte for byte, so a cell is quoted only where
      // export does it. The value Zoë, "Jo" becomes "Zoë, ""Jo""".
      const bool quoted = value.find_first_of(",\"") != std::string::npos;
      std::string cell = value;
      if (quoted) {
        cell.clear();
        for (char c : value) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
        cell = "\"" + cell + "\"";
      }
      rows[card] += (row == 1 ? "" : ",") + cell;
    }
  }
  const std::string layout =
      R"({"window":{"x1":1,"y1":1,"x2":60,"y2":20},"fields":[)" + fields + "]}";
  const std::string csv = header + "\r\n" + rows[0] + "\r\n" + rows[1] + "\r\n";

  const fs::path layout_file = Put("layout.json", layout);
  const fs::path file = dir_ / "all.crd";
  ASSERT_EQ(Run({"new", file, "--layout", layout_file}).status, 0);
  const Result shown = Run({"layout", file});
  // Compared as parsed JSON, because the command prints the layout with indentation and the text
  // built here has none.
  EXPECT_EQ(nlohmann::json::parse(shown.out), nlohmann::json::parse(layout));
  const Result imported = Run({"import", file, Put("cards.csv", csv)});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(Run({"export", file}).out, csv);

  // The file that every format must lead back to, with its header and layout as well as its cards.
  const std::string bytes = ReadFile(file);
  for (const char* format : {"csv", "tsv", "json", "jsonl"}) {
    // The empty file only gives the export a path to write to; its contents are replaced.
    const fs::path exported = Put(std::string("cards.") + format, "");
    ASSERT_EQ(Run({"export", file, "-f", format, "-o", exported}).status, 0) << format;
    const fs::path again = dir_ / (std::string("again-") + format + ".crd");
    // Each format starts from a new card file without cards, so the comparison finds any card that
    // is lost, doubled or changed.
    ASSERT_EQ(Run({"new", again, "--layout", layout_file}).status, 0) << format;
    const Result back = Run({"import", again, exported});
    EXPECT_EQ(back.status, 0) << format << ": " << back.err;
    EXPECT_EQ(ReadFile(again), bytes) << format;
  }
}

TEST_F(Tool, LayoutInfoAndCheckDescribeTheFile) {
  const std::string file = Put("all.crd", AllKinds());
  Result layout = Run({"layout", file});
  EXPECT_EQ(layout.status, 0);
  EXPECT_EQ(
      layout.out,
      "{\n"
      "  \"window\": {\n    \"x1\": 1,\n    \"y1\": 1,\n    \"x2\": 40,\n    \"y2\": 8\n  },\n"
      "  \"fields\": [\n"
      "    {\n      \"kind\": \"string\",\n      \"x\": 2,\n      \"y\": 1,\n"
      "      \"title\": \"Name: \",\n      \"length\": 12\n    },\n"
      "    {\n      \"kind\": \"integer\",\n      \"x\": 2,\n      \"y\": 2,\n"
      "      \"title\": \"Age:\",\n      \"length\": 3,\n      \"min\": 0,\n"
      "      \"max\": 150\n    },\n"
      "    {\n      \"kind\": \"padded\",\n      \"x\": 2,\n      \"y\": 3,\n"
      "      \"title\": \"Code: \",\n      \"length\": 5,\n      \"min\": 0,\n"
      "      \"max\": 99999\n    },\n"
      "    {\n      \"kind\": \"real\",\n      \"x\": 2,\n      \"y\": 4,\n"
      "      \"title\": \"Price: \",\n      \"length\": 10,\n      \"decimals\": 2\n    },\n"
      "    {\n      \"kind\": \"slider\",\n      \"x\": 2,\n      \"y\": 5,\n"
      "      \"title\": \"Volume \",\n      \"min\": 0,\n      \"max\": 10,\n"
      "      \"delta\": 2\n    }\n"
      "  ]\n}\n");
  // The columns line up under each other, and each kind lists only the settings it has: a slider
  // has a delta and no length, a real has decimals and no range.
  const Result info = Run({"info", file});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out, "File: " + file +
                          "\n"
                          "Window: columns 1 to 40, rows 1 to 8\n"
                          "Fields: 5\n"
                          "  Name    string  at column 2, row 1, length 12\n"
                          "  Age     integer at column 2, row 2, length 3, min 0, max 150\n"
                          "  Code    padded  at column 2, row 3, length 5, min 0, max 99999\n"
                          "  Price   real    at column 2, row 4, length 10, decimals 2\n"
                          "  Volume  slider  at column 2, row 5, min 0, max 10, delta 2\n"
                          "Record size: 29 bytes\n"
                          "Cards: 2\n");
  const Result check = Run({"check", file});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, file + ": 2 cards, 5 fields\n");
}

// A copy that a save in place left when it did not finish carries the card
// file's device and inode in its name: check names it on its line, on a
// whole file and on one that the unfinished save damaged alike; a copy of
// another file is not this one's.
TEST_F(Tool, CheckNamesACopyThatAnUnfinishedSaveLeft) {
  const std::string file = Put("all.crd", AllKinds());
  struct stat info {};
  // The numbers are read after the file is made, since only then does it have an inode.
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  const std::string mark = ".vellix-old-" + std::to_string(info.st_dev) + "-";
  // The same name but for the inode, which is one higher: the card file's name alone must not be
  // enough to claim a copy.
  Put(".all.crd" + mark + std::to_string(info.st_ino + 1) + "-aaaaaa", AllKinds());
  EXPECT_EQ(Run({"check", file}).out, file + ": 2 cards, 5 fields\n");
  const std::string copy =
      Put(".all.crd" + mark + std::to_string(info.st_ino) + "-bbbbbb", AllKinds()).string();
  const std::string note =
      "; an earlier save did not finish; the cards as they were before it are in " + copy;
  const Result whole = Run({"check", file});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, file + ": 2 cards, 5 fields" + note + "\n");
  // Cuts the file in place, so its inode stays and the copy still belongs to it. Three bytes are
  // fewer than the four of the signature, which makes the file a format error. The note then goes
  // to standard error with the message.
  ASSERT_EQ(::truncate(file.c_str(), 3), 0);
  const Result damaged = Run({"check", file});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "vellixtool: File format error: " + file + note + "\n");
}

// The reading commands need only to read the file: a card file marked
// read-only (which the browser refuses, also for root) reads as any other,
// while check still answers for the browser.
TEST_F(Tool, ReadingCommandsReadAFileMarkedReadOnly) {
  // Two files with the same contents under two names. The commands in the list do not print the
  // file's name, so their output can be compared; info prints it, and for it only the status is
  // looked at.
  const std::string writable = Put("all.crd", AllKinds());
  const std::string marked = Put("marked.crd", AllKinds());
  ASSERT_EQ(::chmod(marked.c_str(), 0444), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"export"}, {"export", "--format", "json"}, {"layout"}, {"find", "lee"}};
  for (const auto& command : commands) {
    std::vector<std::string> on_writable = command, on_marked = command;
    // The file goes right after the command's name and before its other arguments: find, the file,
    // lee.
    on_writable.insert(on_writable.begin() + 1, writable);
    on_marked.insert(on_marked.begin() + 1, marked);
    const Result expected = Run(on_writable);
    const Result got = Run(on_marked);
    EXPECT_EQ(got.status, 0) << command[0] << ": " << got.err;
    EXPECT_EQ(got.out, expected.out) << command[0];
  }
  EXPECT_EQ(Run({"info", marked}).status, 0);
  const Result check = Run({"check", marked});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err,
            "vellixtool: Cannot open file: " + marked + ": the browser needs to write it\n");
  EXPECT_EQ(ReadFile(marked), AllKinds());
}

// The status tells whether a card was found, 0 or 1, as grep does it. The csv header is written in
// both cases.
TEST_F(Tool, FindMatchesShownTextIgnoringCase) {
  const std::string file = Put("all.crd", AllKinds());
  const std::string header = "Name,Age,Code,Price,Volume\r\n";
  const std::string lee = "\"Lee, \"\"Jo\"\"\",42,7,3.14,4\r\n";
  const std::string zoe = "Zoë○\\,-5,12345,-80.5,10\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // "10" finds only the second card, though the slider of each is drawn with 10 at its end: the
  // value is searched and not the scale. "4" needs its field to find one card, because the second
  // holds a 4 in 12345. An empty text matches every card.
  const std::vector<Case> cases = {
      {{"LEE"}, 0, header + lee},
      {{"zOë○"}, 0, header + zoe},
      {{"ZOË"}, 1, header},           // the code page has ë but no Ë
      {{"00007"}, 0, header + lee},   // the padded field as the browser shows it
      {{"-80.50"}, 0, header + zoe},  // the real with its decimals
      {{"3.140"}, 1, header},         // not the shown text
      {{"10"}, 0, header + zoe},      // the slider's value
      {{"4", "--field", "Volume"}, 0, header + lee},
      {{"Lee", "--field", "Age"}, 1, header},
      {{""}, 0, header + lee + zoe},
      {{"☃"}, 1, header},  // no field can hold a character the code page lacks
      {{"jo", "--format", "jsonl"},
       0,
       "{\"Name\":\"Lee, \\\"Jo\\\"\",\"Age\":42,\"Code\":7,\"Price\":3.14,\"Volume\":4}\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = Run(args);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
  }
}

TEST_F(Tool, ExportToAFileReplacesItWhole) {
  const std::string file = Put("all.crd", AllKinds());
  const fs::path out = Put("out.csv", "old contents\n");
  const Result result = Run({"export", file, "--output", out.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadFile(out), Run({"export", file}).out);
  // A new file gets the permissions a created file gets, not the private
  // ones of the file written beside it.
  const fs::path fresh = dir_ / "fresh.csv";
  EXPECT_EQ(Run({"export", file, "-o", fresh.string()}).status, 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected permissions are 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  // Taken away so that the list below holds only what the test put there, and a temporary file
  // left by either export would stand out.
  fs::remove(fresh);
  // Nothing else is left in the directory.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"all.crd", "out.csv", "stderr", "stdout"}));
}

// /dev/stdout on a pipe is a link whose text ("pipe:[N]") names no file:
// it is written through itself, in place.
TEST_F(Tool, ExportToAPipeNamedThroughALink) {
  const std::string file = Put("all.crd", AllKinds());
  const std::string expected = Run({"export", file}).out;
  // Three names for the program's own standard output. Run cannot be used here, as it sends the
  // output to a file; the pipe to cat makes it a pipe.
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    const fs::path out = dir_ / "piped";
    const std::string command = Quoted(VELLIXTOOL_PATH) + " export " + Quoted(file) + " --output " +
                                name + " 2>" + Quoted(dir_ / "stderr") + " </dev/null | cat >" +
                                Quoted(out);
    // The shell reports the status of the last command, which is cat. A failure of the program
    // shows in the two comparisons after this one.
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    EXPECT_EQ(ReadFile(dir_ / "stderr"), "") << name;
    EXPECT_EQ(ReadFile(out), expected) << name;
  }
}

TEST_F(Tool, FailuresHaveTheirMessageAndStatus) {
  const std::string good = Put("all.crd", AllKinds());
  // Three bytes cannot hold the signature, so this is no card file. The next file has the whole
  // signature and ends there, so it passes that test and fails at the read after it: the two have
  // different messages.
  const std::string three = Put("three.crd", "\x66\x38\x29");
  const std::string signature = Put("signature.crd", "\x66\x38\x29\x10");
  // A field smaller than its kind's value: the browser refuses the file.
  CardBytes small;
  small.Signature().Window(1, 1, 40, 5, 2);
  // An integer takes 4 bytes of a record, as in AllKinds; this field and its record have 2. The
  // file declares no cards, so the refusal comes from the layout alone.
  small.I16(2).I16(1).I16(1).I16(2).Text("N").I16(3).I32(0).I32(9).EndFields().Cards(0, 2);
  const std::string damaged = Put("small.crd", small.str());
  const std::string missing = (dir_ / "missing.crd").string();
  const std::string directory = dir_.string();
  const std::string no_dir = (dir_ / "none" / "out.csv").string();
  const std::string usage = "Usage: vellixtool export [OPTIONS] FILE";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // the first line of standard error
  };
  // Status 2 is for a command line that cannot be understood and 1 for a command that could not do
  // its work. On Linux a write to /dev/full fails as on a full disk, so none has to be filled.
  const std::vector<Case> cases = {
      {"missing file", {"export", missing}, 1, "vellixtool: Cannot open file: " + missing},
      {"directory", {"check", directory}, 1, "vellixtool: Cannot open file: " + directory},
      {"directory to read", {"export", directory}, 1, "vellixtool: Cannot open file: " + directory},
      {"short file", {"info", three}, 1, "vellixtool: File format error: " + three},
      {"only a signature", {"layout", signature}, 1, "vellixtool: Disk read error: " + signature},
      {"field too small", {"check", damaged}, 1, "vellixtool: File format error: " + damaged},
      {"unknown format",
       {"export", good, "--format", "xml"},
       2,
       "vellixtool: --format: xml not in {csv,tsv,json,jsonl,rec,text,vcard,html,vdir}"},
      {"unknown field",
       {"find", good, "x", "--field", "Nope"},
       1,
       "vellixtool: " + good +
           ": no field is named \"Nope\"; the fields are Name, Age, Code, Price, Volume"},
      {"output cannot be made",
       {"export", good, "-o", no_dir},
       1,
       "vellixtool: Cannot create file: " + no_dir},
      {"disk full",
       {"export", good, "-o", "/dev/full"},
       1,
       "vellixtool: Disk write error: /dev/full"},
      {"output over the card file",
       {"export", good, "-o", good},
       1,
       "vellixtool: will not write over the card file being read: " + good},
      {"no command", {}, 2, "vellixtool: A subcommand is required"},
      {"unknown command", {"frob"}, 2, "vellixtool: unknown command frob"},
      {"missing argument", {"export"}, 2, "vellixtool: FILE is required"},
  };
  for (const Case& c : cases) {
    const Result result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    // A usage error prints more after its message, so only the first line is compared. Without a
    // line end the whole text is taken.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    // The case without a command has no first argument to look at, so the list is tested for being
    // empty before that.
    if (c.status == 2 && !c.args.empty() && c.args[0] == "export") {
      EXPECT_NE(result.err.find(usage), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(ReadFile(good), AllKinds()) << "the card file is never written";
}

TEST_F(Tool, AFailedExportLeavesTheOutputAsItWas) {
  const fs::path out = Put("out.csv", "old contents\n");
  // A signature and nothing after it: the file opens, and the export fails while it reads the
  // layout.
  const std::string bad = Put("bad.crd", "\x66\x38\x29\x10");
  EXPECT_EQ(Run({"export", bad, "-o", out.string()}).status, 1);
  EXPECT_EQ(ReadFile(out), "old contents\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 4u);  // bad.crd, out.csv, stdout, stderr: no new file beside it
}

// A write that fails part way (here a file size limit, as a full disk
// would): the message, and the old file at OUT with nothing beside it.
TEST_F(Tool, AWriteThatFailsPartWayLeavesTheOutputAsItWas) {
  CardBytes bytes;
  // The csv of these cards is over 10,000 bytes, while the limit below is 4 blocks, 4096 bytes at
  // most with blocks of 512 or 1024 bytes. The write must therefore fail after it has begun.
  bytes.Signature().Window(1, 1, 40, 5, 21).String(1, 1, "Name", 20).EndFields().Cards(500, 21);
  for (int i = 0; i < 500; ++i) bytes.StringValue("a name of length 18", 21);
  const std::string file = Put("many.crd", bytes.str());
  const fs::path out = Put("out.csv", "old contents\n");
  // Going over the limit sends a signal that would end the process. The shell ignores it, and an
  // ignored signal stays ignored across exec, so the program sees a failed write that it can
  // report. The command is built by hand since Run has no place for the trap and the limit.
  const std::string command = "trap '' XFSZ; ulimit -f 4; exec " + Quoted(VELLIXTOOL_PATH) +
                              " export " + Quoted(file) + " -o " + Quoted(out) + " 2>" +
                              Quoted(dir_ / "stderr");
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(ReadFile(dir_ / "stderr"), "vellixtool: Disk write error: " + out.string() + "\n");
  EXPECT_EQ(ReadFile(out), "old contents\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u);  // many.crd, out.csv, stderr
}

// Help is read in a terminal of 80 columns.
void ExpectLinesFit(const std::string& text, const std::string& what) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack its line end; it is measured up to the end of the text.
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, 80u) << what << ": " << text.substr(start, end - start);
    start = end + 1;
  }
}

TEST_F(Tool, HelpAndVersion) {
  const Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vellixtool 1.0.0\n");
  const Result help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command :
       {"check", "info", "layout", "export", "find", "new", "import", "sort"}) {
    // The line start, the two blanks before and the one after make this match an entry in the list
    // of commands, and not a word such as new or find in a description.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    const Result command_help = Run({command, "--help"});
    EXPECT_EQ(command_help.status, 0) << command;
    EXPECT_NE(command_help.out.find(std::string("Usage: vellixtool ") + command), std::string::npos)
        << command;
    ExpectLinesFit(command_help.out, command);
  }
  ExpectLinesFit(help.out, "vellixtool");
}

}  // namespace
}  // namespace vellix::testing

#include "formats/html_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codepage/cp437.h"
#include "console/console.h"
#include "console/video_adapter.h"
#include "formats/card_drawing.h"
#include "formats/words.h"
#include "forms/colour_scheme.h"
#include "forms/field_kind.h"

namespace vellix::formats {
namespace {

// The PC's 16 text colours as the colour adapter shows them; brown is the
// adapter's darkened yellow, not dark yellow.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// The screen behind the form: blinking is not drawn (bit 7), and the cells
// in this attribute need no markup of their own.
constexpr uint8_t kPlain = ColourScheme[0];
// The blank background of a form's window.
constexpr uint8_t kWindow = ColourScheme[1];

// A span of cells is an inline block, so that its background fills the
// whole line as a screen's cells do and no stripe of the screen behind
// shows between rows. On a narrow screen (a phone) the table and each card
// scroll in boxes of their own rather than widen the page. A cell breaks
// only at its blanks: a cell without one does not wrap, and in a cell with
// blanks each word is a span that does not. 12 mm margins leave 186 mm
// across A4, the narrower of A4 and Letter: a card's 80 cells at 9 pt take
// about 153 mm in any common monospace font.
constexpr std::string_view kHead =
    R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="vellixtool">
<title>)";

constexpr std::string_view kStyle = R"(</title>
<style>
body { font-family: sans-serif; color: #000; background: #fff; margin: 1em; }
h1 { font-size: 1.4em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #888; padding: 0.1em 0.4em; text-align: left; vertical-align: top;
  white-space: nowrap; }
th.s, td.s { white-space: normal; }
.s span { white-space: nowrap; }
th { background: #ddd; }
th.n, td.n { text-align: right; }
.card h2 { font-size: 1em; margin: 1.5em 0 0.3em; }
pre.screen { display: block; width: 80ch; margin: 0; font-family: monospace, monospace;
  font-size: 16px; line-height: 1.2; white-space: pre; color: #aaaaaa; background: #0000aa;
  print-color-adjust: exact; -webkit-print-color-adjust: exact; }
pre.screen span { display: inline-block; }
@media screen { .table, .card { overflow-x: auto; } .part { display: none; } }
)";

// On paper the table is set in a monospace font, whose every character is
// as wide as the next, so that the writer can tell what fits across the
// page: the type size that it chooses follows.
constexpr std::string_view kPrint = R"(@page { margin: 12mm; }
@media print {
  body { margin: 0; }
  h1 { font-size: 14pt; margin-top: 0; }
  .table table { font-family: monospace, monospace; width: 100%; }
  .split { display: none; }
  .next { break-before: page; }
  .tight th, .tight td, .tight span { white-space: normal; overflow-wrap: anywhere; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
  .card { break-before: page; break-inside: avoid; }
  .card h2 { margin-top: 0; }
  pre.screen { font-size: 9pt; }
)";

constexpr std::string_view kBody = R"(}
</style>
</head>
<body>
)";

// What the table may take across the paper, in points: A4's 186 mm, with
// room for a font a little wider than most (their characters are 0.6 em).
constexpr double kPaperPoints = 186.0 / 25.4 * 72.0 * 0.98;
constexpr double kCharacterEm = 0.61;
constexpr double kPaddingEm = 0.8;      // 0.4 em on either side
constexpr double kBorderPoints = 0.75;  // 1 px
constexpr double kLargestPoints = 9.0;
constexpr double kSmallestPoints = 7.0;

// The characters of the longest run of `utf8` without a blank: what a cell
// that breaks only at blanks needs across.
std::size_t LongestWord(std::string_view utf8) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : utf8) {
    if (c == ' ') {
      run = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      longest = std::max(longest, ++run);
    }
  }
  return longest;
}

// Up to two: whether a text is one word or more.
int Words(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t blank = text.find(' ', first);
  return blank != std::string_view::npos &&
                 text.find_first_not_of(' ', blank) != std::string_view::npos
             ? 2
             : 1;
}

bool IsNoncharacter(char32_t cp) {
  return (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

// The opening tag of a span of cells in each attribute (blinking left out).
const std::array<std::string, 128>& SpanTags() {
  static const std::array<std::string, 128> tags = [] {
    std::array<std::string, 128> made;
    for (std::size_t attribute = 0; attribute < made.size(); ++attribute) {
      made[attribute] = "<span class=\"f" + std::to_string(attribute & 0x0F) + " b" +
                        std::to_string((attribute >> 4) & 0x07) + "\">";
    }
    return made;
  }();
  return tags;
}

// The most bytes a row of cells can take: every cell a span of its own, of
// the longest character text ("&quot;").
constexpr std::size_t kRowBytes = kScreenColumns * (sizeof "<span class=\"f15 b7\">" - 1 +
                                                    sizeof "&quot;" - 1 + sizeof "</span>" - 1) +
                                  1;

// The 256 cells' characters as HTML text, made once: a card's screen is
// 2000 cells.
const std::array<std::string, 256>& CellTexts() {
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> made;
    for (int code = 0; code < 256; ++code) {
      std::string glyph;
      cp437::AppendUtf8(glyph, code == 0 ? U' ' : cp437::ToUnicode(static_cast<uint8_t>(code)));
      AppendHtmlText(glyph, made[static_cast<std::size_t>(code)]);
    }
    return made;
  }();
  return texts;
}

class HtmlWriter : public CardWriter {
 public:
  HtmlWriter(Form& form, const std::vector<Column>& columns, ByteSink& out,
             const CardsHeading& heading)
      : form_(form),
        out_(out),
        heading_(heading),
        window_(CardDrawing::ShownWindow(form)),
        cells_(CellTexts()),
        spans_(SpanTags()) {
    // As in every export, a field that holds nothing is no column.
    for (const Column& column : columns) {
      if (!HoldsNothing(column)) {
        columns_.push_back(column);
        widest_.push_back(LongestWord(column.name));
      }
    }
  }

  // Passes: what the cells need across; the table; on paper, when it is
  // too wide even in the smallest type, its parts; the drawings.
  int Passes() const override { return 3 + static_cast<int>(parts_.size()); }

  void NextPass() override {
    ++pass_;
    if (pass_ == 1) {
      Measured();
      Start();
      OpenTable(all_, parts_.empty() ? "table" : "table split");
    } else {
      CloseTable();
      const std::size_t part = static_cast<std::size_t>(pass_ - 2);
      if (part < parts_.size()) {
        OpenTable(parts_[part].columns, std::string(part > 0 ? "table part next" : "table part") +
                                            (parts_[part].tight ? " tight" : ""));
      } else {
        drawing_ = true;
      }
    }
    out_.Drain();
  }

  void Card(const uint8_t* record) override {
    if (pass_ == 0) {
      Measure(record);
    } else if (drawing_) {
      Draw(record);
    } else {
      Row(record);
    }
    out_.Drain();
  }

  void End() override { out_.Write("</body>\n</html>\n"); }

 private:
  // The columns of one printed part of the table: the first field's and
  // those that fit beside it; tight when even the two do not fit and words
  // must break.
  struct Part {
    std::vector<std::size_t> columns;
    bool tight = false;
  };

  // Each value as the card shows it, in UTF-8.
  void ShownValue(const Column& column) {
    shown_.clear();
    AppendGlyphText(ShownText(*column.field), shown_);
  }

  void Measure(const uint8_t* record) {
    form_.Put(record);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      ShownValue(columns_[i]);
      widest_[i] = std::max(widest_[i], LongestWord(shown_));
    }
  }

  // The points that the columns take across at `points` type.
  double Across(const std::vector<std::size_t>& columns, double points) const {
    double ems = 0;
    for (const std::size_t i : columns) {
      ems += static_cast<double>(widest_[i]) * kCharacterEm + kPaddingEm;
    }
    return ems * points + kBorderPoints * static_cast<double>(columns.size() + 1);
  }

  // The printed type: the largest up to 9 pt, in tenths, in which the
  // table fits across the paper; below 7 pt the table is cut into parts.
  void Measured() {
    for (std::size_t i = 0; i < columns_.size(); ++i) all_.push_back(i);
    if (all_.empty()) return;
    const double per_point = Across(all_, 1.0) - Across(all_, 0.0);
    const double fitting = (kPaperPoints - Across(all_, 0.0)) / per_point;
    tenths_ = static_cast<int>(std::floor(std::min(fitting, kLargestPoints) * 10.0));
    if (tenths_ >= static_cast<int>(kSmallestPoints * 10.0)) return;
    tenths_ = static_cast<int>(kSmallestPoints * 10.0);
    if (columns_.size() == 1) parts_.push_back({{0}, true});
    for (std::size_t i = 1; i < columns_.size(); ++i) {
      if (!parts_.empty()) {
        Part& last = parts_.back();
        last.columns.push_back(i);
        if (Across(last.columns, kSmallestPoints) <= kPaperPoints) continue;
        last.columns.pop_back();
      }
      Part part;
      part.columns = {0, i};
      part.tight = Across(part.columns, kSmallestPoints) > kPaperPoints;
      parts_.push_back(std::move(part));
    }
  }

  void Start() {
    std::string& out = out_.Pending();
    std::string title;
    const std::string_view file = heading_.file;
    const std::size_t slash = file.find_last_of('/');
    AppendHtmlText(slash == std::string_view::npos ? file : file.substr(slash + 1), title);
    title.append(" \u2014 ").append(Counted(heading_.count, "card"));
    out.append(kHead).append(title).append(kStyle);
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      out.append(".f").append(std::to_string(i)).append(" { color: ").append(kPalette[i]);
      out.append("; }\n");
    }
    for (std::size_t i = 0; i < 8; ++i) {
      out.append(".b").append(std::to_string(i)).append(" { background: ").append(kPalette[i]);
      out.append("; }\n");
    }
    // The window's blank cells are left out of the rows and painted as
    // one rectangle: most of a card's screen is that blank.
    const auto lines = [](int rows) {
      const int tenths = rows * 12;  // a row is 1.2em high
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "em";
    };
    const std::string_view window_colour = kPalette[(kWindow >> 4) & 0x07];
    out.append("pre.screen { background-image: linear-gradient(").append(window_colour);
    out.append(", ").append(window_colour).append("); background-repeat: no-repeat;\n");
    out.append("  background-position: ").append(std::to_string(window_.x1 - 1)).append("ch ");
    out.append(lines(window_.y1 - 1)).append("; background-size: ");
    out.append(std::to_string(window_.x2 - window_.x1 + 1)).append("ch ");
    out.append(lines(window_.y2 - window_.y1 + 1)).append("; }\n");
    out.append(kPrint);
    out.append("  .table table { font-size: ").append(std::to_string(tenths_ / 10)).append(".");
    out.append(std::to_string(tenths_ % 10)).append("pt; }\n");
    out.append(kBody).append("<h1>").append(title).append("</h1>\n");
  }

  void OpenTable(const std::vector<std::size_t>& columns, std::string_view classes) {
    shown_columns_ = &columns;
    rows_ = 0;
    if (columns.empty()) return;
    std::string& out = out_.Pending();
    out.append("<div class=\"").append(classes).append("\">\n<table>\n<thead><tr>");
    for (const std::size_t i : columns) {
      AppendCell("th scope=\"col\"", "th", columns_[i].kind, columns_[i].name, out);
    }
    out.append("</tr></thead>\n");
  }

  void CloseTable() {
    if (shown_columns_ == nullptr || shown_columns_->empty()) return;
    // An empty tbody is allowed, but validators warn of it.
    if (rows_ > 0) out_.Pending().append("</tbody>\n");
    out_.Pending().append("</table>\n</div>\n");
  }

  // A cell of UTF-8 text that breaks only at its blanks.
  static void AppendCell(std::string_view open, std::string_view close, FieldKind kind,
                         std::string_view text, std::string& out) {
    const bool spaced = Words(text) > 1;
    out.append("<").append(open);
    if (IsNumber(kind) || spaced) {
      out.append(IsNumber(kind) ? (spaced ? " class=\"n s\"" : " class=\"n\"") : " class=\"s\"");
    }
    out.append(">");
    if (!spaced) {
      AppendHtmlText(text, out);
    } else {
      bool first = true;
      for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (!first) out.push_back(' ');
        first = false;
        out.append("<span>");
        AppendHtmlText(text.substr(start, end - start), out);
        out.append("</span>");
        pos = end;
      }
    }
    out.append("</").append(close).append(">");
  }

  void Row(const uint8_t* record) {
    if (shown_columns_ == nullptr || shown_columns_->empty()) return;
    form_.Put(record);
    std::string& out = out_.Pending();
    if (rows_++ == 0) out.append("<tbody>\n");
    out.append("<tr>");
    for (const std::size_t i : *shown_columns_) {
      ShownValue(columns_[i]);
      AppendCell("td", "td", columns_[i].kind, shown_, out);
    }
    out.append("</tr>\n");
  }

  // The card as the browser draws it. (Were the window blanked other than
  // the one assumed here, the page would still be right: a cell that is not
  // the blank assumed gets a span of its own.)
  void Draw(const uint8_t* record) {
    const ScreenCells screen = card_.Draw(form_, record);

    std::string& out = out_.Pending();
    ++drawn_;
    out.append("<section class=\"card\">\n<h2>Card ").append(std::to_string(drawn_));
    out.append(" of ").append(std::to_string(heading_.count)).append("</h2>\n");
    // A line end straight after <pre> is dropped by every HTML parser; this
    // one is, so that the first row keeps its place when it is empty.
    out.append("<pre class=\"screen\">\n");
    for (int row = 0; row < kScreenRows; ++row) {
      const uint8_t* line = screen.Row(row);
      const bool window_row = row >= window_.y1 - 1 && row < window_.y2;
      const int window_x1 = window_row ? window_.x1 - 1 : 0;
      const int window_x2 = window_row ? window_.x2 : 0;
      // What each cell of the row is in markup: -1 for a blank that shows
      // the screen's or the window's own background, which the page paints
      // as a whole; else the attribute, which a span gives the cell.
      std::array<int, kScreenColumns> style;
      int end = 0;  // the background's blanks at the row's end are left out
      for (int column = 0; column < kScreenColumns; ++column) {
        const uint8_t ch = line[column * 2];
        const auto attribute = static_cast<uint8_t>(line[column * 2 + 1] & 0x7F);
        const bool inside = column >= window_x1 && column < window_x2;
        const bool blank = (ch == ' ' || ch == 0) && attribute == (inside ? kWindow : kPlain);
        style[static_cast<std::size_t>(column)] = blank ? -1 : attribute;
        if (!blank) end = column + 1;
      }
      // The row is put together in place: a card is 2000 cells, and the
      // page is mostly them.
      std::array<char, kRowBytes> text;
      char* at = text.data();
      const auto put = [&at](std::string_view bytes) {
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
      };
      for (int column = 0; column < end;) {
        const int run = style[static_cast<std::size_t>(column)];
        if (run >= 0) put(spans_[static_cast<std::size_t>(run)]);
        for (; column < end && style[static_cast<std::size_t>(column)] == run; ++column) {
          put(cells_[line[column * 2]]);
        }
        if (run >= 0) put("</span>");
      }
      if (row + 1 < kScreenRows) *at++ = '\n';
      out.append(text.data(), static_cast<std::size_t>(at - text.data()));
    }
    out.append("</pre>\n</section>\n");
  }

  Form& form_;
  std::vector<Column> columns_;
  ByteSink& out_;
  CardsHeading heading_;
  CardDrawing card_;
  Window window_;  // what Show(true) blanks in entry 1
  const std::array<std::string, 256>& cells_;
  const std::array<std::string, 128>& spans_;
  std::vector<std::size_t> widest_;  // per column: its longest word, in characters
  std::vector<std::size_t> all_;     // every column, as the screen shows the table
  std::vector<Part> parts_;          // empty when the table prints whole
  int tenths_ = 90;                  // of a point: the printed table's type
  const std::vector<std::size_t>* shown_columns_ = nullptr;
  std::string shown_;
  int pass_ = 0;
  bool drawing_ = false;
  std::size_t rows_ = 0;
  std::size_t drawn_ = 0;
};

}  // namespace

std::unique_ptr<CardWriter> MakeHtmlWriter(Form& form, const std::vector<Column>& columns,
                                           ByteSink& out, const CardsHeading& heading) {
  return std::make_unique<HtmlWriter>(form, columns, out, heading);
}

void AppendHtmlText(std::string_view utf8, std::string& out) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char c = utf8[pos];
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) {
          out.push_back(c);
          break;
        }
        const std::size_t start = pos;
        const char32_t cp = cp437::DecodeUtf8(utf8, pos);
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        if (cp == 0xFFFD || control || IsNoncharacter(cp)) {
          out.append("\uFFFD");
        } else {
          out.append(utf8.substr(start, pos - start));
        }
        continue;
    }
    ++pos;
  }
}

}  // namespace vellix::formats

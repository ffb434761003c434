#include "tool/card_writers.h"

#include <algorithm>
#include <array>

#include "console/console.h"
#include "forms/field_kind.h"
#include "tool/html_writer.h"
#include "tool/layout_json.h"

namespace vellix::tool {
namespace {

constexpr std::array<std::string_view, 8> kFormats = {"csv", "tsv",  "json",  "jsonl",
                                                      "rec", "text", "vcard", "html"};

// Writers share the column list and a scratch string for one value, which
// keeps its capacity from card to card.
class ColumnWriter : public CardWriter {
 public:
  // The columns that hold nothing are left out: every generated file ends
  // with such a field, which would be an empty column of every export.
  ColumnWriter(const std::vector<Column>& columns, Output& out) : out_(out) {
    for (const Column& column : columns) {
      if (!HoldsNothing(column)) columns_.push_back(column);
    }
  }

 protected:
  const std::string& Value(const Column& column, const uint8_t* record) {
    value_.clear();
    AppendValue(column, record, value_);
    return value_;
  }

  std::vector<Column> columns_;
  Output& out_;
  std::string value_;
};

}  // namespace

void AppendCsv(std::string_view text, std::string& out) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendTsv(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        out.push_back(c);
    }
  }
}

namespace {

// A header row of names, then a row a card: CSV and TSV differ only in
// their separator, their escaping and their line end.
class DelimitedWriter : public ColumnWriter {
 public:
  using Append = void (*)(std::string_view, std::string&);
  DelimitedWriter(const std::vector<Column>& columns, Output& out, char separator, Append append,
                  std::string_view line_end)
      : ColumnWriter(columns, out), separator_(separator), append_(append), line_end_(line_end) {}
  void Begin() override {
    Row([](const Column& column) -> const std::string& { return column.name; });
  }
  void Card(const uint8_t* record) override {
    Row([&](const Column& column) -> const std::string& { return Value(column, record); });
  }

 private:
  template <typename Text>
  void Row(Text&& text) {
    std::string& out = out_.Pending();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) out.push_back(separator_);
      append_(text(columns_[i]), out);
    }
    out.append(line_end_);
    out_.Drain();
  }

  char separator_;
  Append append_;
  std::string_view line_end_;
};

void AppendJsonString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (code < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[code >> 4]);
      out.push_back(kHex[code & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// One card as a JSON object on one line. Numbers go out as their text,
// which is valid JSON and keeps a real's shortest digits.
class JsonlWriter : public ColumnWriter {
 public:
  using ColumnWriter::ColumnWriter;
  void Card(const uint8_t* record) override {
    std::string& out = out_.Pending();
    Object(record, out);
    out.push_back('\n');
    out_.Drain();
  }

 protected:
  void Object(const uint8_t* record, std::string& out) {
    out.push_back('{');
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const Column& column = columns_[i];
      if (i > 0) out.push_back(',');
      AppendJsonString(column.name, out);
      out.push_back(':');
      const std::string& value = Value(column, record);
      if (IsNumber(column.kind)) {
        out.append(value);
      } else {
        AppendJsonString(value, out);
      }
    }
    out.push_back('}');
  }
};

class JsonWriter : public JsonlWriter {
 public:
  JsonWriter(const Form& form, const std::vector<Column>& columns, Output& out)
      : JsonlWriter(columns, out), form_(form) {}
  void Begin() override {
    out_.Write("{\"layout\":");
    out_.Write(LayoutJson(form_).dump());
    out_.Write(",\"cards\":[");
  }
  void Card(const uint8_t* record) override {
    std::string& out = out_.Pending();
    if (!first_) out.push_back(',');
    first_ = false;
    out.push_back('\n');
    Object(record, out);
    out_.Drain();
  }
  void End() override { out_.Write(first_ ? "]}\n" : "\n]}\n"); }

 private:
  const Form& form_;
  bool first_ = true;
};

class RecWriter : public ColumnWriter {
 public:
  RecWriter(const std::vector<Column>& columns, Output& out)
      : ColumnWriter(columns, out), names_(RecNames(columns_)) {}
  void Begin() override {
    std::string& out = out_.Pending();
    out.append("%rec: Card\n");
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!IsNumber(columns_[i].kind)) continue;
      out.append("%type: ");
      out.append(names_[i]);
      out.append(KindInfo(columns_[i].kind).fractional ? " real\n" : " int\n");
    }
    out_.Drain();
  }
  void Card(const uint8_t* record) override {
    std::string& out = out_.Pending();
    out.push_back('\n');
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      out.append(names_[i]);
      out.push_back(':');
      const std::string& value = Value(columns_[i], record);
      if (!value.empty()) {
        out.push_back(' ');
        out.append(value);
      }
      out.push_back('\n');
    }
    out_.Drain();
  }

 private:
  std::vector<std::string> names_;
};

// Draws every card as the browser's Form::Show draws it on the console, on
// a screen of characters of its own: every field's title and value cells
// written from its place in the form's window on, wrapping at the window's
// right edge and scrolling at its bottom as the console does, then the
// window read back as lines. Colours play no part, so nothing else of the
// console is needed, and a card costs one pass over its fields.
class TextWriter : public CardWriter {
 public:
  TextWriter(Form& form, Output& out) : form_(form), out_(out) {
    screen_.fill(' ');
    const bool fits = form.X1 >= 1 && form.Y1 >= 1 && form.X1 <= form.X2 && form.Y1 <= form.Y2 &&
                      form.X2 <= kScreenColumns && form.Y2 <= kScreenRows;
    // A window the console refuses leaves the whole screen to draw on.
    if (fits) window_ = Window{form.X1, form.Y1, form.X2, form.Y2};
    // The console takes the window's corners as bytes, as Form::Show gives
    // them, so the window drawn in may differ from the one read back.
    const int x1 = static_cast<uint8_t>(form.X1);
    const int y1 = static_cast<uint8_t>(form.Y1);
    const int x2 = static_cast<uint8_t>(form.X2);
    const int y2 = static_cast<uint8_t>(form.Y2);
    if (x1 >= 1 && y1 >= 1 && x1 <= x2 && y1 <= y2 && x2 <= kScreenColumns && y2 <= kScreenRows)
      drawn_ = Window{x1, y1, x2, y2};
  }
  void Card(const uint8_t* record) override {
    form_.Put(record);
    for (int row = drawn_.y1 - 1; row < drawn_.y2; ++row) BlankRow(row);
    column_ = drawn_.x1 - 1;
    row_ = drawn_.y1 - 1;
    const int width = drawn_.x2 - drawn_.x1 + 1;
    const int height = drawn_.y2 - drawn_.y1 + 1;
    for (ListNode* p = form_.Fields.First(); p != nullptr; p = form_.Fields.Next(p)) {
      const auto& field = static_cast<const Field&>(*p);
      // A place outside the window leaves the cursor where it stands.
      if (field.X >= 1 && field.Y >= 1 && field.X <= width && field.Y <= height) {
        column_ = drawn_.x1 - 2 + field.X;
        row_ = drawn_.y1 - 2 + field.Y;
      }
      cells_.assign(field.TitleText());
      AppendValueCells(field, cells_);
      for (const char c : cells_) Put(c);
    }

    std::string& out = out_.Pending();
    if (!first_) out.append("\n\f");
    first_ = false;
    for (int row = window_.y1 - 1; row < window_.y2; ++row) {
      // Only the cells up to the last one written can be anything but blank.
      const int end = std::min(ends_[static_cast<std::size_t>(row)], window_.x2);
      std::string_view line(Cell(window_.x1 - 1, row),
                            static_cast<std::size_t>(std::max(end - (window_.x1 - 1), 0)));
      while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
      AppendGlyphText(line, out);
      out.push_back('\n');
    }
    out_.Drain();
  }

 private:
  char* Cell(int column, int row) {
    return &screen_[static_cast<std::size_t>(row * kScreenColumns + column)];
  }
  void BlankRow(int row) {
    std::fill_n(Cell(drawn_.x1 - 1, row), drawn_.x2 - drawn_.x1 + 1, ' ');
    ends_[static_cast<std::size_t>(row)] = 0;
  }
  // The console's PutCell: the cell, then the cursor on, to the next row at
  // the right edge, the window's rows moving up at its bottom.
  void Put(char c) {
    *Cell(column_, row_) = c;
    int& end = ends_[static_cast<std::size_t>(row_)];
    end = std::max(end, column_ + 1);
    if (++column_ <= drawn_.x2 - 1) return;
    column_ = drawn_.x1 - 1;
    if (row_ < drawn_.y2 - 1) {
      ++row_;
      return;
    }
    const int width = drawn_.x2 - drawn_.x1 + 1;
    for (int row = drawn_.y1 - 1; row < drawn_.y2 - 1; ++row) {
      std::copy_n(Cell(drawn_.x1 - 1, row + 1), width, Cell(drawn_.x1 - 1, row));
      ends_[static_cast<std::size_t>(row)] = ends_[static_cast<std::size_t>(row) + 1];
    }
    BlankRow(drawn_.y2 - 1);
  }

  Form& form_;
  Output& out_;
  std::array<char, kScreenColumns * kScreenRows> screen_{};
  // For each row, one past the rightmost cell written since it was blank.
  std::array<int, kScreenRows> ends_{};
  Window window_;   // read back
  Window drawn_;    // drawn in
  int column_ = 0;  // the cursor, 0-based on the screen
  int row_ = 0;
  std::string cells_;
  bool first_ = true;
};

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (kFormats[i] == name) return static_cast<Format>(i);
  }
  return std::nullopt;
}

std::unique_ptr<CardWriter> MakeCardWriter(Format format, Form& form,
                                           const std::vector<Column>& columns, Output& out,
                                           const CardsHeading& heading) {
  switch (format) {
    case Format::kCsv:
      return std::make_unique<DelimitedWriter>(columns, out, ',', AppendCsv, "\r\n");
    case Format::kTsv:
      return std::make_unique<DelimitedWriter>(columns, out, '\t', AppendTsv, "\n");
    case Format::kJson:
      return std::make_unique<JsonWriter>(form, columns, out);
    case Format::kJsonl:
      return std::make_unique<JsonlWriter>(columns, out);
    case Format::kRec:
      return std::make_unique<RecWriter>(columns, out);
    case Format::kText:
      return std::make_unique<TextWriter>(form, out);
    case Format::kVcard:
      break;  // it needs the card file's name and the mapping
    case Format::kHtml:
      return MakeHtmlWriter(form, columns, out, heading);
  }
  return nullptr;
}

std::vector<std::string> RecNames(const std::vector<Column>& columns) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::vector<std::string> names;
  for (const Column& column : columns) {
    std::string base;
    for (char c : column.name) {
      const auto code = static_cast<unsigned char>(c);
      if (code >= 0x80 && code < 0xC0) continue;  // the rest of a UTF-8 character
      base.push_back(is_letter(c) || (c >= '0' && c <= '9') || c == '_' ? c : '_');
    }
    if (base.empty() || !is_letter(base[0])) base.insert(0, "F_");
    std::string name = base;
    for (int repeat = 2; std::find(names.begin(), names.end(), name) != names.end(); ++repeat) {
      name = base + "_" + std::to_string(repeat);
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vellix::tool

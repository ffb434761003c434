#include "formats/card_writers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "console/console.h"
#include "formats/card_drawing.h"
#include "formats/html_writer.h"
#include "formats/layout_json.h"
#include "forms/field_kind.h"

namespace vellix::formats {
namespace {

constexpr std::array<std::string_view, 8> kFormats = {"csv", "tsv",  "json",  "jsonl",
                                                      "rec", "text", "vcard", "html"};

// Writers share the column list and a scratch string for one value, which
// keeps its capacity from card to card.
class ColumnWriter : public CardWriter {
 public:
  // The columns that hold nothing are left out: every generated file ends
  // with such a field, which would be an empty column of every export.
  ColumnWriter(const std::vector<Column>& columns, ByteSink& out) : out_(out) {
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
  ByteSink& out_;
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
  DelimitedWriter(const std::vector<Column>& columns, ByteSink& out, char separator, Append append,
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
  JsonWriter(const Form& form, const std::vector<Column>& columns, ByteSink& out)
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
  RecWriter(const std::vector<Column>& columns, ByteSink& out)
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

// Every card as the browser draws it (CardDrawing), the form's window read
// back as lines.
class TextWriter : public CardWriter {
  // The cells up to the last of `count` whose character is not a blank
  // (' ' or 0). Most of a card is blank rows and the blanks after its
  // fields, so the cells are looked at eight a step from the right, their
  // characters masked out of two words.
  static int ShownLength(const uint8_t* cells, int count) {
    constexpr uint64_t kChars =
        std::bit_cast<uint64_t>(std::array<uint8_t, 8>{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0});
    constexpr uint64_t kBlanks =
        std::bit_cast<uint64_t>(std::array<uint8_t, 8>{' ', 0, ' ', 0, ' ', 0, ' ', 0});
    const auto blank = [](uint64_t four) { return ((four | kBlanks) & kChars) == kBlanks; };
    while (count >= 8) {
      uint64_t left;
      uint64_t right;
      std::memcpy(&left, cells + (count - 8) * 2, sizeof left);
      std::memcpy(&right, cells + (count - 4) * 2, sizeof right);
      if (!blank(left) || !blank(right)) break;
      count -= 8;
    }
    while (count > 0 && (cells[(count - 1) * 2] | ' ') == ' ') --count;
    return count;
  }

 public:
  TextWriter(Form& form, ByteSink& out) : form_(form), out_(out) {
    const bool fits = form.X1 >= 1 && form.Y1 >= 1 && form.X1 <= form.X2 && form.Y1 <= form.Y2 &&
                      form.X2 <= kScreenColumns && form.Y2 <= kScreenRows;
    // A window the console refuses leaves the whole screen to read. (The
    // console takes the corners as bytes, so the window drawn in may differ
    // from the one read back.)
    if (fits) window_ = Window{form.X1, form.Y1, form.X2, form.Y2};
  }
  void Card(const uint8_t* record) override {
    const ScreenCells cells = drawing_.Draw(form_, record);
    std::string& out = out_.Pending();
    if (!first_) out.append("\n\f");
    first_ = false;
    for (int row = window_.y1 - 1; row < window_.y2; ++row) {
      const uint8_t* first = cells.Row(row) + (window_.x1 - 1) * 2;
      const int length = ShownLength(first, window_.x2 - window_.x1 + 1);
      for (int k = 0; k < length; ++k)
        line_[static_cast<std::size_t>(k)] = static_cast<char>(first[k * 2]);
      AppendGlyphText(std::string_view(line_.data(), static_cast<std::size_t>(length)), out);
      out.push_back('\n');
    }
    out_.Drain();
  }

 private:
  Form& form_;
  ByteSink& out_;
  CardDrawing drawing_;
  Window window_;  // read back
  std::array<char, kScreenColumns> line_{};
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
                                           const std::vector<Column>& columns, ByteSink& out,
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

}  // namespace vellix::formats

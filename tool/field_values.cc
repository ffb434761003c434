#include "tool/field_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <typeinfo>

#include "console/cp437.h"
#include "forms/number_text.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace vellix::tool {
namespace {

constexpr std::array<std::string_view, 5> kKindNames = {"string", "integer", "padded", "real",
                                                        "slider"};

// The UTF-8 of every CP437 code, built once: the glyph table of the
// terminal, with code 0 as a blank as everywhere text leaves the program.
struct GlyphTable {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<uint8_t, 256> length{};
  GlyphTable() {
    std::string one;
    for (int code = 0; code < 256; ++code) {
      one.clear();
      cp437::AppendUtf8(one, code == 0 ? U' ' : cp437::ToUnicode(static_cast<uint8_t>(code)));
      std::memcpy(bytes[code].data(), one.data(), one.size());
      length[code] = static_cast<uint8_t>(one.size());
    }
  }
};

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

}  // namespace

void AppendGlyphText(std::string_view cp437_text, std::string& out) {
  const GlyphTable& glyphs = Glyphs();
  for (char c : cp437_text) {
    const auto code = static_cast<uint8_t>(c);
    out.append(glyphs.bytes[code].data(), glyphs.length[code]);
  }
}

namespace {

// The value's bytes widened to `width` with zeros, for a field smaller
// than its kind's value.
template <std::size_t width>
std::array<uint8_t, width> Widened(const uint8_t* value, std::size_t size) {
  std::array<uint8_t, width> bytes{};
  std::memcpy(bytes.data(), value, std::min(size, width));
  return bytes;
}

template <typename Integer>
void AppendInteger(Integer value, std::string& out) {
  std::array<char, 16> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  out.append(text.data(), end);
}

// A decimal number as digits d1 d2 ... dn (no zeros at the end) times
// 10^exponent placed after d1: d1.d2...dn x 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// `value` correctly rounded to `precision` significant digits.
Decimal RoundTo(double value, int precision) {
  std::array<char, 64> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value,
                                 std::chars_format::scientific, precision - 1)
                       .ptr;
  Decimal decimal;
  const char* p = text.data();
  if (*p == '-') {
    decimal.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') decimal.digits.push_back(*p);
  }
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, decimal.exponent);
  while (decimal.digits.size() > 1 && decimal.digits.back() == '0') decimal.digits.pop_back();
  return decimal;
}

// Plain decimal notation, never an exponent: recfiles take no other real,
// and the same text then serves every format.
std::string DecimalText(const Decimal& decimal) {
  std::string text;
  if (decimal.negative) text.push_back('-');
  const std::string& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  const int exponent = decimal.exponent;
  if (exponent < 0) {
    text.append("0.");
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text.append(digits);
  } else if (count <= exponent + 1) {
    text.append(digits);
    text.append(static_cast<std::size_t>(exponent + 1 - count), '0');
  } else {
    text.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    text.push_back('.');
    text.append(digits, static_cast<std::size_t>(exponent + 1));
  }
  return text;
}

}  // namespace

std::string_view KindName(FieldKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<FieldKind> KindNamed(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == name) return static_cast<FieldKind>(i);
  }
  return std::nullopt;
}

FieldKind KindOf(const Field& field) {
  const std::type_info& type = typeid(field);
  if (type == typeid(StringField)) return FieldKind::kString;
  if (type == typeid(PaddedIntegerField)) return FieldKind::kPadded;
  if (type == typeid(IntegerField)) return FieldKind::kInteger;
  if (type == typeid(RealField)) return FieldKind::kReal;
  return FieldKind::kSlider;
}

std::string BaseName(std::string_view title, std::size_t place) {
  std::size_t first = title.find_first_not_of(' ');
  if (first == std::string_view::npos) first = title.size();
  std::size_t last = title.find_last_not_of(' ');
  std::string_view name =
      title.substr(first, last == std::string_view::npos ? 0 : last + 1 - first);
  if (!name.empty() && name.back() == ':') {
    name.remove_suffix(1);
    const std::size_t end = name.find_last_not_of(' ');
    name = name.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  std::string out;
  if (name.empty()) {
    out = "Field ";
    AppendInteger(place, out);
  } else {
    AppendGlyphText(name, out);
  }
  return out;
}

std::vector<Column> ColumnsOf(const Form& form) {
  std::vector<Column> columns;
  std::size_t offset = 0;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    const std::string base = BaseName(field.TitleText(), columns.size() + 1);
    const auto taken = [&](const std::string& name) {
      return std::any_of(columns.begin(), columns.end(),
                         [&](const Column& c) { return c.name == name; });
    };
    std::string name = base;
    for (std::size_t repeat = 2; taken(name); ++repeat) {
      name = base + " ";
      AppendInteger(repeat, name);
    }
    columns.push_back(Column{std::move(name), KindOf(field), &field, offset, field.ValueSize()});
    offset += field.ValueSize();
  }
  return columns;
}

void AppendValue(const Column& column, const uint8_t* record, std::string& out) {
  const uint8_t* value = record + column.offset;
  const std::size_t size = column.size;
  switch (column.kind) {
    case FieldKind::kString: {
      if (size == 0) return;
      const std::size_t length = std::min({std::size_t{value[0]}, size - 1, kMaxFieldText});
      AppendGlyphText({reinterpret_cast<const char*>(value + 1), length}, out);
      return;
    }
    case FieldKind::kInteger:
    case FieldKind::kPadded:
      AppendInteger(GetInt32(Widened<4>(value, size).data()), out);
      return;
    case FieldKind::kReal:
      out.append(RealText(Widened<kSixByteRealSize>(value, size)));
      return;
    case FieldKind::kSlider:
      AppendInteger(GetInt16(Widened<2>(value, size).data()), out);
      return;
  }
}

std::string RealText(const SixByteReal& bytes) {
  if (bytes[0] == 0) return "0";
  const double value = DecodeSixByteReal(bytes);
  const auto reads_back = [&](const std::string& text) {
    const std::optional<double> back = TextToReal(text);
    return back && *back == value;
  };
  // Rounding to more digits only comes closer, so the digits that read back
  // form a range up to 17, where the double itself is exact enough.
  int low = 1;
  int high = 17;
  std::string best = DecimalText(RoundTo(value, high));
  while (low < high) {
    const int middle = (low + high) / 2;
    std::string text = DecimalText(RoundTo(value, middle));
    if (reads_back(text)) {
      high = middle;
      best = std::move(text);
    } else {
      low = middle + 1;
    }
  }
  return best;
}

}  // namespace vellix::tool

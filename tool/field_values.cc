#include "tool/field_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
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
    if (code >= 0x20 && code < 0x7F) {
      out.push_back(c);  // ASCII is its own glyph
    } else {
      out.append(glyphs.bytes[code].data(), glyphs.length[code]);
    }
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

// `magnitude` (positive, finite) correctly rounded to `precision`
// significant digits, as plain decimal text without a sign. Returns its
// length; `text` holds at least 64 bytes.
std::size_t PlainDigits(double magnitude, int precision, char* text) {
  std::array<char, 40> scientific{};
  const char* end = std::to_chars(scientific.data(), scientific.data() + scientific.size(),
                                  magnitude, std::chars_format::scientific, precision - 1)
                        .ptr;
  // d.ddde+XX: the digits without the point, then the exponent.
  std::array<char, 24> digits{};
  std::size_t count = 0;
  const char* p = scientific.data();
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;

  // Plain notation, never an exponent: recfiles take no other real, and
  // the same text then serves every format.
  std::size_t length = 0;
  const auto put = [&](char c) { text[length++] = c; };
  if (exponent < 0) {
    put('0');
    put('.');
    for (int i = 0; i < -exponent - 1; ++i) put('0');
    for (std::size_t i = 0; i < count; ++i) put(digits[i]);
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    for (std::size_t i = 0; i < whole; ++i) put(i < count ? digits[i] : '0');
    if (count > whole) {
      put('.');
      for (std::size_t i = whole; i < count; ++i) put(digits[i]);
    }
  }
  return length;
}

// Whether the text (a positive decimal) reads back to `magnitude`. The
// nearest double of the text lies strictly between the midpoints to the
// neighbouring 6-byte reals exactly when the text does, except on a
// midpoint itself, where the real fields' own conversion decides.
bool ReadsBack(std::string_view text, double magnitude, double low, double high) {
  double near = 0;
  std::from_chars(text.data(), text.data() + text.size(), near);
  if (near > low && near < high) return true;
  if (near < low || near > high) return false;
  const std::optional<double> back = TextToReal(text);
  return back && *back == magnitude;
}

}  // namespace

void AppendReal(const SixByteReal& bytes, std::string& out) {
  if (bytes[0] == 0) {
    out.push_back('0');
    return;
  }
  const double value = DecodeSixByteReal(bytes);
  const double magnitude = std::fabs(value);
  // One step of the 40-bit mantissa above the value, and below it (half as
  // much at a power of two, where the exponent changes).
  const int exponent = bytes[0] - 129;
  const bool power_of_two =
      bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 && bytes[4] == 0 && (bytes[5] & 0x7F) == 0;
  const double step = std::ldexp(1.0, exponent - 39);
  const double low = magnitude - (power_of_two ? step / 4 : step / 2);
  const double high = magnitude + step / 2;

  // Rounding to more digits only comes closer, so the digits that read back
  // form a range up to 17, where the double itself is exact enough.
  std::array<char, 64> best{};
  std::array<char, 64> text{};
  std::size_t best_length = PlainDigits(magnitude, 17, best.data());
  int fewest = 1;
  int most = 17;
  while (fewest < most) {
    const int middle = (fewest + most) / 2;
    const std::size_t length = PlainDigits(magnitude, middle, text.data());
    if (ReadsBack({text.data(), length}, magnitude, low, high)) {
      most = middle;
      best = text;
      best_length = length;
    } else {
      fewest = middle + 1;
    }
  }
  if (value < 0) out.push_back('-');
  out.append(best.data(), best_length);
}

namespace {}  // namespace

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
      AppendReal(Widened<kSixByteRealSize>(value, size), out);
      return;
    case FieldKind::kSlider:
      AppendInteger(GetInt16(Widened<2>(value, size).data()), out);
      return;
  }
}

std::string RealText(const SixByteReal& bytes) {
  std::string text;
  AppendReal(bytes, text);
  return text;
}

}  // namespace vellix::tool

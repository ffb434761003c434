#include "formats/field_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "codepage/cp437.h"
#include "forms/field_names.h"
#include "forms/number_text.h"

namespace vellix::formats {
namespace {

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

// 10^k as the nearest double, for k from -80 to 80.
double PowerOfTen(int k) {
  static const std::array<double, 161> powers = [] {
    std::array<double, 161> table{};
    for (int i = -80; i <= 80; ++i) {
      const std::string text = "1e" + std::to_string(i);
      std::from_chars(text.data(), text.data() + text.size(), table[i + 80]);
    }
    return table;
  }();
  return powers[k + 80];
}

// The shortest digits by double arithmetic: the value scaled to p digits and
// rounded, for p = 1, 2, ..., against the midpoints scaled alike. A double
// carries 13 bits more than the 40-bit mantissa, so its rounding errors are
// far below the gap to the midpoints; where they are not (a rounding on a
// tie, a candidate near a midpoint, a value next to a power of ten, 15
// digits and more), it gives up and returns 0. Otherwise it writes the
// plain text to `text` (64 bytes) and returns its length.
std::size_t FastDigits(double magnitude, double low, double high, char* text) {
  int order = static_cast<int>(std::floor(std::log10(magnitude)));
  if (order < -60 || order > 60) return 0;

  if (magnitude < PowerOfTen(order)) --order;
  if (magnitude >= PowerOfTen(order + 1)) ++order;
  const bool exact_power = order >= 0 && order <= 22;
  if (!exact_power && std::fabs(magnitude / PowerOfTen(order) - 1) < 1e-15) return 0;
  for (int precision = 1; precision <= 14; ++precision) {
    const int shift = precision - 1 - order;
    const double scale = PowerOfTen(shift);
    const double scaled = magnitude * scale;
    const double error = scaled * 1e-15 + 1e-12;
    if (std::fabs(scaled - std::floor(scaled) - 0.5) < error) return 0;
    const double rounded = std::nearbyint(scaled);
    const double tolerance = scaled * 1e-14;
    const double below = low * scale;
    const double above = high * scale;
    if (rounded < below - tolerance || rounded > above + tolerance) continue;
    if (rounded <= below + tolerance || rounded >= above - tolerance) return 0;

    // rounded x 10^-shift, its zeros at the end dropped.
    auto digits = static_cast<uint64_t>(rounded);
    int point = shift;  // digits after the point
    while (digits % 10 == 0 && digits != 0) {
      digits /= 10;
      --point;
    }
    std::array<char, 24> number{};
    const auto count = static_cast<int>(
        std::to_chars(number.data(), number.data() + number.size(), digits).ptr - number.data());
    std::size_t length = 0;
    const auto put = [&](const char* from, int n) {
      for (int i = 0; i < n; ++i) text[length++] = from[i];
    };
    const auto zeros = [&](int n) {
      for (int i = 0; i < n; ++i) text[length++] = '0';
    };
    if (point <= 0) {
      put(number.data(), count);
      zeros(-point);
    } else if (point < count) {
      put(number.data(), count - point);
      text[length++] = '.';
      put(number.data() + count - point, point);
    } else {
      put("0.", 2);
      zeros(point - count);
      put(number.data(), count);
    }
    return length;
  }
  return 0;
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

  std::array<char, 64> text{};
  const std::size_t fast = FastDigits(magnitude, low, high, text.data());
  if (value < 0) out.push_back('-');
  if (fast > 0) {
    out.append(text.data(), fast);
    return;
  }

  // Rounding to more digits only comes closer, so the digits that read back
  // form a range up to 17, where the double itself is exact enough.
  std::array<char, 64> best{};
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
  out.append(best.data(), best_length);
}

std::string BaseName(std::string_view title, std::size_t place) {
  std::string out;
  AppendGlyphText(BaseFieldName(title, place), out);
  return out;
}

std::vector<Column> ColumnsOf(const Form& form) {
  const std::vector<std::string> names = FieldNames(form);
  std::vector<Column> columns;
  std::size_t offset = 0;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    std::string name;
    AppendGlyphText(names[columns.size()], name);
    columns.push_back(Column{std::move(name), KindOf(field), &field, offset, field.ValueSize()});
    offset += field.ValueSize();
  }
  return columns;
}

void AppendValue(const Column& column, const uint8_t* record, std::string& out) {
  const uint8_t* value = record + column.offset;
  const std::size_t size = column.size;
  const FieldKindInfo& kind = KindInfo(column.kind);
  if (!kind.number) {
    AppendGlyphText(StringText(value, size), out);
  } else if (kind.fractional) {
    AppendReal(RealValue(value, size), out);
  } else {
    // A whole number of every kind is exact as a double.
    AppendInteger(static_cast<int32_t>(NumberValue(column.kind, value, size)), out);
  }
}

std::string RealText(const SixByteReal& bytes) {
  std::string text;
  AppendReal(bytes, text);
  return text;
}

}  // namespace vellix::formats

/*
 * Turns the stored bytes of numeric fields into text and back, so that editing works on text while
 * the value buffer stays binary. Reading decodes the bytes and then formats them; writing parses
 * the text, checks it and only then stores, so a refused text leaves the bytes untouched. Show
 * draws whatever text the concrete kind's GetStr gives, and the padded kind builds on the integer
 * kind's conversions.
 */
#include "forms/numeric_fields.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "forms/colour_scheme.h"
#include "forms/field_kind.h"
#include "forms/number_text.h"
#include "forms/six_byte_real.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

// Writes as many of the N bytes as the buffer holds.
template <std::size_t N>
void WriteValue(Field& field, const std::array<uint8_t, N>& bytes) {
  const std::size_t count = std::min(N, field.ValueSize());
  // A short buffer gets the leading bytes, the low ones of a little-endian integer: 70000 in 2
  // bytes leaves 4464. The test keeps memcpy from being called for an empty buffer, since its
  // pointers must be valid even for a count of 0.
  if (count > 0) std::memcpy(field.ValueBytes(), bytes.data(), count);
}

constexpr std::size_t kIntegerBytes = IntegerField::kValueSize;

int32_t LoadInteger(const Field& field) {
  return IntegerValue(field.ValueBytes(), field.ValueSize());
}

void StoreInteger(Field& field, int32_t value) {
  std::array<uint8_t, kIntegerBytes> bytes{};
  PutInt32(bytes.data(), value);
  WriteValue(field, bytes);
}

constexpr std::size_t kPaddedWidth = 5;

std::string Padded(std::string text) {
  if (text.size() < kPaddedWidth) text.insert(0, kPaddedWidth - text.size(), '0');
  return text;
}

}  // namespace

NumericField::NumericField(int16_t x, int16_t y, int16_t size, std::string_view title, int16_t len)
    : TextField(x, y, size, title, len) {}

void NumericField::Show() const {
  const std::string text = GetStr();
  ShowTitle();
  SetColour(3);
  WriteText(text, Len);
}

IntegerField::IntegerField(int16_t x, int16_t y, std::string_view title, int16_t len, int32_t min,
                           int32_t max)
    : NumericField(x, y, kValueSize, title, len), Min(min), Max(max) {}

std::string IntegerField::GetStr() const {
  return std::to_string(LoadInteger(*this));
}

bool IntegerField::PutStr(std::string_view text) {
  const std::optional<int32_t> value = TextToInteger(text);
  // Both bounds are inclusive; with Min above Max no number is accepted.
  if (!value || *value < Min || *value > Max) return false;
  StoreInteger(*this, *value);
  return true;
}

std::string IntegerField::Takes() const {
  return "a whole number from " + std::to_string(Min) + " to " + std::to_string(Max);
}

PaddedIntegerField::PaddedIntegerField(int16_t x, int16_t y, std::string_view title, int16_t len,
                                       int32_t min, int32_t max)
    : IntegerField(x, y, title, len, min, max) {}

std::string PaddedIntegerField::GetStr() const {
  // The qualified name bypasses virtual dispatch; a plain GetStr() would call this override again
  // without end.
  return Padded(IntegerField::GetStr());
}

bool PaddedIntegerField::PutStr(std::string_view text) {
  // Leading blanks count towards the five characters: "   42" can pass as 42, while "42" is
  // refused before it is parsed.
  return text.size() == kPaddedWidth && IntegerField::PutStr(text);
}

std::string PaddedIntegerField::Takes() const {
  return "five digits, " + Padded(std::to_string(Min)) + " to " + Padded(std::to_string(Max));
}

RealField::RealField(int16_t x, int16_t y, std::string_view title, int16_t len, int16_t decimals)
    : NumericField(x, y, kValueSize, title, len), Decimals(decimals) {}

std::string RealField::GetStr() const {
  return RealToText(DecodeSixByteReal(RealValue(ValueBytes(), ValueSize())), Decimals);
}

bool RealField::PutStr(std::string_view text) {
  const std::optional<double> value = TextToReal(text);
  // The formatted length is what counts, not the typed one. With Decimals 2 and Len 5, "1234"
  // becomes "1234.00" and is refused, while "1.23456" becomes "1.23" and is taken.
  if (!value || static_cast<int>(RealToText(*value, Decimals).size()) > Len) return false;
  // TextToReal gives only values that the 6-byte real holds, so this
  // encoding is exact and cannot fail.
  const std::optional<SixByteReal> bytes = EncodeSixByteReal(*value);
  if (!bytes) return false;
  WriteValue(*this, *bytes);
  return true;
}

std::string RealField::Takes() const {
  return "a number of at most " + std::to_string(Len) + " characters";
}

}  // namespace vellix

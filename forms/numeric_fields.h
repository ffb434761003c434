// The text field kinds that hold numbers: a 32-bit integer within a range,
// the same shown with leading zeros to five characters, and a 6-byte real
// shown with a fixed number of decimals. The line editor works on their text;
// GetStr and PutStr convert with the conversions of forms/number_text.h.
//
// Values in card-record form: IntegerField and PaddedIntegerField 4 bytes,
// a little-endian 32-bit signed integer; RealField 6 bytes, a 6-byte real.
// A field whose Size is smaller than that (possible only for a field loaded
// from a damaged file) reads the bytes it has and takes the missing ones as
// zero, and writes only the bytes it has; bytes past the value are left
// alone. No kind reads or writes outside its value buffer.
//
// Virtual operations in slot order: Done, Clear, Edit, Show, GetStr, PutStr,
// as TextField. Clear (inherited) zero-fills: 0, shown as 00000 by the
// padded kind, and the real 0.0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/text_field.h"

namespace vellix {

class Stream;

// Shares one Show between the numeric kinds: the number right-aligned.
class NumericField : public TextField {
 public:
  // Init: TextField(x, y, size, title, len).
  NumericField(int16_t x, int16_t y, int16_t size, std::string_view title, int16_t len);

  // The title in colour entry 2 at (X, Y), then in entry 3 GetStr
  // right-aligned in Len characters: Len - length blanks first when that is
  // positive, then the text, written whole even when longer than Len.
  // Nothing is written after the text; the cursor stays at its end.
  void Show() const override;

 protected:
  // For load constructors: see TextField().
  NumericField() = default;
};

class IntegerField : public NumericField {
 public:
  static constexpr int16_t kValueSize = 4;

  // Init: NumericField(x, y, 4, title, len), then stores min and max.
  IntegerField(int16_t x, int16_t y, std::string_view title, int16_t len, int32_t min, int32_t max);
  // Load: the members that Field declares, then Len, Min, Max as one block
  // of 10 bytes.
  explicit IntegerField(Stream& stream);

  // The value in decimal: "-" for a negative value, no blanks, no leading
  // zeros (0 is "0"); at most 11 characters.
  std::string GetStr() const override;
  // Takes the text when TextToInteger converts it and Min <= value <= Max;
  // otherwise the value stays as it was and the result is false.
  bool PutStr(std::string_view text) override;
  // "a whole number from MIN to MAX".
  std::string Takes() const override;

  // Field's members, then Len, Min, Max. PaddedIntegerField stores the same.
  void Store(Stream& stream) const;

  // The range that PutStr accepts.
  int32_t Min = 0;
  int32_t Max = 0;

 protected:
  // For load constructors: see TextField(); Min and Max 0 until the loader
  // fills them.
  IntegerField() = default;
};

class PaddedIntegerField : public IntegerField {
 public:
  // Init: IntegerField(x, y, title, len, min, max).
  PaddedIntegerField(int16_t x, int16_t y, std::string_view title, int16_t len, int32_t min,
                     int32_t max);
  // Load: as IntegerField.
  explicit PaddedIntegerField(Stream& stream);

  // IntegerField's text with zeros in front of everything, the minus sign
  // included, up to 5 characters: 42 is "00042", -5 is "000-5", 123456 is
  // "123456".
  std::string GetStr() const override;
  // False unless the text has exactly 5 characters; then as IntegerField.
  bool PutStr(std::string_view text) override;
  // "five digits, MIN to MAX", both written as GetStr writes them.
  std::string Takes() const override;

 protected:
  PaddedIntegerField() = default;
};

class RealField : public NumericField {
 public:
  static constexpr int16_t kValueSize = 6;

  // Init: NumericField(x, y, 6, title, len), then stores decimals.
  RealField(int16_t x, int16_t y, std::string_view title, int16_t len, int16_t decimals);
  // Load: the members that Field declares, then Len, Decimals as one block
  // of 4 bytes.
  explicit RealField(Stream& stream);

  // RealToText of the value with Decimals, not padded.
  std::string GetStr() const override;
  // Converts with TextToReal; the text is taken only when that succeeds and
  // the value formatted as GetStr would format it has at most Len
  // characters. Then the converted value itself, not its rounded text, is
  // stored. Otherwise the value stays as it was and the result is false.
  bool PutStr(std::string_view text) override;
  // "a number of at most LEN characters".
  std::string Takes() const override;

  // Field's members, then Len, Decimals.
  void Store(Stream& stream) const;

  // Digits shown after the point; above 11 counts as 11, negative gives
  // exponent notation.
  int16_t Decimals = 0;

 protected:
  // For load constructors: see TextField(); Decimals 0 until the loader
  // fills it.
  RealField() = default;
};

}  // namespace vellix

// Card files built byte by byte for the tests, so that the fixtures
// do not come from the code under test. tests/support/card_bytes.py is its
// twin for the Python tests, with the same calls.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vellix::testing {

class CardBytes {
 public:
  CardBytes& U8(int value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    return *this;
  }
  CardBytes& I16(int value) { return U8(value).U8(value >> 8); }
  CardBytes& I32(int64_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return I16(static_cast<int>(bits & 0xFFFF)).I16(static_cast<int>(bits >> 16));
  }
  CardBytes& Raw(std::initializer_list<int> bytes) {
    for (int b : bytes) U8(b);
    return *this;
  }
  // A length byte and the characters (CP437 bytes).
  CardBytes& Text(std::string_view text) {
    U8(static_cast<int>(text.size()));
    bytes_.append(text);
    return *this;
  }
  // A string value of `size` bytes: the length byte, the text, zeros.
  CardBytes& StringValue(std::string_view text, int size) {
    Text(text);
    bytes_.append(static_cast<std::size_t>(size - 1) - text.size(), '\0');
    return *this;
  }

  CardBytes& Signature() { return Raw({0x66, 0x38, 0x29, 0x10}); }
  CardBytes& Window(int x1, int y1, int x2, int y2, int size) {
    return I16(x1).I16(y1).I16(x2).I16(y2).I16(size);
  }
  CardBytes& String(int x, int y, std::string_view title, int len) {
    return I16(1).I16(x).I16(y).I16(len + 1).Text(title).I16(len);
  }
  // kind 2: integer, 3: padded.
  CardBytes& Integer(int kind, int x, int y, std::string_view title, int len, int32_t min,
                     int32_t max) {
    return I16(kind).I16(x).I16(y).I16(4).Text(title).I16(len).I32(min).I32(max);
  }
  CardBytes& Real(int x, int y, std::string_view title, int len, int decimals) {
    return I16(4).I16(x).I16(y).I16(6).Text(title).I16(len).I16(decimals);
  }
  CardBytes& Slider(int x, int y, std::string_view title, int min, int max, int delta) {
    return I16(5).I16(x).I16(y).I16(2).Text(title).I16(min).I16(max).I16(delta);
  }
  CardBytes& EndFields() { return I16(0); }
  CardBytes& Cards(int count, int record_size) { return I16(count).I16(record_size); }

  const std::string& str() const { return bytes_; }

 private:
  std::string bytes_;
};

// A card file of one string field titled `title` and `count` cards of 40
// bytes, "card 0", "card 1", ...: records that differ from each other, so
// that a mixture of two files, or one cut short, shows.
inline std::string NumberedCards(int count, std::string_view title) {
  CardBytes file;
  file.Signature().Window(2, 2, 79, 24, 40).String(2, 2, title, 39).EndFields().Cards(count, 40);
  for (int i = 0; i < count; ++i) file.StringValue("card " + std::to_string(i), 40);
  return file.str();
}

}  // namespace vellix::testing

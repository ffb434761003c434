/*
 * Converts between text and a length byte followed by characters, clamping to the buffer.
 */
#include "forms/string_field.h"

#include <algorithm>
#include <cstring>

#include "forms/field_kind.h"

namespace vellix {

StringField::StringField(int16_t x, int16_t y, std::string_view title, int16_t len)
    : TextField(x, y, static_cast<int16_t>(len + 1), title, len) {}

std::string StringField::GetStr() const {
  return std::string(StringText(ValueBytes(), ValueSize()));
}

bool StringField::PutStr(std::string_view text) {
  const std::size_t size = ValueSize();
  // Without this return, size - 1 would wrap to a huge unsigned count.
  if (size == 0) return true;
  uint8_t* value = ValueBytes();
  const std::size_t length = std::min({text.size(), size - 1, kMaxFieldText});
  value[0] = static_cast<uint8_t>(length);
  // Bytes past the new text keep their old contents.
  if (length > 0) std::memcpy(value + 1, text.data(), length);
  return true;
}

}  // namespace vellix

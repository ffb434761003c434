/*
 * Holds what the field kinds share: a title kept as one length-prefixed buffer, a zeroed value
 * buffer sized by Size, and the drawing of the title.
 */
#include "forms/field.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "forms/colour_scheme.h"

namespace vellix {

Field::Field(int16_t x, int16_t y, int16_t size, std::string_view title) : X(x), Y(y), Size(size) {
  const std::size_t length = std::min(title.size(), kMaxGivenTitle);
  // The cast loses nothing, because the length was cut to 79 just before.
  uint8_t* characters = AllocateTitle(static_cast<uint8_t>(length));
  if (length > 0) std::memcpy(characters, title.data(), length);
  AllocateValue();
}

Field::~Field() = default;

void Field::Clear() {
  if (ValueSize() > 0) std::memset(Value.get(), 0, ValueSize());
}

// The view points into the title's buffer, so it is invalid once AllocateTitle has replaced that
// buffer.
std::string_view Field::TitleText() const {
  if (Title == nullptr) return {};
  return {reinterpret_cast<const char*>(Title.get() + 1), Title[0]};
}

uint8_t* Field::AllocateTitle(uint8_t length) {
  Title.reset(new uint8_t[std::size_t{length} + 1]());
  Title[0] = length;
  return Title.get() + 1;
}

// Reads Size through ValueSize, so Size must be set before the call.
void Field::AllocateValue() {
  const std::size_t size = ValueSize();
  Value.reset(size > 0 ? new uint8_t[size]() : nullptr);
}

void Field::ShowTitle() const {
  MoveCursor(X, Y);
  SetColour(2);
  WriteGlyphs(TitleText());
}

}  // namespace vellix

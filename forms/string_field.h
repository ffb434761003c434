// The text field whose value is the text itself: a length byte followed by
// up to Len characters, so that its Size is Len + 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/text_field.h"

namespace vellix {

class Stream;

class StringField : public TextField {
 public:
  // Init: TextField(x, y, Len + 1, title, len). The size wraps as a 16-bit
  // number, so a Len of 32767 gives a field without value bytes.
  StringField(int16_t x, int16_t y, std::string_view title, int16_t len);
  // Load: the members that Field declares, then Len (2 bytes).
  explicit StringField(Stream& stream);

  // Done, Clear (the empty string), Edit and Show are inherited.

  // The stored string. A value whose length byte exceeds Size - 1 (a
  // damaged card record) gives only the characters inside the buffer; at
  // most 79 characters in any case.
  std::string GetStr() const override;
  // Stores the text's first 79 characters, or fewer when the buffer holds
  // fewer (Size - 1; nothing when Size <= 0). Always true.
  bool PutStr(std::string_view text) override;

  // Field's members, then Len.
  void Store(Stream& stream) const;

 protected:
  // For the load constructor: see TextField().
  StringField() = default;
};

}  // namespace vellix

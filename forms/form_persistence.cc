/*
 * Moves a form as a 10-byte head, five 16-bit numbers at the same offsets both ways, followed
 * directly by its field list.
 */
#include <array>

#include "forms/form.h"
#include "streams/byte_coding.h"
#include "streams/stream.h"

namespace vellix {

Form::Form(Stream& stream) {
  std::array<uint8_t, 10> record{};
  stream.Read(record.data(), static_cast<uint16_t>(record.size()));
  X1 = GetInt16(record.data());
  Y1 = GetInt16(record.data() + 2);
  X2 = GetInt16(record.data() + 4);
  Y2 = GetInt16(record.data() + 6);
  // The record starts as zeros, so a head that could not be read gives Size 0, and Get and Put
  // then copy nothing.
  Size = GetInt16(record.data() + 8);
  Fields.Load(stream);
}

void Form::Store(Stream& stream) const {
  std::array<uint8_t, 10> record{};
  PutInt16(record.data(), X1);
  PutInt16(record.data() + 2, Y1);
  PutInt16(record.data() + 4, X2);
  PutInt16(record.data() + 6, Y2);
  PutInt16(record.data() + 8, Size);
  stream.Write(record.data(), static_cast<uint16_t>(record.size()));
  Fields.Store(stream);
}

}  // namespace vellix

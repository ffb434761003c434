/*
 * Moves a field's members between memory and a stream. StoreField and LoadField find the table row
 * of a class and call through it into that kind's Store or load constructor, which moves the
 * shared members first and its own block second. Nothing in the stream marks where a block starts,
 * so a load constructor must read the same widths in the same order as the matching Store writes,
 * or whatever follows is misread.
 */
#include "forms/field_persistence.h"

#include <array>
#include <cstddef>
#include <typeinfo>

#include "forms/field.h"
#include "forms/field_kind.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

// The kind's own members travel as one block of N bytes, a single Read or
// Write; a failed read leaves the block zero.
template <std::size_t N>
using Block = std::array<uint8_t, N>;

template <std::size_t N>
Block<N> ReadBlock(Stream& stream) {
  Block<N> block{};
  stream.Read(block.data(), static_cast<uint16_t>(N));
  return block;
}

template <std::size_t N>
void WriteBlock(Stream& stream, const Block<N>& block) {
  stream.Write(block.data(), static_cast<uint16_t>(N));
}

}  // namespace

// typeid on the reference gives the object's dynamic class, and the row must match it exactly; a
// base class's row is not used instead.
void StoreField(const ListNode& object, Stream& stream) {
  const FieldKindInfo* entry = FindKind(typeid(object));
  if (entry != nullptr) entry->store(object, stream);
}

ListNode* LoadField(Stream& stream, KindRef kind) {
  const FieldKindInfo* entry = kind == nullptr ? nullptr : FindKind(*kind);
  return entry == nullptr ? nullptr : entry->load(stream);
}

// Six bytes of place and size, one length byte, then the characters without a terminator: the
// title "Name:" takes 6 + 1 + 5 = 12 bytes.
void Field::StoreFieldMembers(Stream& stream) const {
  Block<6> place{};
  PutInt16(place.data(), X);
  PutInt16(place.data() + 2, Y);
  PutInt16(place.data() + 4, Size);
  WriteBlock(stream, place);
  const std::string_view title = TitleText();
  const auto length = static_cast<uint8_t>(title.size());
  stream.Write(&length, 1);
  stream.Write(title.data(), length);
}

void Field::LoadFieldMembers(Stream& stream) {
  const Block<6> place = ReadBlock<6>(stream);
  X = GetInt16(place.data());
  Y = GetInt16(place.data() + 2);
  Size = GetInt16(place.data() + 4);
  // The length has to arrive before the title's buffer can be made; starting at 0, it gives an
  // empty title when the read delivers nothing.
  uint8_t length = 0;
  stream.Read(&length, 1);
  stream.Read(AllocateTitle(length), length);
  AllocateValue();
}

StringField::StringField(Stream& stream) {
  LoadFieldMembers(stream);
  const Block<2> own = ReadBlock<2>(stream);
  Len = GetInt16(own.data());
}

void StringField::Store(Stream& stream) const {
  StoreFieldMembers(stream);
  Block<2> own{};
  PutInt16(own.data(), Len);
  WriteBlock(stream, own);
}

IntegerField::IntegerField(Stream& stream) {
  LoadFieldMembers(stream);
  const Block<10> own = ReadBlock<10>(stream);
  Len = GetInt16(own.data());
  Min = GetInt32(own.data() + 2);
  Max = GetInt32(own.data() + 6);
}

void IntegerField::Store(Stream& stream) const {
  StoreFieldMembers(stream);
  Block<10> own{};
  PutInt16(own.data(), Len);
  PutInt32(own.data() + 2, Min);
  PutInt32(own.data() + 6, Max);
  WriteBlock(stream, own);
}

// Reads the same 10 bytes as an integer field; nothing in them tells the two apart, only the kind
// given to LoadField does.
PaddedIntegerField::PaddedIntegerField(Stream& stream) : IntegerField(stream) {}

RealField::RealField(Stream& stream) {
  LoadFieldMembers(stream);
  const Block<4> own = ReadBlock<4>(stream);
  Len = GetInt16(own.data());
  Decimals = GetInt16(own.data() + 2);
}

void RealField::Store(Stream& stream) const {
  StoreFieldMembers(stream);
  Block<4> own{};
  PutInt16(own.data(), Len);
  PutInt16(own.data() + 2, Decimals);
  WriteBlock(stream, own);
}

// A slider has no Len, so its block starts with Min, and its limits are 16 bits wide where an
// integer's are 32.
SliderField::SliderField(Stream& stream) {
  LoadFieldMembers(stream);
  const Block<6> own = ReadBlock<6>(stream);
  Min = GetInt16(own.data());
  Max = GetInt16(own.data() + 2);
  Delta = GetInt16(own.data() + 4);
}

void SliderField::Store(Stream& stream) const {
  StoreFieldMembers(stream);
  Block<6> own{};
  PutInt16(own.data(), Min);
  PutInt16(own.data() + 2, Max);
  PutInt16(own.data() + 4, Delta);
  WriteBlock(stream, own);
}

}  // namespace vellix

// The field kinds in one table: for each kind its name in layouts and
// messages, its C++ class, the bytes its value takes in a card record,
// whether its value is a number (whole, with a fraction, on a scale) and how
// it is aligned, which characters its shown text can hold, the members that
// a layout gives it and the field it makes of them, the cells and text that
// show its value, how it takes a text as its value, and how it travels
// through a stream. Everything that tells kinds apart asks this table
// (outside forms/ a test fails on a switch over kinds or a comparison with
// one); adding a kind means a row here and the kind's own files.
//
// Also the one reading of values from their bytes in a card record, which
// the kinds themselves use on their value buffers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "forms/six_byte_real.h"
#include "forms/text_field.h"
#include "streams/byte_coding.h"

namespace vellix {

class Field;
class ListNode;
class Stream;

// In the order of the table.
enum class FieldKind : uint8_t { kString, kInteger, kPadded, kReal, kSlider };

// One of the members that a kind adds to its place and title, in layouts
// and in descriptions of a form: its name there, its value in a field, and
// the whole numbers that a layout may give it (its C++ member's range; the
// kind's layout_fault tells which of those make no field).
struct KindMember {
  std::string_view name;
  int32_t (*get)(const Field& field);
  int32_t least;
  int32_t most;
};

// A layout's member that makes no field of the kind, and why ("is below 1:
// 0").
struct MemberFault {
  std::string_view member;
  std::string reason;
};

// Why a number kind refused a text as its value, for the words of whoever
// reads values.
struct NumberRefusal {
  enum Reason : uint8_t {
    kTaken,
    kNotWhole,  // not a whole number at all
    kNotReal,   // not a number that a real can hold
    kBelow,     // bound: the lowest value
    kAbove,     // bound: the highest value
    kOffStep,   // bound: the step, from: the scale's first value
    kTooWide,   // bound: the field's characters, shown: the value as shown
  };
  Reason reason = kTaken;
  int32_t bound = 0;
  int32_t from = 0;
  std::string shown;
};

struct FieldKindInfo {
  FieldKind kind;
  // "string", "integer", "padded", "real", "slider".
  std::string_view name;
  // The exact class of its fields (not a class derived from it).
  const std::type_info& type;
  // The bytes of its value; 0 for the string, whose value is Len + 1 bytes.
  int16_t value_size;
  // True when its data value is a number (JSON writes it unquoted).
  bool number;
  // True when its number can have a fraction: its value is a 6-byte real,
  // which RealValue reads. False for whole numbers and the string.
  bool fractional;
  // True when its value is picked on a scale of steps rather than typed.
  bool scale;
  // True when its value bytes are a length byte and the characters that it
  // counts (StringText reads them), which is its shown text.
  bool counted_text;
  // True when the screen shows its value right-aligned in the field's Len.
  bool right_aligned;
  // Every character that its shown text can hold, letters folded to small;
  // empty when any character can appear.
  std::string_view shows;
  // Its own members in the order that layouts give them: "length" (Len),
  // "min", "max", "decimals", "delta" as the kind has them.
  std::span<const KindMember> members;
  // The number that a text names as a value of the kind is read (the
  // fields' text to integer or real conversion, the real rounded to its 6
  // bytes), comparable with NumberValue; null for the string.
  std::optional<double> (*number_of_text)(std::string_view text);
  // Which of the members' values, given in the order of `members` and each
  // within its range, make no field of the kind; nothing when they make one.
  std::optional<MemberFault> (*layout_fault)(std::span<const int32_t> values);
  // A field of the kind from its place, title and members' values, which
  // layout_fault takes.
  std::unique_ptr<Field> (*make)(int16_t x, int16_t y, std::string_view title,
                                 std::span<const int32_t> values);
  // The cells that the field's value takes on the card.
  int32_t (*shown_width)(const Field& field);
  // The field's value as the card shows it (see ShownText).
  std::string (*shown)(const Field& field);
  // The number that its value bytes hold (see NumberValue); null for the
  // string.
  double (*number_value)(const uint8_t* value, std::size_t size);
  // Stores a text as the value of a field of a number kind, as its editor
  // would take it, and the field's cleared value for the text of a zero; the
  // field keeps what it held when the text is refused. Null for the
  // string, whose text is its value.
  NumberRefusal (*take)(Field& field, std::string_view text);
  // Its load constructor and its Store, as a stream's registry calls them.
  ListNode* (*load)(Stream& stream);
  void (*store)(const ListNode& object, Stream& stream);
};

// The rows, one per kind in FieldKind order.
std::span<const FieldKindInfo> FieldKinds();
inline const FieldKindInfo& KindInfo(FieldKind kind) {
  return FieldKinds()[static_cast<std::size_t>(kind)];
}

// The row of the field's exact class; null for a class that is none of the
// kinds.
const FieldKindInfo* FindKind(const std::type_info& type);
const FieldKindInfo* FindKind(const Field& field);
// The kind of a field. REQUIRES: the field is of one of the kinds (every
// field that a card file stream or a layout builds is).
FieldKind KindOf(const Field& field);

inline std::string_view KindName(FieldKind kind) {
  return KindInfo(kind).name;
}
// The kind named so, if any.
std::optional<FieldKind> KindNamed(std::string_view name);
// The names of all kinds for a message: "string, integer, padded, real,
// slider".
std::string KindNames();
inline bool IsNumber(FieldKind kind) {
  return KindInfo(kind).number;
}
// True for a whole number that is typed (not picked on a scale).
inline bool IsTypedWholeNumber(FieldKind kind) {
  const FieldKindInfo& info = KindInfo(kind);
  return info.number && !info.fractional && !info.scale;
}

// The value in the field of its kind's member named so ("min"); nothing
// when its kind has no such member or the field is of no kind.
std::optional<int32_t> MemberOf(const Field& field, std::string_view name);

// The field's value as the card shows it, from what its value bytes hold: a
// text field's GetStr, a slider's value in decimal. Empty for a field of no
// kind.
std::string ShownText(const Field& field);

// The cells that the field's value takes on the card: its Len (none when
// below 0), a slider's scale. 0 for a field of no kind.
int32_t ShownWidth(const Field& field);

// The bytes that the field's value needs by its kind: the fixed size, or a
// string's Len + 1 (at least the length byte); 0 for a field of no kind.
int32_t NeededSize(const Field& field);

// Values read from their `size` bytes in a card record (`size` being the
// field's ValueSize). A value smaller than its kind's (only a damaged file
// holds one) takes the missing bytes as zero; no byte past `size` is read.

// The characters of a string value: those that the length byte counts, no
// more than the bytes hold and at most 79 (what a string field shows).
// Empty for a size of 0.
inline std::string_view StringText(const uint8_t* value, std::size_t size) {
  if (size == 0) return {};
  const std::size_t length = std::min({std::size_t{value[0]}, size - 1, kMaxFieldText});
  return {reinterpret_cast<const char*>(value + 1), length};
}

// The value's first `width` bytes, those that it lacks as zero.
template <std::size_t width>
std::array<uint8_t, width> Widened(const uint8_t* value, std::size_t size) {
  std::array<uint8_t, width> bytes{};
  if (size > 0) std::memcpy(bytes.data(), value, std::min(size, width));
  return bytes;
}

// An integer or padded integer: 32 bits, little-endian.
inline int32_t IntegerValue(const uint8_t* value, std::size_t size) {
  return GetInt32(Widened<4>(value, size).data());
}
inline SixByteReal RealValue(const uint8_t* value, std::size_t size) {
  return Widened<kSixByteRealSize>(value, size);
}
// A slider: 16 bits, little-endian.
inline int16_t SliderValue(const uint8_t* value, std::size_t size) {
  return GetInt16(Widened<2>(value, size).data());
}
// The value of a number kind as a double (exact for every kind); 0 for the
// string.
double NumberValue(FieldKind kind, const uint8_t* value, std::size_t size);

}  // namespace vellix

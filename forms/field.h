// The root of every field kind: a titled entry at a fixed place in a form's
// window, owning a value buffer that holds the field's share of a card
// record byte for byte, so that forms move whole records by plain copies.
//
// Virtual operations in slot order: Done (the destructor), Clear, Edit,
// Show. Derived kinds keep this order and add their own after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "forms/key_codes.h"
#include "streams/node_list.h"

namespace vellix {

class Stream;

// Titles given to a constructor keep at most this many characters; titles
// read from a card file may hold up to 255.
inline constexpr std::size_t kMaxGivenTitle = 79;

class Field : public ListNode {
 public:
  // Init. Stores the place and the size, copies at most the first 79
  // characters of the title (CP437) and allocates a value of Size bytes
  // (none when Size <= 0). The value's bytes start zero, but mean something
  // only after Clear or after a form has copied a card record into them.
  // The Next link is set when the field is appended to a form.
  Field(int16_t x, int16_t y, int16_t size, std::string_view title);

  // Done: frees Value and Title.
  ~Field() override;

  // Fills all Size bytes of the value with zero bytes.
  virtual void Clear();
  // Lets the user change the value on the screen, relative to the current
  // window, and returns the KeyCode that ended the editing: one of KeyUp,
  // KeyAccept, KeyEnter, KeyDown, KeyEscape.
  virtual KeyCode Edit() = 0;
  // Draws the field from its stored value, relative to the current window.
  virtual void Show() const = 0;

  // The title's characters (0 to 255 of them), without the length byte.
  std::string_view TitleText() const;
  // The value buffer: ValueSize() bytes, which is Size when Size > 0 and 0
  // otherwise (then ValueBytes() may be null). No operation of any field
  // kind touches a byte outside it.
  uint8_t* ValueBytes() { return Value.get(); }
  const uint8_t* ValueBytes() const { return Value.get(); }
  std::size_t ValueSize() const { return Size > 0 ? static_cast<std::size_t>(Size) : 0; }

  // The first half of every kind's Store: X, Y, Size (16-bit little-endian),
  // then the title as its length byte and characters, 7 + n bytes. The kind
  // writes its own members after it; the value is never written.
  void StoreFieldMembers(Stream& stream) const;

  // Column of the title's first character and row, 1-based, relative to the
  // window of the form that shows the field; the value's length in bytes.
  // Size must not change once the value is allocated.
  int16_t X = 0;
  int16_t Y = 0;
  int16_t Size = 0;

 protected:
  // For load constructors: place and size 0, an empty title (no buffer yet)
  // and no value. The loader fills X, Y and Size, then calls AllocateTitle
  // and AllocateValue.
  Field() = default;

  // The first half of every kind's load constructor, reading what
  // StoreFieldMembers writes: X, Y and Size as read (not checked), a title
  // of n + 1 bytes for the length byte n (0 to 255) and a zero-filled value
  // of Size bytes (none when Size <= 0). A failed read leaves zeros, so a
  // damaged stream gives zero members and an empty title, never garbage.
  void LoadFieldMembers(Stream& stream);

  // Replaces the title by a buffer of exactly length + 1 bytes, the length
  // byte first, and returns where its `length` characters go. The
  // characters start zero.
  uint8_t* AllocateTitle(uint8_t length);
  // Replaces the value by a buffer of exactly Size bytes (none when
  // Size <= 0), zero-filled.
  void AllocateValue();

  // Cursor to (X, Y) of the current window, then the title in colour entry
  // 2. MoveCursor ignores a place outside the window, so a field placed
  // there is drawn from wherever the cursor stands.
  void ShowTitle() const;

 private:
  // Length-prefixed title; null until allocated, which reads as empty.
  std::unique_ptr<uint8_t[]> Title;
  std::unique_ptr<uint8_t[]> Value;
};

}  // namespace vellix

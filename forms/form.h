// A form: a rectangle of the screen with the ordered list of its fields. It
// draws the fields in its window, lets the user edit them one after the
// other, copies their values to and from one card record (the values end
// to end in form order) and resets them.
//
// Every operation that draws or edits sets the console window to the
// form's rectangle and leaves the whole 80x25 screen as the current window
// afterwards. The coordinates go to SetWindow as 8-bit values; a rectangle
// that SetWindow refuses leaves the window as it was.
#pragma once

#include <cstdint>

#include "forms/field.h"
#include "forms/key_codes.h"
#include "streams/node_list.h"

namespace vellix {

class Stream;

class Form {
 public:
  // Init: stores the window, Size 0, no fields.
  Form(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
  // Load: X1, Y1, X2, Y2, Size (16-bit little-endian, taken as read: Size
  // is not recomputed from the fields), then the fields through the
  // stream's Get up to the first null: the end mark, a TypeId that the
  // stream does not know, or a stream error. The stream's Status is not
  // looked at; the caller tests it after the whole transfer.
  // REQUIRES: every kind that the stream registers is a Field kind.
  explicit Form(Stream& stream);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  // Done: destroys every field, first to last.
  virtual ~Form();

  // Appends the field and adds its Size to the form's Size (16-bit, wraps).
  // The form takes ownership. REQUIRES: the field is in no list.
  void Add(Field* field);
  // Draws every field, first to last; with erase the window is first
  // blanked in colour entry 1.
  void Show(bool erase);
  // Clear of every field, first to last. Draws nothing.
  void Clear();
  // Hands the keyboard to each field's Edit in turn, starting with the
  // first: KeyEnter and KeyDown go to the next field (after the last, the
  // first), KeyUp to the previous one (before the first, the last); ends on
  // KeyAccept or KeyEscape and returns it. Draws nothing itself. A form
  // without fields returns KeyEscape at once.
  KeyCode Edit();
  // Copy every field's value to / from the record, end to end in form
  // order. REQUIRES: the record holds at least Size bytes. Only bytes below
  // Size are touched, and a field with Size <= 0 takes no room, whatever a
  // damaged file gave the fields.
  void Get(uint8_t* record) const;
  void Put(const uint8_t* record);

  // Writes X1, Y1, X2, Y2, Size, then every field through the stream's Put
  // and the end mark (TypeId 0). Values are not written: they live in the
  // card records. REQUIRES: the stream registers every field's kind.
  void Store(Stream& stream) const;

  int16_t X1 = 0;
  int16_t Y1 = 0;
  int16_t X2 = 0;
  int16_t Y2 = 0;
  // The length of one card record.
  int16_t Size = 0;
  // The fields in form order; every node is a Field, owned by the form.
  NodeList Fields;

 protected:
  // For the load constructor: all zero, no fields.
  Form() = default;

 private:
  void SetFormWindow() const;
};

}  // namespace vellix

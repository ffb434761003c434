/*
 * Walks the field list to draw, edit and copy a form. Show and Edit set the form's window before
 * they call a field and give the whole screen back at the end. Get and Put step through the list
 * alike, so a value's place in the record is the sum of the value sizes before it; reordering
 * fields changes the layout of the records.
 */
#include "forms/form.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "forms/colour_scheme.h"

namespace vellix {

namespace {

Field* AsField(ListNode* node) {
  return static_cast<Field*>(node);
}

void SetWholeScreen() {
  SetWindow(1, 1, kScreenColumns, kScreenRows);
}

}  // namespace

Form::Form(int16_t x1, int16_t y1, int16_t x2, int16_t y2) : X1(x1), Y1(y1), X2(x2), Y2(y2) {
  Fields.Clear();
}

Form::~Form() {
  Fields.DeleteAll();
}

void Form::Add(Field* field) {
  Fields.Append(field);
  Size = static_cast<int16_t>(Size + field->Size);
}

void Form::SetFormWindow() const {
  SetWindow(static_cast<uint8_t>(X1), static_cast<uint8_t>(Y1), static_cast<uint8_t>(X2),
            static_cast<uint8_t>(Y2));
}

void Form::Show(bool erase) {
  SetFormWindow();
  if (erase) {
    SetColour(1);
    ClearWindow();
  }
  for (ListNode* p = Fields.First(); p != nullptr; p = Fields.Next(p)) AsField(p)->Show();
  SetWholeScreen();
}

void Form::Clear() {
  for (ListNode* p = Fields.First(); p != nullptr; p = Fields.Next(p)) AsField(p)->Clear();
}

KeyCode Form::Edit() {
  // Without this test First would give no field to edit; the window is still set, so that both
  // ways out leave the whole screen.
  if (Fields.IsEmpty()) {
    SetWholeScreen();
    return KeyEscape;
  }
  SetFormWindow();
  ListNode* current = Fields.First();
  KeyCode key;
  do {
    key = AsField(current)->Edit();
    if (key == KeyEnter || key == KeyDown) {
      // The raw link runs round from the last field to the first, unlike Fields.Next, whose null
      // ends the other loops.
      current = current->Next;
    } else if (key == KeyUp) {
      current = current->Prev();
    }
  } while (key != KeyAccept && key != KeyEscape);
  SetWholeScreen();
  return key;
}

// The walk keeps offset <= Size, so offset + a field's size stays far
// inside int and no copy reaches past byte Size - 1 of the record, even
// when a damaged file's Size is smaller than the sum of the fields.
void Form::Get(uint8_t* record) const {
  const int record_size = Size;
  int offset = 0;
  // With Size 10 and values of 6 and 8 bytes, the first copies 6, the second min(8, 4) = 4, and
  // offset 10 ends the walk.
  for (ListNode* p = Fields.First(); p != nullptr && offset < record_size; p = Fields.Next(p)) {
    const Field* field = AsField(p);
    const int count = std::min(static_cast<int>(field->ValueSize()), record_size - offset);
    if (count > 0)
      std::memcpy(record + offset, field->ValueBytes(), static_cast<std::size_t>(count));
    offset += count;
  }
}

// A value cut short by Size gets only its leading bytes; the rest of it, and the fields after it,
// keep what they held.
void Form::Put(const uint8_t* record) {
  const int record_size = Size;
  int offset = 0;
  for (ListNode* p = Fields.First(); p != nullptr && offset < record_size; p = Fields.Next(p)) {
    Field* field = AsField(p);
    const int count = std::min(static_cast<int>(field->ValueSize()), record_size - offset);
    if (count > 0)
      std::memcpy(field->ValueBytes(), record + offset, static_cast<std::size_t>(count));
    offset += count;
  }
}

}  // namespace vellix

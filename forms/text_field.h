// The field kinds whose value is edited as one line of text. A text field
// reaches its value only through two conversions: GetStr (value to text)
// and PutStr (text to value, with the right to refuse).
//
// Texts between a text field and its line editor are CP437 strings of at
// most kMaxFieldText (79) characters: GetStr returns at most that many, and
// every copy into such a text keeps at most the first 79 characters.
//
// Virtual operations in slot order: Done, Clear, Edit, Show (from Field),
// then GetStr, PutStr, Takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forms/field.h"

namespace vellix {

inline constexpr std::size_t kMaxFieldText = 79;

class TextField : public Field {
 public:
  // Init: Field(x, y, size, title), then stores len.
  TextField(int16_t x, int16_t y, int16_t size, std::string_view title, int16_t len);

  // Done and Clear are inherited from Field.

  // The line editor. Starts from GetStr with the cursor before the first
  // character; a character typed as the very first key replaces the whole
  // text, later characters are inserted (never typed over) while the text
  // is shorter than Len, and the text never exceeds 79 characters.
  // KeyEnter, KeyDown, KeyUp and KeyAccept store the text through PutStr
  // and, when it is taken, redraw the field through its own Show and end
  // the editing; a refused text is answered by Beep, the cursor goes back
  // to the start and editing goes on; when the kind says what it Takes,
  // row 25 of the screen shows " TITLE: " and that, in colour entry 1, until
  // the next key, which then gives the row back as it was and is taken as
  // usual. KeyEscape ends without storing (the
  // screen keeps the working text). Cursor keys, KeyDelete, KeyBackspace,
  // KeyClearLine and KeyRestore (the value as stored when editing began)
  // edit the text; a key that cannot act does nothing silently; every other
  // key is answered by Beep. Returns the ending key.
  KeyCode Edit() override;
  // Title in colour entry 2 at (X, Y), directly followed by GetStr in entry
  // 3, padded with blanks to Len characters. The cursor stays where the
  // writing ended.
  void Show() const override;

  // The value as text, at most 79 characters.
  virtual std::string GetStr() const = 0;
  // Stores the text (at most 79 characters) into the value and returns
  // true, or leaves the value as it was and returns false. Never writes
  // outside the value buffer, whatever Size and Len are.
  virtual bool PutStr(std::string_view text) = 0;
  // What PutStr takes, in words, for the editor to say when it refuses a
  // text ("a whole number from 1900 to 2100"); empty for a kind that takes
  // every text.
  virtual std::string Takes() const { return {}; }

  // Width of the value on the screen, and the most characters the line
  // editor takes (it never takes more than 79).
  int16_t Len = 0;

 protected:
  // For load constructors: see Field(); Len 0 until the loader fills it.
  TextField() = default;

  // The text layout, shared by Show and the line editor: the title, then
  // the text (at most its first 79 characters) in entry 3, then
  // Len - length(text) blanks when that is positive.
  void ShowText(std::string_view text) const;
};

}  // namespace vellix

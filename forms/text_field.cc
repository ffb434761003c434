/*
 * Draws the title and value as one line, from the stored value or a given text.
 */
#include "forms/text_field.h"

#include "console/console.h"
#include "forms/colour_scheme.h"

namespace vellix {

TextField::TextField(int16_t x, int16_t y, int16_t size, std::string_view title, int16_t len)
    : Field(x, y, size, title), Len(len) {}

void TextField::Show() const {
  ShowText(GetStr());
}

void TextField::ShowText(std::string_view text) const {
  text = text.substr(0, kMaxFieldText);
  ShowTitle();
  SetColour(3);
  WriteGlyphs(text);
  // Signed, so Len 5 with 8 characters gives -3 and no padding.
  const int blanks = int{Len} - static_cast<int>(text.size());
  if (blanks > 0) WriteText({}, blanks);
}

}  // namespace vellix

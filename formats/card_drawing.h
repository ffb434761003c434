// A card drawn as the browser draws it, off any screen: the one drawing
// that the text and html exports read back, on a console of its own over
// an OffscreenDevice.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/offscreen_device.h"
#include "forms/form.h"

namespace vellix::formats {

// The 80x25 cells of the screen, two bytes each (the character, then the
// attribute), row after row.
struct ScreenCells {
  const uint8_t* bytes = nullptr;
  const uint8_t* Row(int row) const { return bytes + row * kScreenColumns * 2; }
};

class CardDrawing {
 public:
  CardDrawing();
  CardDrawing(const CardDrawing&) = delete;
  CardDrawing& operator=(const CardDrawing&) = delete;

  // Puts the record in the form's fields and draws the form as the browser
  // draws a card (Form::Show): the form's window blanked in entry 1 of the
  // colour scheme, the fields' titles and values, the slider scales. The
  // screen around the window is blank in entry 0, without the browser's
  // pattern, title and status line. The cells stay until the next Draw.
  // REQUIRES: record holds the form's record of Size bytes.
  ScreenCells Draw(Form& form, const uint8_t* record);

  // The window that Show blanks: the form's corners as bytes, as the
  // console takes them, or the whole screen when the console refuses them.
  static Window ShownWindow(const Form& form);

 private:
  OffscreenDevice device_;
  Console console_;
  // Where the window was blanked by the last Draw: around it the screen is
  // blank in entry 0.
  Window window_;
  bool screen_blank_ = false;
};

}  // namespace vellix::formats

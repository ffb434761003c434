#include "formats/card_drawing.h"

#include <utility>

#include "forms/colour_scheme.h"

namespace vellix::formats {

CardDrawing::CardDrawing() : device_(ColourScheme[0]), console_(device_) {
  // Nothing but the console writes on this screen.
  console_.SkipBlankedCells(true);
}

Window CardDrawing::ShownWindow(const Form& form) {
  const int x1 = static_cast<uint8_t>(form.X1);
  const int y1 = static_cast<uint8_t>(form.Y1);
  const int x2 = static_cast<uint8_t>(form.X2);
  const int y2 = static_cast<uint8_t>(form.Y2);
  if (x1 >= 1 && y1 >= 1 && x1 <= x2 && y1 <= y2 && x2 <= kScreenColumns && y2 <= kScreenRows) {
    return Window{x1, y1, x2, y2};
  }
  return Window{};
}

ScreenCells CardDrawing::Draw(Form& form, const uint8_t* record) {
  const ConsoleInstallation installed(console_);
  form.Put(record);
  // Show draws inside the form's window alone, so the screen around it
  // needs blanking only when another form's window was drawn before.
  const Window window = ShownWindow(form);
  if (!screen_blank_ || window.x1 != window_.x1 || window.y1 != window_.y1 ||
      window.x2 != window_.x2 || window.y2 != window_.y2) {
    console_.SetWindow(1, 1, kScreenColumns, kScreenRows);
    SetColour(0);
    console_.ClearWindow();
    window_ = window;
    screen_blank_ = true;
  }
  form.Show(true);
  const VideoAdapter& adapter = std::as_const(console_).Adapter();
  return ScreenCells{adapter.Segment(adapter.ActiveSegment())};
}

}  // namespace vellix::formats

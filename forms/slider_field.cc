#include "forms/slider_field.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "forms/colour_scheme.h"
#include "forms/field_kind.h"
#include "forms/sounds.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

constexpr uint8_t kShadeCell = 176;
constexpr uint8_t kBlockCell = 219;
constexpr int kMaxCells = SliderField::kMostCells;

// A Delta below 1 would stand still or walk backwards; it counts as 1.
int Step(int16_t delta) {
  return std::max<int>(delta, 1);
}

// One step of the working value. The steps are not clamped to Min..Max, but
// a step that would pass -32768 or 32767 stops there: wrapping round would
// throw the value to the far end of the scale.
int16_t Moved(int16_t value, int by) {
  return static_cast<int16_t>(std::clamp(int{value} + by, int{INT16_MIN}, int{INT16_MAX}));
}

}  // namespace

SliderField::SliderField(int16_t x, int16_t y, std::string_view title, int16_t min, int16_t max,
                         int16_t delta)
    : Field(x, y, kValueSize, title), Min(min), Max(max), Delta(delta) {}

int16_t SliderField::StoredValue() const {
  return SliderValue(ValueBytes(), ValueSize());
}

void SliderField::SetValue(int16_t value) {
  std::array<uint8_t, kValueSize> bytes{};
  PutInt16(bytes.data(), value);
  const std::size_t count = std::min(bytes.size(), ValueSize());
  if (count > 0) std::memcpy(ValueBytes(), bytes.data(), count);
}

void SliderField::Clear() {
  // Max - Min lies in -65535..65535, so its half fits in 16 bits.
  SetValue(static_cast<int16_t>((int{Max} - int{Min}) / 2));
}

int SliderField::ScaleCells() const {
  return Max < Min ? 0 : std::min((int{Max} - int{Min}) / Step(Delta) + 1, kMaxCells);
}

std::string SliderField::ValueCells(int16_t v) const {
  const int step = Step(Delta);
  const int cells = ScaleCells();
  std::string scale(static_cast<std::size_t>(cells), static_cast<char>(kShadeCell));
  const int cell = (int{v} - int{Min}) / step + 1;
  if (cell >= 1 && cell <= cells)
    scale[static_cast<std::size_t>(cell - 1)] = static_cast<char>(kBlockCell);
  // Appended one by one: a literal in front of a temporary string makes g++
  // warn of an overlap that cannot happen.
  std::string text(" ");
  text.append(std::to_string(Min)).append(" ").append(scale).append(" ");
  text.append(std::to_string(Max)).append(" ");
  return text;
}

void SliderField::ShowValue(int16_t v) const {
  const std::string text = ValueCells(v);
  ShowTitle();
  SetColour(3);
  WriteText(text);
}

void SliderField::Show() const {
  ShowValue(StoredValue());
}

KeyCode SliderField::Edit() {
  const int step = Step(Delta);
  int16_t working = StoredValue();
  for (;;) {
    ShowValue(working);
    // On the first character of the written Min.
    MoveCursor(int{X} + static_cast<int>(TitleText().size()) + 1, Y);
    const KeyCode key = ReadKeyCode();
    switch (key) {
      case KeyLeft:
        if (working > Min) working = Moved(working, -step);
        break;
      case KeyRight:
        if (working < Max) working = Moved(working, step);
        break;
      case KeyHome:
        working = Min;
        break;
      case KeyEnd:
        working = Max;
        break;
      case KeyRestore:
        working = StoredValue();
        break;
      case KeyEnter:
      case KeyDown:
      case KeyUp:
      case KeyAccept:
      case KeyEscape:
        if (key != KeyEscape) SetValue(working);
        return key;
      default:
        Beep();
        break;
    }
  }
}

}  // namespace vellix

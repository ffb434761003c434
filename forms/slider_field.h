// A field whose value, a 16-bit signed integer, is chosen with the cursor
// keys on a horizontal scale from Min to Max in steps of Delta, instead of
// being typed. Its value is 2 bytes little-endian; Size is 2.
//
// The scale has n = (Max - Min) div Delta + 1 cells, numbered 1 to n from
// the left; a value v belongs to cell (v - Min) div Delta + 1, div
// truncating towards zero. A sound slider has Delta >= 1, Min <= Max and
// n <= 79. Only a damaged or foreign card file holds any other, and it
// draws and edits without failing:
//   - a Delta below 1 counts as 1, for drawing and for stepping;
//   - Max below Min gives a scale of no cells (n < 1 draws none);
//   - at most 79 cells are drawn; a value whose cell lies beyond them has
//     no block;
//   - a value whose cell lies before cell 1 is drawn with no block.
// All of this is counted in 32-bit arithmetic, so no Min, Max or Delta
// overflows it.
//
// A value whose Size is below 2 (a damaged file) reads the bytes it has,
// takes the missing ones as zero, and writes only the bytes it has.
//
// Virtual operations in slot order: Done (from Field), Clear, Edit, Show.
// It has no GetStr or PutStr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/field.h"

namespace vellix {

class Stream;

class SliderField : public Field {
 public:
  static constexpr int16_t kValueSize = 2;
  // The most cells of a scale: blank, Min, blank, the scale, blank, Max,
  // blank, and with at most 79 cells the scale alone still fits on one line
  // of the screen. A layout may give no more; a file's longer scale is drawn
  // cut to it.
  static constexpr int32_t kMostCells = 79;

  // Init: Field(x, y, 2, title), then stores min, max and delta. No program
  // makes one (sliders come from card files); tests and sample files do.
  SliderField(int16_t x, int16_t y, std::string_view title, int16_t min, int16_t max,
              int16_t delta);
  // Load: the members that Field declares, then Min, Max, Delta as one
  // block of 6 bytes, taken as read.
  explicit SliderField(Stream& stream);

  // The value := (Max - Min) div 2, truncated towards zero (not Min plus
  // that), which for a Min other than 0 may lie outside Min..Max.
  void Clear() override;
  // Lets the user choose with the cursor keys, drawing the slider at every
  // key but the last, the cursor on the first character of the written Min:
  //   KeyLeft   when the working value > Min: value - Delta
  //   KeyRight  when the working value < Max: value + Delta
  //   KeyHome / KeyEnd: Min / Max;  KeyRestore: the stored value
  // The steps are not clamped (from the last cell KeyRight may go past
  // Max), except that a step stops at -32768 and 32767 instead of wrapping.
  // KeyEnter, KeyDown, KeyUp, KeyAccept and KeyEscape end the editing and
  // are returned; every other key is answered by Beep. Every ending key but
  // KeyEscape stores the working value.
  KeyCode Edit() override;
  // ShowValue of the stored value.
  void Show() const override;

  // Draws the slider as if its value were v, relative to the current
  // window: cursor to (X, Y), the title in colour entry 2, then in entry 3 a
  // blank, Min in decimal, a blank, the scale (character 176 for each cell,
  // 219 in v's cell when that is one of the drawn cells), a blank, Max, a
  // blank. The cursor stays after the last blank.
  void ShowValue(int16_t v) const;
  // What ShowValue writes after the title: the blank, Min, the scale, Max
  // and the blanks around them.
  std::string ValueCells(int16_t v) const;

  // The number of cells that the scale draws, 0 to 79.
  int ScaleCells() const;
  // The stored value; 0 for the bytes that a too small buffer lacks.
  int16_t StoredValue() const;

  int16_t Min = 0;
  int16_t Max = 0;
  int16_t Delta = 0;

  // Field's members, then Min, Max, Delta.
  void Store(Stream& stream) const;

 private:
  void SetValue(int16_t value);
};

}  // namespace vellix

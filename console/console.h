// The text console: an 80x25 screen with a current window and attribute, a
// cursor, output that wraps and scrolls inside the window, keys, lines,
// tones and delays. Both programs reach the keyboard and the screen only
// through it (and the window fill, which stores into video memory itself).
//
// Positions are 1-based. Cursor positions are relative to the current
// window's top left corner. No operation fails.
//
// The console starts in line mode: text output goes to the device's line
// output (and to the emulated screen). The first operation that treats the
// screen as a grid (a window, a cursor move, a clear, a fill, a key read)
// takes the screen; ReleaseScreen gives it back and returns to line mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/device.h"

namespace vellix {

struct Window {
  int x1 = 1, y1 = 1, x2 = kScreenColumns, y2 = kScreenRows;
};

class Console {
 public:
  // Sets the console up over the device: mode 3 unless the device reports 7
  // (any mode other than 0-3 and 7 becomes 3), the whole screen as window,
  // the start attribute (bit 7 cleared) current, the cursor at the top left.
  explicit Console(Device& device);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Cursor to (1, 1). No change if x1 > x2, y1 > y2, x1 or y1 is 0, x2 > 80
  // or y2 > 25.
  void SetWindow(int x1, int y1, int x2, int y2);
  // Blanks the window in the current attribute; cursor to (1, 1).
  void ClearWindow();
  // Blanks from the cursor to the window's right edge; the cursor stays.
  void ClearToEndOfLine();
  // No change if (x, y) lies outside the window.
  void MoveCursor(int x, int y);
  void SetTextAttribute(uint8_t attribute) { attribute_ = attribute; }
  // Sets bits 4-6 of the attribute to the colour (0-7), keeps the others.
  void SetBackground(uint8_t colour);
  void RestoreStartAttribute() { attribute_ = start_attribute_; }
  // True only in mode 3 with 25 rows.
  bool IsColourMode() const;

  // Width minus length blanks, if positive, then the text (CP437).
  void WriteText(std::string_view text, int width = 0);
  void WriteChar(uint8_t ch);
  // As WriteText, but every code is a character drawn as its glyph: 7, 8,
  // 10 and 13 neither ring nor move the cursor. For text that comes from
  // a file or a user, which must stay where it is drawn. Takes the screen.
  void WriteGlyphs(std::string_view text, int width = 0);
  // Decimal, "-" if negative, blank-padded on the left to width.
  void WriteInteger(int32_t value, int width = 0);
  // Cursor to column 1 of the next row, scrolling at the window's bottom.
  void WriteLine();

  // Pasted text is no keystroke for these: a paste that reaches them is
  // passed over. True when a key waits; not consumed.
  bool KeyAvailable();
  // Waits in the kernel until a key waits; not consumed.
  void WaitForKey();
  // Waits and consumes a key: its character, or 0 for a key without one and
  // then its scan code at the next call.
  uint8_t ReadRawKey();
  // As ReadRawKey, for a reader of text: a pasted character comes too, as if
  // typed (always 32 or more, never a command).
  uint8_t ReadTextKey();
  // Reads nothing more from the keyboard until the next key is asked for,
  // so that what is typed from now on is left for whoever reads the
  // terminal next.
  void StopReadingKeys();
  // Shows what is drawn, then throws away every key typed until now, read or
  // not (see Device::DiscardKeys): a question that comes unasked is answered
  // only by a key pressed once it is on the screen.
  void DiscardKeys();
  // A typed line of up to 126 characters (more are not taken). Returns false
  // at the end of input, with `line` empty.
  bool ReadLine(std::string& line);
  // True when the lines are typed at a terminal, not read from a pipe or a
  // file.
  bool LinesAreTyped() { return device_.LinesAreTyped(); }
  // A typed line whole, for an answer that names a file: `typed` gets its
  // bytes as they came, `cp437` the line as the screen shows it. Returns
  // false at the end of input, with both empty.
  bool ReadTypedLine(std::string& typed, std::string& cp437);

  void Delay(unsigned milliseconds);
  // See Device: from here on a signal waits for the program to finish what
  // the user asked for (a save); EndHeldTermination then ends the program
  // by it, if one came.
  void HoldTermination() { device_.HoldTermination(); }
  void EndHeldTermination() { device_.EndHeldTermination(); }
  void SetHangUpAction(Device::HangUpAction action, void* context) {
    device_.SetHangUpAction(action, context);
  }
  void StartTone(unsigned hertz);
  void StopTone();

  // Gives the terminal back and returns to line mode.
  void ReleaseScreen();
  // Takes the screen if not yet taken (what every grid operation does).
  void EnsureScreen();

  // State for the window fill and for inspection.
  uint8_t TextAttribute() const { return attribute_; }
  uint8_t StartAttribute() const { return start_attribute_; }
  const Window& CurrentWindow() const { return window_; }
  int WhereX() const { return screen_.cursor_column - window_.x1 + 2; }
  int WhereY() const { return screen_.cursor_row - window_.y1 + 2; }
  bool SnowCheck() const { return snow_check_; }
  void SetSnowCheck(bool on) { snow_check_ = on; }
  // The adapter to write in: the console forgets which cells it blanked.
  VideoAdapter& Adapter() {
    blanks_.fill(Blanks{});
    return screen_.adapter;
  }
  const VideoAdapter& Adapter() const { return screen_.adapter; }
  Device& GetDevice() { return device_; }
  bool InScreenMode() const { return screen_mode_; }

  // Whether a blank of cells that the console itself blanked in the same
  // attribute, and nothing wrote since, is passed over: a card drawn into
  // a file blanks its whole window for every card, and most of it stays
  // blank. Only for a screen in which nothing else writes: a cell written
  // through an Adapter() taken before the last console operation is not
  // seen.
  void SkipBlankedCells(bool on) { skip_blanks_ = on; }

 private:
  void PutChar(uint8_t ch);
  void PutCell(uint8_t ch);
  // Cells in the current attribute from the cursor on, as PutCell puts
  // them one by one, a run to the window's edge at a time.
  void PutCells(std::string_view text);
  void PutBlanks(int count);
  // The end of ReadLine and ReadTypedLine: keeps the line on the screen, or
  // stops at Ctrl-Break; false at the end of input, with `line` empty.
  bool TakeLine(LineStatus status, std::string& line);
  void NewRow();
  void ScrollWindow();
  void BlankCells(int column, int row, int count);
  void Present();

  Device& device_;
  ScreenState screen_;
  // For each row, the cells [from, to) that the console blanked last in
  // `attribute` and that nothing has written since (none when to is 0).
  struct Blanks {
    int from = 0;
    int to = 0;
    uint8_t attribute = 0;
  };
  std::array<Blanks, kScreenRows> blanks_{};
  bool skip_blanks_ = false;
  Window window_;
  uint8_t TakeKey(bool text);

  uint8_t attribute_ = 0x07;
  uint8_t start_attribute_ = 0x07;
  bool snow_check_ = false;
  bool screen_mode_ = false;
  int pending_scan_ = -1;
  // A key taken from the device to see whether it was pasted, not yet read.
  RawKey ahead_;
  bool has_ahead_ = false;
};

// The console of the running program. Both programs install one at start;
// every operation of the layers above goes to it.
Console& TheConsole();
class ConsoleInstallation {
 public:
  explicit ConsoleInstallation(Console& console);
  ~ConsoleInstallation();
  ConsoleInstallation(const ConsoleInstallation&) = delete;
  ConsoleInstallation& operator=(const ConsoleInstallation&) = delete;

 private:
  Console* previous_;
};

// The console operations under their own names, on TheConsole().
inline void SetWindow(int x1, int y1, int x2, int y2) {
  TheConsole().SetWindow(x1, y1, x2, y2);
}
inline void ClearWindow() {
  TheConsole().ClearWindow();
}
inline void ClearToEndOfLine() {
  TheConsole().ClearToEndOfLine();
}
inline void MoveCursor(int x, int y) {
  TheConsole().MoveCursor(x, y);
}
inline void SetTextAttribute(uint8_t attribute) {
  TheConsole().SetTextAttribute(attribute);
}
inline void SetBackground(uint8_t colour) {
  TheConsole().SetBackground(colour);
}
inline void RestoreStartAttribute() {
  TheConsole().RestoreStartAttribute();
}
inline bool IsColourMode() {
  return TheConsole().IsColourMode();
}
inline void WriteText(std::string_view text, int width = 0) {
  TheConsole().WriteText(text, width);
}
inline void WriteChar(uint8_t ch) {
  TheConsole().WriteChar(ch);
}
inline void WriteGlyphs(std::string_view text, int width = 0) {
  TheConsole().WriteGlyphs(text, width);
}
inline void WriteInteger(int32_t value, int width = 0) {
  TheConsole().WriteInteger(value, width);
}
inline void WriteLine() {
  TheConsole().WriteLine();
}
inline bool KeyAvailable() {
  return TheConsole().KeyAvailable();
}
inline void WaitForKey() {
  TheConsole().WaitForKey();
}
inline uint8_t ReadRawKey() {
  return TheConsole().ReadRawKey();
}
inline uint8_t ReadTextKey() {
  return TheConsole().ReadTextKey();
}
inline void StopReadingKeys() {
  TheConsole().StopReadingKeys();
}
inline void DiscardKeys() {
  TheConsole().DiscardKeys();
}
inline bool ReadLine(std::string& line) {
  return TheConsole().ReadLine(line);
}
inline bool ReadTypedLine(std::string& typed, std::string& cp437) {
  return TheConsole().ReadTypedLine(typed, cp437);
}
inline void Delay(unsigned milliseconds) {
  TheConsole().Delay(milliseconds);
}
inline void HoldTermination() {
  TheConsole().HoldTermination();
}
inline void StartTone(unsigned hertz) {
  TheConsole().StartTone(hertz);
}
inline void StopTone() {
  TheConsole().StopTone();
}

}  // namespace vellix

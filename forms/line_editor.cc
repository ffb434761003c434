// TextField's Edit: the line editor over a working text of at most 79
// characters.
#include <array>
#include <string>

#include "console/console.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "forms/text_field.h"

namespace vellix {

namespace {

std::string WorkingText(std::string text) {
  if (text.size() > kMaxFieldText) text.resize(kMaxFieldText);
  return text;
}

// Row 25 as it was before a message covered it, to give it back as it was
// whoever drew it (the browser's edit prompt, most often).
class KeptBottomRow {
 public:
  void Keep() {
    const VideoAdapter& adapter = TheConsole().Adapter();
    for (int column = 0; column < kScreenColumns; ++column) {
      cells_[static_cast<std::size_t>(column)] = {adapter.CharAt(column, kScreenRows - 1),
                                                  adapter.AttributeAt(column, kScreenRows - 1)};
    }
    kept_ = true;
  }
  void GiveBack() {
    if (!kept_) return;
    kept_ = false;
    VideoAdapter& adapter = TheConsole().Adapter();
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = cells_[static_cast<std::size_t>(column)];
      adapter.PutCell(column, kScreenRows - 1, cell.ch, cell.attribute);
    }
  }

 private:
  struct Cell {
    uint8_t ch;
    uint8_t attribute;
  };
  std::array<Cell, kScreenColumns> cells_{};
  bool kept_ = false;
};

// " TITLE: TAKES" on row 25 in entry 1, the rest of the row cleared; the
// title without its trailing blanks, as the field shows it.
void ShowRefusal(std::string_view title, const std::string& takes) {
  const std::size_t end = title.find_last_not_of(' ');
  title = end == std::string_view::npos ? std::string_view{} : title.substr(0, end + 1);
  std::string message = " ";
  message.append(title);
  if (message.back() != ':') message.push_back(':');
  message.append(" ").append(takes);
  // The 80th cell stays unwritten: writing it would scroll the screen.
  if (message.size() >= kScreenColumns) message.resize(kScreenColumns - 1);
  const Window window = TheConsole().CurrentWindow();
  SetWindow(1, 1, kScreenColumns, kScreenRows);
  SetColour(1);
  MoveCursor(1, kScreenRows);
  WriteGlyphs(message);
  ClearToEndOfLine();
  SetWindow(window.x1, window.y1, window.x2, window.y2);
}

// The working text and the cursor's place in it.
struct WorkingLine {
  std::string text;
  std::size_t pos = 0;
};

// The cursor keys and the keys that change the text in place; false for
// every other key. A key that cannot act does nothing.
bool MoveOrChange(KeyCode key, const TextField& field, WorkingLine& line) {
  switch (key) {
    case KeyLeft:
      if (line.pos > 0) --line.pos;
      return true;
    case KeyRight:
      if (line.pos < line.text.size()) ++line.pos;
      return true;
    case KeyHome:
      line.pos = 0;
      return true;
    case KeyEnd:
      line.pos = line.text.size();
      return true;
    case KeyDelete:
      if (line.pos < line.text.size()) line.text.erase(line.pos, 1);
      return true;
    case KeyBackspace:
      if (line.pos > 0) line.text.erase(--line.pos, 1);
      return true;
    case KeyClearLine:
      line.text.clear();
      line.pos = 0;
      return true;
    case KeyRestore:
      // Does not re-arm first-key replacement: every key clears it.
      line.text = WorkingText(field.GetStr());
      line.pos = 0;
      return true;
    default:
      return false;
  }
}

// A typed character: as the very first key it replaces the whole text,
// later it is inserted while the text is shorter than `len`.
void TypeCharacter(KeyCode key, bool first_key, int16_t len, WorkingLine& line) {
  if (first_key) {
    line.text.clear();
    line.pos = 0;
  }
  if (static_cast<int>(line.text.size()) >= len) return;
  line.text.insert(line.pos, 1, static_cast<char>(key));
  ++line.pos;
  // At 79 characters the last one is pushed out; when that is the character
  // just typed, the cursor stays at the end of the text.
  if (line.text.size() > kMaxFieldText) {
    line.text.pop_back();
    if (line.pos > line.text.size()) line.pos = line.text.size();
  }
}

// Stores the text into the field's value, which shows it; true when the
// field takes it. A refused text beeps, says on row 25 what the field
// takes (when it says), and puts the cursor back to the start.
bool StoreText(TextField& field, WorkingLine& line, KeptBottomRow& bottom_row) {
  if (field.PutStr(line.text)) {
    field.Show();
    return true;
  }
  if (const std::string takes = field.Takes(); !takes.empty()) {
    bottom_row.Keep();
    ShowRefusal(field.TitleText(), takes);
  }
  Beep();
  line.pos = 0;
  return false;
}

}  // namespace

KeyCode TextField::Edit() {
  WorkingLine line{WorkingText(GetStr())};
  bool first_key = true;
  const int value_column = int{X} + static_cast<int>(TitleText().size());
  KeptBottomRow bottom_row;
  for (;;) {
    ShowText(line.text);
    MoveCursor(value_column + static_cast<int>(line.pos), Y);
    const KeyCode key = ReadTextKeyCode();
    bottom_row.GiveBack();
    if (key == KeyEscape) return key;
    if (key == KeyEnter || key == KeyDown || key == KeyUp || key == KeyAccept) {
      if (StoreText(*this, line, bottom_row)) return key;
    } else if (!MoveOrChange(key, *this, line)) {
      if (key < 32) {
        Beep();
      } else {
        TypeCharacter(key, first_key, Len, line);
      }
    }
    first_key = false;
  }
}

}  // namespace vellix

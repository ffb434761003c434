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

}  // namespace

KeyCode TextField::Edit() {
  std::string text = WorkingText(GetStr());
  std::size_t pos = 0;
  bool first_key = true;
  bool done = false;
  KeyCode key = KeyNone;
  const int value_column = int{X} + static_cast<int>(TitleText().size());
  KeptBottomRow bottom_row;
  while (!done) {
    ShowText(text);
    MoveCursor(value_column + static_cast<int>(pos), Y);
    key = ReadTextKeyCode();
    bottom_row.GiveBack();
    switch (key) {
      case KeyLeft:
        if (pos > 0) --pos;
        break;
      case KeyRight:
        if (pos < text.size()) ++pos;
        break;
      case KeyHome:
        pos = 0;
        break;
      case KeyEnd:
        pos = text.size();
        break;
      case KeyDelete:
        if (pos < text.size()) text.erase(pos, 1);
        break;
      case KeyBackspace:
        if (pos > 0) text.erase(--pos, 1);
        break;
      case KeyClearLine:
        text.clear();
        pos = 0;
        break;
      case KeyRestore:
        // Does not re-arm first-key replacement: the flag is cleared below.
        text = WorkingText(GetStr());
        pos = 0;
        break;
      case KeyEnter:
      case KeyDown:
      case KeyUp:
      case KeyAccept:
        if (PutStr(text)) {
          Show();
          done = true;
        } else {
          if (const std::string takes = Takes(); !takes.empty()) {
            bottom_row.Keep();
            ShowRefusal(TitleText(), takes);
          }
          Beep();
          pos = 0;
        }
        break;
      case KeyEscape:
        done = true;
        break;
      default:
        if (key < 32) {
          Beep();
          break;
        }
        if (first_key) {
          text.clear();
          pos = 0;
        }
        if (static_cast<int>(text.size()) < Len) {
          text.insert(pos, 1, static_cast<char>(key));
          ++pos;
          // At 79 characters the last one is pushed out; when that is the
          // character just typed, the cursor stays at the end of the text.
          if (text.size() > kMaxFieldText) {
            text.pop_back();
            if (pos > text.size()) pos = text.size();
          }
        }
        break;
    }
    first_key = false;
  }
  return key;
}

}  // namespace vellix

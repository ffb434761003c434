// TextField's Edit: the line editor over a working text of at most 79
// characters.
#include <string>

#include "console/console.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "forms/text_field.h"

namespace vellix {

namespace {

std::string WorkingText(std::string text) {
  if (text.size() > kMaxFieldText) text.resize(kMaxFieldText);
  return text;
}

}  // namespace

KeyCode TextField::Edit() {
  std::string text = WorkingText(GetStr());
  std::size_t pos = 0;
  bool first_key = true;
  bool done = false;
  KeyCode key = KeyNone;
  const int value_column = int{X} + static_cast<int>(TitleText().size());
  while (!done) {
    ShowText(text);
    MoveCursor(value_column + static_cast<int>(pos), Y);
    key = ReadTextKeyCode();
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

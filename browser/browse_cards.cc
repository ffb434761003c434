#include "browser/browse_cards.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "browser/card_search.h"
#include "console/console.h"
#include "console/memory_budget.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "forms/string_field.h"
#include "screen/window_fill.h"

namespace vellix {
namespace {

constexpr uint8_t kPattern = 0xB0;  // light shade
constexpr uint8_t kPatternAttribute = 0x0A;

// 79 characters, so that column 80 of row 1 keeps what the first paint left.
const std::string kTitle = "Vellix" + std::string(73, ' ');
constexpr std::string_view kStatusLine = "Press H for help \xBA Press I for more information.";
constexpr std::string_view kEditPrompt = "  Edit  \xB3 F2-To Accept  Esc-To Cancel";
constexpr std::string_view kFindPrompt = " Find: ";
constexpr std::string_view kNotFound = " Not found: ";

using BoxRows = std::array<std::string, 8>;

std::string Framed(std::string_view inner) {
  return "\xBA" + std::string(inner) + "\xBA";
}

std::string TopFrame(std::string_view name) {
  return std::string("\xC9").append(9, '\xCD').append(name).append(10, '\xCD').append("\xBB");
}

const std::string kBottomFrame = "\xC8" + std::string(23, '\xCD') + "\xBC";

struct Box {
  Window shadow;
  Window box;
  BoxRows rows;
};

const Box& HelpBox() {
  static const Box box{
      {41, 4, 66, 11},
      {40, 3, 65, 10},
      {TopFrame("HELP"), Framed("   Del:  Delete Card   "), Framed("  Ins:  Make New Card  "),
       Framed("   Enter:  Edit Card   "), Framed("  Up Arrow: Prev Card  "),
       Framed(" Down Arrow: Next Card "), Framed(" Esc: Exit And/Or Save "), kBottomFrame}};
  return box;
}

const Box& InformationBox() {
  static const Box box{
      {31, 9, 56, 16},
      {30, 8, 55, 15},
      {TopFrame("INFO"), Framed(" This Program was made "), Framed("  for the public and   "),
       Framed("  businesses you may   "), Framed("  give this program    "),
       Framed("     to a friend.      "), Framed(" Press / to find a card"), kBottomFrame}};
  return box;
}

void SetWindowTo(const Window& w) {
  SetWindow(w.x1, w.y1, w.x2, w.y2);
}

// Draws the box and its shadow, waits for a key without taking it, then
// leaves the whole screen blank in colour entry 0.
void ShowBox(const Box& box) {
  SetWindowTo(box.shadow);
  FillWindow(kPattern, kPatternAttribute);
  SetWindowTo(box.box);
  // Entry 1 is in force (the title line set it): its foreground on blue.
  SetBackground(1);
  ClearWindow();
  for (std::size_t i = 0; i < 7; ++i) {
    WriteText(box.rows[i]);
    WriteLine();
  }
  // No line end after the last row: the eight-row window must not scroll.
  WriteText(box.rows[7]);
  WaitForKey();
  SetWindow(1, 1, 80, 25);
  SetColour(0);
  ClearWindow();
}

void ShowTitle(const CardList& cards) {
  SetColour(1);
  MoveCursor(1, 1);
  WriteText(kTitle);
  MoveCursor(30, 1);
  WriteInteger(memory::FreeBytes(), 0);
  WriteText(" memory left");
  MoveCursor(60, 1);
  WriteText("You have ");
  WriteInteger(cards.Count, 0);
  WriteText(" Cards");
}

// Row 25 from column 1 in colour entry 1, the rest of the row cleared.
void ShowBottomRow(std::string_view first, std::string_view second = {}) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteText(first);
  WriteText(second);
  ClearToEndOfLine();
}

// The last text searched for in this run, kept without an allocation of its
// own so that the free memory on row 1 is the same before and after a search.
class LastFind {
 public:
  std::string_view Text() const { return {chars_.data(), length_}; }
  void Set(std::string_view text) {
    length_ = std::min(text.size(), chars_.size());
    text.copy(chars_.data(), length_);
  }

 private:
  std::array<char, CardSearch::kMaxText> chars_{};
  std::size_t length_ = 0;
};

// The find command: asks for a text on row 25 with the line editor and makes
// the first card after the current one that shows it current, going round
// the ring to the current card last. Returns true when nothing was found and
// " Not found: TEXT" stands on row 25, to stay until the next key.
bool Find(Form& form, CardList& cards, LastFind& last) {
  if (cards.Count == 0) {
    Beep();
    return false;
  }
  ShowBottomRow(kFindPrompt);
  // The text is edited as a field without a title right after the prompt, so
  // that it takes the keys of every other field.
  StringField entry(static_cast<int16_t>(kFindPrompt.size() + 1), 25, "",
                    static_cast<int16_t>(CardSearch::kMaxText));
  entry.PutStr(last.Text());
  KeyCode key;
  // Up and Down leave a field for the next one; the only field here is this.
  do {
    key = entry.Edit();
  } while (key == KeyUp || key == KeyDown);
  if (key == KeyEscape) return false;
  const std::string text = entry.GetStr();
  if (text.empty()) {
    Beep();
    return false;
  }
  last.Set(text);
  const std::optional<int> steps = CardSearch(form, text).StepsToMatch(cards);
  if (steps) {
    for (int i = 0; i < *steps; ++i) cards.Next();
    return false;
  }
  Beep();
  ShowBottomRow(kNotFound, text);
  return true;
}

}  // namespace

bool EditWithPrompt(Form& form) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteText(kEditPrompt);
  ClearToEndOfLine();
  return form.Edit() == KeyAccept;
}

bool AskYesNo(std::string_view question) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteChar(' ');
  WriteText(question);
  WriteText(" (Y/N)? ");
  ClearToEndOfLine();
  KeyCode key = ReadKeyCode();
  if (key >= 'a' && key <= 'z') key = static_cast<KeyCode>(key - 'a' + 'A');
  return key == 'Y';
}

void Chime() {
  StartTone(100);
  Delay(100);
  StartTone(300);
  Delay(100);
  StartTone(500);
  Delay(100);
  StopTone();
}

void WipeScreen() {
  // The question left entry 1 in force: black on black from here.
  SetBackground(0);
  MoveCursor(1, 25);
  for (int i = 0; i < 25; ++i) {
    WriteChar(' ');
    WriteLine();
    Delay(100);
  }
}

bool BrowseCards(Form& form, CardList& cards, std::string_view file_name) {
  SetColour(0);
  ClearWindow();
  FillWindow(kPattern, kPatternAttribute);
  SetColour(1);
  MoveCursor(1, 1);
  // Only what fits before column 80: a longer name would wrap over the
  // pattern, and the clearing must still reach column 80.
  constexpr std::string_view kFileLabel = " File ";
  WriteText(kFileLabel);
  WriteText(file_name.substr(0, std::min(file_name.size(), 79 - kFileLabel.size())));
  ClearToEndOfLine();

  // A form without fields has nothing to edit: editing keys only beep.
  const bool editable = !form.Fields.IsEmpty();
  LastFind last_find;
  // A message on row 25 that stays until the next key.
  bool keep_bottom_row = false;
  bool first_pass = true;
  bool done = false;
  while (!done) {
    if (cards.Count == 0) {
      form.Clear();
    } else {
      form.Put(cards.CurrentRecord());
    }
    form.Show(first_pass);
    ShowTitle(cards);
    if (!keep_bottom_row) ShowBottomRow(kStatusLine);
    keep_bottom_row = false;

    KeyCode key = ReadKeyCode();
    // The boxes come before the command table and are not in it: the key
    // that closes a box is the next command, and every box ends in a Beep.
    if (key == 'H' || key == 'h') {
      Chime();
      ShowBox(HelpBox());
    }
    if (key == 'I' || key == 'i') {
      Chime();
      ShowBox(InformationBox());
    }
    if (key == KeyEnter && cards.Count == 0) key = KeyInsert;

    switch (key) {
      case KeyDown:
        cards.Next();
        break;
      case KeyUp:
        cards.Prev();
        break;
      case KeyEnter:
        if (!editable) {
          Beep();
        } else if (EditWithPrompt(form)) {
          form.Get(cards.CurrentRecord());
        }
        break;
      case KeyInsert:
        // A full list is refused before the empty card opens, so that
        // nothing is typed only to be thrown away.
        if (!editable || cards.Count >= CardList::kMaxCount) {
          Beep();
          break;
        }
        form.Clear();
        form.Show(false);
        if (EditWithPrompt(form)) {
          if (cards.Insert()) {
            form.Get(cards.CurrentRecord());
          } else {
            Beep();
          }
        }
        break;
      case KeyDelete:
        if (cards.Count > 0 && AskYesNo("Delete this card")) cards.Delete();
        break;
      case KeyEscape:
        done = true;
        break;
      case '/':
        keep_bottom_row = Find(form, cards, last_find);
        break;
      default:
        Beep();
    }
    first_pass = false;
  }

  const bool answer = AskYesNo("Update card file");
  // The last answer: keys typed during the wipe belong to the shell.
  StopReadingKeys();
  WipeScreen();
  RestoreStartAttribute();
  ClearWindow();
  return answer;
}

}  // namespace vellix

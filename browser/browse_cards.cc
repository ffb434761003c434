#include "browser/browse_cards.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "browser/card_list_view.h"
#include "cards/card_search.h"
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

// The boxes are built by the compiler: a box built at its first opening
// would take memory then, and the free-memory figure would drop although
// no card changed.
constexpr std::size_t kBoxWidth = 25;
using BoxRow = std::array<char, kBoxWidth>;

constexpr BoxRow Framed(std::string_view inner) {
  BoxRow row{};
  row.front() = '\xBA';
  for (std::size_t i = 0; i + 2 < kBoxWidth; ++i) row[i + 1] = i < inner.size() ? inner[i] : ' ';
  row.back() = '\xBA';
  return row;
}

constexpr BoxRow Frame(char left, std::string_view name, char right) {
  BoxRow row{};
  row.fill('\xCD');
  row.front() = left;
  for (std::size_t i = 0; i < name.size(); ++i) row[10 + i] = name[i];
  row.back() = right;
  return row;
}

constexpr BoxRow TopFrame(std::string_view name) {
  return Frame('\xC9', name, '\xBB');
}

constexpr BoxRow kBottomFrame = Frame('\xC8', {}, '\xBC');

struct Box {
  Window shadow;
  Window box;
  std::array<BoxRow, 8> rows;
};

constexpr Box kHelpBox{
    {41, 4, 66, 11},
    {40, 3, 65, 10},
    {TopFrame("HELP"), Framed("   Del:  Delete Card   "), Framed("  Ins:  Make New Card  "),
     Framed("   Enter:  Edit Card   "), Framed("  Up Arrow: Prev Card  "),
     Framed(" Down Arrow: Next Card "), Framed(" Esc: Exit And/Or Save "), kBottomFrame}};

constexpr Box kInformationBox{
    {31, 9, 56, 16},
    {30, 8, 55, 15},
    {TopFrame("INFO"), Framed(" This Program was made "), Framed("  for the public and   "),
     Framed("  businesses you may   "), Framed("  give this program    "),
     Framed("     to a friend.      "), Framed(" Press / to find a card"), kBottomFrame}};

std::string_view TextOf(const BoxRow& row) {
  return {row.data(), row.size()};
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
    WriteText(TextOf(box.rows[i]));
    WriteLine();
  }
  // No line end after the last row: the eight-row window must not scroll.
  WriteText(TextOf(box.rows[7]));
  WaitForKey();
  SetWindow(1, 1, 80, 25);
  SetColour(0);
  ClearWindow();
}

// The find command: asks for a text and makes the first card after the
// current one that shows it current, going round the ring to the current
// card last. Returns true when nothing was found and " Not found: TEXT"
// stands on row 25, to stay until the next key.
bool Find(Form& form, CardList& cards, LastFind& last) {
  if (cards.Count == 0) {
    Beep();
    return false;
  }
  const std::optional<std::string> text = AskFindText(last);
  if (!text) return false;
  const std::optional<int> steps = CardSearch(form, *text).StepsToMatch(cards);
  if (steps) {
    for (int i = 0; i < *steps; ++i) cards.Next();
    return false;
  }
  ShowNotFound(*text);
  return true;
}

// Stores the form's values into the record; true when that changed a byte
// of it (an edit accepted as it was changes nothing).
bool StoreChanges(const Form& form, uint8_t* record, std::size_t size) {
  const std::vector<uint8_t> before(record, record + size);
  form.Get(record);
  return std::memcmp(before.data(), record, size) != 0;
}

}  // namespace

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

void ShowBottomRow(std::string_view first, std::string_view second) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteText(first);
  WriteText(second);
  ClearToEndOfLine();
}

std::optional<std::string> AskFindText(LastFind& last) {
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
  if (key == KeyEscape) return std::nullopt;
  std::string text = entry.GetStr();
  if (text.empty()) {
    Beep();
    return std::nullopt;
  }
  last.Set(text);
  return text;
}

void ShowNotFound(std::string_view text) {
  // The text first: the user reads why while the beep sounds.
  ShowBottomRow(kNotFound, text);
  Beep();
}

bool EditWithPrompt(Form& form) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteText(kEditPrompt);
  ClearToEndOfLine();
  return form.Edit() == KeyAccept;
}

bool AskYesNo(std::string_view question, bool unasked) {
  SetColour(1);
  MoveCursor(1, 25);
  WriteChar(' ');
  WriteText(question);
  WriteText(" (Y/N)? ");
  ClearToEndOfLine();
  if (unasked) DiscardKeys();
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

bool BrowseCards(Form& form, CardList& cards, std::string_view file_name, bool* unsaved_work,
                 ClosingCheck* check) {
  bool ignored_work = false;
  bool& changed = unsaved_work != nullptr ? *unsaved_work : ignored_work;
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
  CardListOrigin list_origin(cards);
  // " Not found: TEXT" on row 25, to stay until the next key.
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
    // Drawn again after the card, so that the cursor stands at the end of
    // row 25 as on every card screen.
    if (keep_bottom_row) {
      ShowBottomRow(kNotFound, last_find.Text());
    } else {
      ShowBottomRow(kStatusLine);
    }
    keep_bottom_row = false;

    KeyCode key = ReadKeyCode();
    // The boxes come before the command table and are not in it: the key
    // that closes a box is the next command, and every box ends in a Beep.
    if (key == 'H' || key == 'h') {
      Chime();
      ShowBox(kHelpBox);
    }
    if (key == 'I' || key == 'i') {
      Chime();
      ShowBox(kInformationBox);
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
          if (StoreChanges(form, cards.CurrentRecord(), cards.RecordSize)) changed = true;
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
            list_origin.AfterInsert(cards);
            form.Get(cards.CurrentRecord());
            changed = true;
          } else {
            Beep();
          }
        }
        break;
      case KeyDelete:
        if (cards.Count > 0 && AskYesNo("Delete this card")) {
          list_origin.BeforeDelete(cards);
          cards.Delete();
          changed = true;
        }
        break;
      case KeyEscape:
        done = true;
        break;
      case '/':
        keep_bottom_row = Find(form, cards, last_find);
        break;
      case 'L':
      case 'l':
        ShowCardList(form, cards, list_origin, last_find);
        break;
      default:
        Beep();
    }
    first_pass = false;
  }

  const bool answer = AskYesNo("Update card file");
  // The last answer: keys typed during the wipe belong to the shell.
  StopReadingKeys();
  // From the yes on, the save is the user's: no signal may stop it. A no
  // gives the changes up, and a hang-up from here has nothing to keep.
  if (answer) {
    HoldTermination();
    if (check != nullptr && check->file_changed && check->file_changed()) {
      check->keep_both = !AskYesNo("Card file changed by another program. Overwrite it", true);
    }
  } else {
    changed = false;
  }
  WipeScreen();
  RestoreStartAttribute();
  ClearWindow();
  return answer;
}

}  // namespace vellix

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
#include "console/window_fill.h"
#include "forms/colour_scheme.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "forms/string_field.h"
#include "runtime/memory_budget.h"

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

namespace {

// The first paint: the pattern over the whole screen, and " File NAME" on
// row 1 until the first card's title covers it.
void PaintBackground(std::string_view file_name) {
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
}

// The boxes come before the command table and are not in it: the key that
// closes a box is the next command, and every box ends in a Beep (H and I
// name no command).
void OpenBoxOf(KeyCode key) {
  if (key == 'H' || key == 'h') {
    Chime();
    ShowBox(kHelpBox);
  }
  if (key == 'I' || key == 'i') {
    Chime();
    ShowBox(kInformationBox);
  }
}

enum class Command { kNext, kPrevious, kEdit, kInsert, kDelete, kFind, kList, kLeave, kRefuse };

// The command table. Enter with no card to edit makes one.
Command CommandOf(KeyCode key, const CardList& cards) {
  if (key == KeyEnter && cards.Count == 0) return Command::kInsert;
  switch (key) {
    case KeyDown:
      return Command::kNext;
    case KeyUp:
      return Command::kPrevious;
    case KeyEnter:
      return Command::kEdit;
    case KeyInsert:
      return Command::kInsert;
    case KeyDelete:
      return Command::kDelete;
    case '/':
      return Command::kFind;
    case 'L':
    case 'l':
      return Command::kList;
    case KeyEscape:
      return Command::kLeave;
    default:
      return Command::kRefuse;
  }
}

// The card view over the file: the screen of the current card, and the
// commands on it, which leave what the next screen shows.
class CardView {
 public:
  CardView(Form& form, CardList& cards, bool& changed)
      : form_(form),
        cards_(cards),
        changed_(changed),
        // A form without fields has nothing to edit: editing keys only beep.
        editable_(!form.Fields.IsEmpty()),
        list_origin_(cards) {}

  // The current card (the empty form when there is none), the title line
  // and row 25.
  void Draw() {
    if (cards_.Count == 0) {
      form_.Clear();
    } else {
      form_.Put(cards_.CurrentRecord());
    }
    form_.Show(first_pass_);
    first_pass_ = false;
    ShowTitle(cards_);
    // Drawn again after the card, so that the cursor stands at the end of
    // row 25 as on every card screen.
    if (keep_bottom_row_) {
      ShowBottomRow(kNotFound, last_find_.Text());
    } else {
      ShowBottomRow(kStatusLine);
    }
    keep_bottom_row_ = false;
  }

  // The commands that keep the view; kLeave ends the loop instead.
  void Run(Command command) {
    switch (command) {
      case Command::kNext:
        cards_.Next();
        break;
      case Command::kPrevious:
        cards_.Prev();
        break;
      case Command::kEdit:
        EditCurrent();
        break;
      case Command::kInsert:
        InsertCard();
        break;
      case Command::kDelete:
        DeleteCurrent();
        break;
      case Command::kFind:
        keep_bottom_row_ = Find(form_, cards_, last_find_);
        break;
      case Command::kList:
        ShowCardList(form_, cards_, list_origin_, last_find_);
        break;
      case Command::kLeave:
        break;
      case Command::kRefuse:
        Beep();
        break;
    }
  }

 private:
  void EditCurrent() {
    if (!editable_) {
      Beep();
    } else if (EditWithPrompt(form_)) {
      if (StoreChanges(form_, cards_.CurrentRecord(), cards_.RecordSize)) changed_ = true;
    }
  }

  void InsertCard() {
    // A full list is refused before the empty card opens, so that nothing is
    // typed only to be thrown away.
    if (!editable_ || cards_.Count >= CardList::kMaxCount) {
      Beep();
      return;
    }
    form_.Clear();
    form_.Show(false);
    if (!EditWithPrompt(form_)) return;
    if (cards_.Insert()) {
      list_origin_.AfterInsert(cards_);
      form_.Get(cards_.CurrentRecord());
      changed_ = true;
    } else {
      Beep();
    }
  }

  void DeleteCurrent() {
    if (cards_.Count > 0 && AskYesNo("Delete this card")) {
      list_origin_.BeforeDelete(cards_);
      cards_.Delete();
      changed_ = true;
    }
  }

  Form& form_;
  CardList& cards_;
  bool& changed_;
  const bool editable_;
  LastFind last_find_;
  CardListOrigin list_origin_;
  // " Not found: TEXT" on row 25, to stay until the next key.
  bool keep_bottom_row_ = false;
  bool first_pass_ = true;
};

// Asks whether to update the card file; true for yes. From the yes on, the
// save is the user's: no signal may stop it. A no gives the changes up, and
// a hang-up from then on has nothing to keep.
bool AskToUpdate(bool& changed, ClosingCheck* check) {
  const bool answer = AskYesNo("Update card file");
  // The last answer: keys typed during the wipe belong to the shell.
  StopReadingKeys();
  if (answer) {
    HoldTermination();
    if (check != nullptr && check->file_changed && check->file_changed()) {
      check->keep_both = !AskYesNo("Card file changed by another program. Overwrite it", true);
    }
  } else {
    changed = false;
  }
  return answer;
}

}  // namespace

bool BrowseCards(Form& form, CardList& cards, std::string_view file_name, bool* unsaved_work,
                 ClosingCheck* check) {
  bool ignored_work = false;
  bool& changed = unsaved_work != nullptr ? *unsaved_work : ignored_work;
  PaintBackground(file_name);
  CardView view(form, cards, changed);
  for (;;) {
    view.Draw();
    const KeyCode key = ReadKeyCode();
    OpenBoxOf(key);
    const Command command = CommandOf(key, cards);
    if (command == Command::kLeave) break;
    view.Run(command);
  }
  const bool answer = AskToUpdate(changed, check);
  WipeScreen();
  RestoreStartAttribute();
  ClearWindow();
  return answer;
}

}  // namespace vellix

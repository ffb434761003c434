// The browser's command loop: one card at a time through the form, over a
// patterned background, with a title line on row 1 and a status line on row
// 25; keys page, edit, insert, delete, find a card by a text that its fields
// show (/), and open the help and information boxes; Esc asks whether to
// update the card file and wipes the screen.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cards/card_list.h"
#include "cards/card_search.h"
#include "forms/form.h"

namespace vellix {

// REQUIRES: the console's window is the whole screen, and the card list's
// RecordSize equals the form's Size. Returns true when the user answered yes
// to "Update card file". On return the screen is cleared in the start
// attribute, and the form and the card list hold the final state of every
// card. `file_name` is shown on the file line. Once yes is answered, a signal
// waits for the program to finish (the console's HoldTermination).
//
// `unsaved_work`, when given, is kept up to date while the loop runs, for a
// hang-up to keep the work: true from the first card that is changed,
// inserted or deleted, false again when the user answers no.
//
// With `check`: right after a Y, before the wipe, when check->file_changed()
// says that the card file changed under the browser, asks " Card file
// changed by another program. Overwrite it (Y/N)?" on row 25, unasked (a
// key typed ahead, a second Y, never answers it); any answer
// but Y or y sets check->keep_both, so that a stray key (or a signal, which
// is held from the Y on and reads as Esc) never overwrites.
struct ClosingCheck {
  std::function<bool()> file_changed;
  bool keep_both = false;
};
bool BrowseCards(Form& form, CardList& cards, std::string_view file_name,
                 bool* unsaved_work = nullptr, ClosingCheck* check = nullptr);

// The pieces of the loop, for the loop and its tests.
//
// Shows the edit prompt on row 25 and runs the form's Edit; true when it
// ended with KeyAccept.
bool EditWithPrompt(Form& form);
// Shows " question (Y/N)? " on row 25 and reads one key; true only for Y or y.
// A question that comes `unasked` is answered only by a key pressed once it
// is shown: every key typed before is thrown away.
bool AskYesNo(std::string_view question, bool unasked = false);
// The three tones before each box: 100, 300 and 500 Hz, 100 ms each.
void Chime();
// Slides the screen up and out, one blank row every 100 ms.
void WipeScreen();

// Row 1 in colour entry 1: the 79-character title, the free memory from
// column 30 and the card count from column 60.
void ShowTitle(const CardList& cards);
// Row 25 from column 1 in colour entry 1, the rest of the row cleared.
void ShowBottomRow(std::string_view first, std::string_view second = {});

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

// Asks " Find: " on row 25, the last text ready to be edited with the keys of
// every field. Returns the text, which becomes the last one; nullopt after
// Esc, and after an empty text, which beeps.
std::optional<std::string> AskFindText(LastFind& last);
// Beeps and shows " Not found: TEXT" on row 25.
void ShowNotFound(std::string_view text);

}  // namespace vellix

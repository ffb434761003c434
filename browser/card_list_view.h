// The card list: every card of the file on one screen, one a row, to look
// over, move through and open. Opened with L from the card view.
//
// The cards stand in the order of the file as it was loaded: the ring from
// the card that was first in the file, cards inserted since where they were
// inserted. Pages are fixed blocks of 22 cards counted from that card. The
// columns are the fields in form order: the first always, so that every row
// keeps its name, then as many as fit in 80 columns from the one that Left
// and Right shift to. The bottom row tells the marked card's place ("card 37
// of 300") and the keys.
#pragma once

#include "browser/browse_cards.h"
#include "cards/card_list.h"
#include "forms/form.h"

namespace vellix {

// Where the list starts: the card that was current after loading, or, once
// that card is deleted, the card after it. The browser tells it of every
// insertion and deletion.
class CardListOrigin {
 public:
  explicit CardListOrigin(const CardList& cards) : first_(cards.Current) {}

  // Call right before cards.Delete().
  void BeforeDelete(const CardList& cards) {
    if (cards.Current == first_) first_ = cards.Count > 1 ? first_->Next : nullptr;
  }
  // Call right after a cards.Insert() that succeeded: into an empty list,
  // the new card is the first.
  void AfterInsert(const CardList& cards) {
    if (first_ == nullptr) first_ = cards.Current;
  }

  // Null exactly when the list is empty.
  CardNode* First() const { return first_; }

 private:
  CardNode* first_;
};

// Draws the list over the whole screen, the current card marked and its
// page shown, and takes keys until Enter (the marked card becomes current)
// or Esc (the current card stays). Returns with the whole screen blank in
// colour entry 0, as after a box, so that the card view's next pass draws
// the form on a plain background. `/` asks for a text as the card view's
// find does, with the same last text. With no cards it beeps and shows
// nothing. REQUIRES: `origin` follows `cards`.
void ShowCardList(Form& form, CardList& cards, const CardListOrigin& origin, LastFind& last_find);

}  // namespace vellix

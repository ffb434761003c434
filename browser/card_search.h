// Finding a card by what its fields show: the text of every text field (as
// GetStr gives it) and the value of every slider in decimal; titles are not
// searched. Case does not count: each code page 437 letter matches its
// partner of the other case (cp437::FoldCase), and nothing else folds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cards/card_list.h"
#include "forms/form.h"

namespace vellix {

class CardSearch {
 public:
  // The longest text that a search takes; a longer one keeps its first
  // kMaxText characters.
  static constexpr std::size_t kMaxText = 40;

  // Folds the text and lays out where each field's value lies in a card
  // record, as Form::Put copies it, so that the walk over the cards
  // allocates nothing for string fields and sliders. The form must outlive
  // the search and keep its fields.
  CardSearch(Form& form, std::string_view text);

  // Whether one field of the record shows the text. An empty text matches
  // nothing. A numeric field's text comes from its own GetStr: its value
  // bytes are left holding this record's, as after Form::Put.
  // REQUIRES: the record holds at least the form's Size bytes.
  bool Matches(const uint8_t* record);

  // The number of Next steps from the current card to the first card that
  // matches, looking at the card after the current one first and at the
  // current card last: 1 for the next card, Count for the current one.
  // nullopt when no card matches, or there are none.
  std::optional<int> StepsToMatch(const CardList& cards);

 private:
  enum class Source : uint8_t {
    kNone,            // a kind that shows no text
    kStringInRecord,  // read in place from the record
    kTextField,       // the record's bytes into the field, then GetStr
    kSlider,          // the record's bytes into the field, then the value
  };
  struct Part {
    Field* field;
    Source source;
    int offset;  // where the field's bytes start in the record
    int count;   // how many of them Form::Put copies (0 to ValueSize)
  };

  static Source SourceOf(const Field& field, int count);
  bool Contains(std::string_view text) const;

  std::array<uint8_t, kMaxText> folded_{};
  std::size_t length_ = 0;
  std::vector<Part> parts_;
};

}  // namespace vellix

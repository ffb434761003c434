#include "tool/card_filler.h"

#include <cstring>

#include "tool/commands.h"
#include "tool/value_parse.h"

namespace vellix::tool {

CardFiller::CardFiller(CardFile& file, bool replace, std::string input)
    : file_(file), input_(std::move(input)), columns_(ColumnsOf(*file.form)) {
  for (ListNode* node = file.form->Fields.First(); node != nullptr;
       node = file.form->Fields.Next(node)) {
    fields_.push_back(static_cast<Field*>(node));
  }
  if (replace) file_.cards = std::make_unique<CardList>(file_.cards->RecordSize);
  had_cards_ = file_.cards->Count > 0;
  // New cards are linked in after the current one: the last card of the
  // file's order is the one before the first.
  if (had_cards_) file_.cards->Prev();
}

int CardFiller::ColumnNamed(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::string CardFiller::Where(std::size_t where) const {
  return input_ + ":" + std::to_string(where) + ": ";
}

void CardFiller::Fail(std::size_t where, const std::string& reason) const {
  throw CommandError(Where(where) + reason);
}

void CardFiller::Begin(std::size_t where) {
  where_ = where;
  if (file_.cards->Count == CardList::kMaxCount) {
    Fail(where, "more cards than a card file holds (" + std::to_string(CardList::kMaxCount) + ")");
  }
  file_.form->Clear();
}

void CardFiller::Put(int column, std::string_view text) {
  const auto i = static_cast<std::size_t>(column);
  const std::string reason = PutValue(*fields_[i], columns_[i].kind, text);
  if (!reason.empty()) Fail(where_, "field " + columns_[i].name + ": " + reason);
}

void CardFiller::Put(int column, std::string_view text, std::string_view source) {
  const auto i = static_cast<std::size_t>(column);
  const std::string reason = PutValue(*fields_[i], columns_[i].kind, text);
  if (!reason.empty()) {
    Fail(where_, std::string(source) + ": field " + columns_[i].name + ": " + reason);
  }
}

void CardFiller::End() {
  file_.cards->Insert();
  file_.form->Get(file_.cards->CurrentRecord());
  ++added_;
}

void CardFiller::Finish() {
  if (had_cards_ || added_ > 0) file_.cards->Next();
}

}  // namespace vellix::tool

#include "browser/card_list_view.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/scan_codes.h"
#include "forms/colour_scheme.h"
#include "forms/field_kind.h"
#include "forms/field_names.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"

namespace vellix {
namespace {

constexpr int kPageRows = 22;
constexpr int kFirstCardRow = 3;
constexpr int kHeadRow = 2;
constexpr int kWidestColumn = 24;
// After the marked card's place: \x18\x19 are the arrows up and down.
constexpr std::string_view kKeys =
    "  \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find";

struct Column {
  Field* field;
  std::string name;  // CP437
  int width;
  bool right_aligned;
};

// Appends `text` in exactly `width` cells: cut with '>' in the last cell
// when longer (code page 437 has no ellipsis), else padded with blanks on
// the side away from its alignment.
void AppendCell(std::string_view text, int width, bool right_aligned, std::string& row) {
  const auto cells = static_cast<std::size_t>(width);
  if (text.size() > cells) {
    row.append(text.substr(0, cells - 1));
    row.push_back('>');
    return;
  }
  if (right_aligned) row.append(cells - text.size(), ' ');
  row.append(text);
  if (!right_aligned) row.append(cells - text.size(), ' ');
}

CardNode* Walk(CardNode* node, int steps) {
  for (; steps > 0; --steps) node = node->Next;
  for (; steps < 0; ++steps) node = node->Prev;
  return node;
}

class CardListView {
 public:
  CardListView(Form& form, CardList& cards, CardNode* first, LastFind& last_find)
      : form_(form), cards_(cards), first_(first), last_find_(last_find), count_(cards.Count) {
    const std::vector<std::string> names = FieldNames(form);
    for (ListNode* p = form.Fields.First(); p != nullptr; p = form.Fields.Next(p)) {
      auto* field = static_cast<Field*>(p);
      const std::string& name = names[columns_.size()];
      const int width =
          std::min(std::max(static_cast<int>(name.size()), ShownWidth(*field)), kWidestColumn);
      const FieldKindInfo* kind = FindKind(*field);
      columns_.push_back({field, name, width, kind != nullptr && kind->right_aligned});
    }
    // The current card's place: counted once, on opening.
    mark_node_ = first_;
    while (mark_node_ != cards.Current && mark_ < count_) {
      mark_node_ = mark_node_->Next;
      ++mark_;
    }
    // A first card that is not in the ring: the list starts at the current.
    if (mark_node_ != cards.Current) {
      first_ = mark_node_ = cards.Current;
      mark_ = 0;
    }
  }

  // Returns on Enter or Esc.
  void Run();

 private:
  // The title, the head row, the page of the marked card and the bottom row.
  void DrawScreen();
  // Runs the command of a key; false for the keys that leave the list.
  bool RunCommand(KeyCode key, uint8_t scan_code);
  // Left or Right: one column more or fewer shifted out of sight.
  void ShiftColumns(KeyCode key);
  int PageTop(int index) const { return index - index % kPageRows; }
  // The first column, then the others from the shifted one on, while they
  // fit in 80 columns: the rows keep their names whatever the shift.
  void ChooseShown();
  // " card 37 of 300" and the keys, which stand at the same place for every
  // card of the file.
  void ShowStatus();
  std::string Row(const uint8_t* record);
  std::string HeadRow() const;
  std::string StatusRow() const;
  void DrawRow(int row, const std::string& text, int8_t colour);
  void DrawCardRow(int index, CardNode* node);
  void DrawCards();
  void PlaceCursor() { MoveCursor(1, kFirstCardRow + mark_ % kPageRows); }
  void MoveMark(int to);
  // Marks card `to`, which is `node`, redrawing two rows within a page and
  // the card rows on a change of page.
  void SetMark(int to, CardNode* node);
  // The find command; true when " Not found: TEXT" stays on row 25.
  bool Find();
  void MakeMarkedCurrent();

  Form& form_;
  CardList& cards_;
  CardNode* first_;
  LastFind& last_find_;
  const int count_;
  std::vector<Column> columns_;
  // How many of the columns after the first are shifted out of sight.
  std::size_t shift_ = 0;
  std::vector<std::size_t> shown_;
  int mark_ = 0;
  CardNode* mark_node_ = nullptr;
  // " Not found: TEXT" on row 25, to stay until the next key.
  bool keep_bottom_row_ = false;
};

void CardListView::ChooseShown() {
  shown_.clear();
  if (columns_.empty()) return;
  shown_.push_back(0);
  int used = columns_[0].width;
  for (std::size_t i = 1 + shift_; i < columns_.size(); ++i) {
    const int needed = used + 1 + columns_[i].width;
    if (needed > kScreenColumns) break;
    used = needed;
    shown_.push_back(i);
  }
}

std::string CardListView::Row(const uint8_t* record) {
  form_.Put(record);
  std::string row;
  row.reserve(kScreenColumns);
  for (const std::size_t i : shown_) {
    if (!row.empty()) row.push_back(' ');
    const Column& c = columns_[i];
    AppendCell(ShownText(*c.field), c.width, c.right_aligned, row);
  }
  return row;
}

std::string CardListView::HeadRow() const {
  std::string row;
  for (const std::size_t i : shown_) {
    if (!row.empty()) row.push_back(' ');
    const Column& c = columns_[i];
    AppendCell(c.name, c.width, c.right_aligned, row);
  }
  return row;
}

std::string CardListView::StatusRow() const {
  const std::string count = std::to_string(count_);
  std::string row = " card " + std::to_string(mark_ + 1) + " of " + count;
  // As wide as the place of the last card.
  row.resize(sizeof " card  of " - 1 + 2 * count.size(), ' ');
  row.append(kKeys);
  return row;
}

void CardListView::ShowStatus() {
  ShowBottomRow(StatusRow());
  PlaceCursor();
}

void CardListView::DrawRow(int row, const std::string& text, int8_t colour) {
  SetColour(colour);
  MoveCursor(1, row);
  // Names and values come from the file: a bell or a line feed in them is a
  // glyph like any other, and neither rings nor moves the row.
  WriteGlyphs(text);
  // A row of all 80 cells has left the cursor on the next row already.
  if (text.size() < static_cast<std::size_t>(kScreenColumns)) ClearToEndOfLine();
}

void CardListView::DrawCardRow(int index, CardNode* node) {
  DrawRow(kFirstCardRow + index % kPageRows, Row(node->Record), index == mark_ ? 2 : 0);
}

void CardListView::DrawCards() {
  const int top = PageTop(mark_);
  CardNode* node = Walk(mark_node_, top - mark_);
  for (int i = 0; i < kPageRows; ++i) {
    if (top + i < count_) {
      DrawCardRow(top + i, node);
      node = node->Next;
    } else {
      DrawRow(kFirstCardRow + i, {}, 0);
    }
  }
  PlaceCursor();
}

void CardListView::MoveMark(int to) {
  to = std::clamp(to, 0, count_ - 1);
  if (to == mark_) return;
  SetMark(to, to == 0 ? first_ : to == count_ - 1 ? first_->Prev : Walk(mark_node_, to - mark_));
}

void CardListView::SetMark(int to, CardNode* node) {
  const bool same_page = PageTop(to) == PageTop(mark_);
  const int from = mark_;
  CardNode* from_node = mark_node_;
  mark_ = to;
  mark_node_ = node;
  if (same_page) {
    DrawCardRow(from, from_node);
    DrawCardRow(mark_, mark_node_);
  } else {
    DrawCards();
  }
  ShowStatus();
}

bool CardListView::Find() {
  const std::optional<std::string> text = AskFindText(last_find_);
  bool missed = false;
  if (text) {
    CardSearch search(form_, *text);
    // From the card after the marked one round to the marked card itself.
    CardNode* node = mark_node_;
    int steps = 1;
    for (; steps <= count_; ++steps) {
      node = node->Next;
      if (search.Matches(node->Record)) break;
    }
    if (steps < count_) {
      SetMark((mark_ + steps) % count_, node);
    } else if (steps > count_) {
      ShowNotFound(*text);
      missed = true;
    }
  }
  // After a miss the cursor stays at the end of the message, as in the card
  // view, until the next key.
  if (!missed) ShowStatus();
  return missed;
}

void CardListView::MakeMarkedCurrent() {
  while (cards_.Current != mark_node_) cards_.Next();
}

void CardListView::DrawScreen() {
  SetColour(0);
  ClearWindow();
  ShowTitle(cards_);
  ChooseShown();
  DrawRow(kHeadRow, HeadRow(), 1);
  ShowBottomRow(StatusRow());
  DrawCards();
}

void CardListView::ShiftColumns(KeyCode key) {
  // The first column stays; at least one other stays in sight.
  const std::size_t most = columns_.size() > 2 ? columns_.size() - 2 : 0;
  const std::size_t shift =
      key == KeyLeft ? (shift_ > 0 ? shift_ - 1 : 0) : std::min(shift_ + 1, most);
  if (shift == shift_) return;
  shift_ = shift;
  ChooseShown();
  DrawRow(kHeadRow, HeadRow(), 1);
  DrawCards();
}

bool CardListView::RunCommand(KeyCode key, uint8_t scan_code) {
  if (scan_code == scan::kPageUp) {
    MoveMark(mark_ - kPageRows);
    return true;
  }
  if (scan_code == scan::kPageDown) {
    MoveMark(mark_ + kPageRows);
    return true;
  }
  switch (key) {
    case KeyUp:
      MoveMark(mark_ - 1);
      return true;
    case KeyDown:
      MoveMark(mark_ + 1);
      return true;
    case KeyHome:
      MoveMark(0);
      return true;
    case KeyEnd:
      MoveMark(count_ - 1);
      return true;
    case KeyLeft:
    case KeyRight:
      ShiftColumns(key);
      return true;
    case '/':
      keep_bottom_row_ = Find();
      return true;
    case KeyEnter:
      MakeMarkedCurrent();
      return false;
    case KeyEscape:
      return false;
    default:
      Beep();
      return true;
  }
}

void CardListView::Run() {
  DrawScreen();
  for (;;) {
    uint8_t scan_code = 0;
    const KeyCode key = ReadKeyCode(scan_code);
    if (keep_bottom_row_) {
      ShowStatus();
      keep_bottom_row_ = false;
    }
    if (!RunCommand(key, scan_code)) break;
  }
  SetColour(0);
  ClearWindow();
}

}  // namespace

void ShowCardList(Form& form, CardList& cards, const CardListOrigin& origin, LastFind& last_find) {
  if (cards.Count == 0) {
    Beep();
    return;
  }
  // A ring that lost track of its first card still shows every card.
  CardNode* first = origin.First() != nullptr ? origin.First() : cards.Current;
  CardListView(form, cards, first, last_find).Run();
}

}  // namespace vellix

// The reader of recfiles: records separated by blank lines, each field a
// line "Name: value" with "+" lines continuing its value on a new line;
// comment lines ("#") and record descriptors (a record of "%" fields)
// passed over. A field name is matched to a column first as the rec export
// spells the column's name (formats/card_writers.h, RecNames), then as any
// name is (formats/field_lookup.h), then with the export's "F_" in front and
// its "_" for blanks undone.
#include <unordered_map>

#include "formats/card_reader.h"
#include "formats/card_writers.h"
#include "formats/field_lookup.h"

namespace vellix::formats {
namespace {

class RecReader : public CardReader {
 public:
  void Read(TextLines& in, CardFiller& cards) override {
    // Named as the export names them: without the columns it leaves out.
    std::vector<Column> exported;
    std::vector<int> index;
    for (std::size_t i = 0; i < cards.Columns().size(); ++i) {
      if (HoldsNothing(cards.Columns()[i])) continue;
      exported.push_back(cards.Columns()[i]);
      index.push_back(static_cast<int>(i));
    }
    cards.SetNameNoun("record field");
    const std::vector<std::string> rec_names = RecNames(exported);
    for (std::size_t i = 0; i < rec_names.size(); ++i) rec_columns_.emplace(rec_names[i], index[i]);
    std::string line;
    while (in.Next(line)) {
      const std::size_t number = in.Line();
      if (!line.empty() && line[0] == '#') continue;
      if (line.find_first_not_of(" \t") == std::string::npos) {
        EndRecord(cards);
        continue;
      }
      if (line[0] == '+') {
        if (name_.empty()) {
          if (!in_record_) cards.Fail(number, "a \"+\" line continues no field");
          continue;  // a descriptor's
        }
        std::string_view more(line);
        more.remove_prefix(more.size() > 1 && (more[1] == ' ' || more[1] == '\t') ? 2 : 1);
        value_.push_back('\n');
        value_.append(more);
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) {
        cards.Fail(number, "a line of a record is \"Name: value\", a \"+\" line or a comment");
      }
      if (!in_record_) {
        in_record_ = true;
        descriptor_ = line[0] == '%';
        start_ = number;
        if (!descriptor_) cards.Begin(number);
      }
      PutField(cards);
      if (descriptor_) continue;
      name_.assign(line, 0, colon);
      std::string_view value = std::string_view(line).substr(colon + 1);
      if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.remove_prefix(1);
      value_.assign(value);
    }
    EndRecord(cards);
  }

 private:
  int ColumnOf(CardFiller& cards, const std::string& name) {
    if (cards.Mapped(name)) return cards.ColumnFor(name, start_);
    const auto known = rec_columns_.find(name);
    if (known != rec_columns_.end()) return known->second;
    int column = ColumnIndexNamed(cards.Columns(), name);
    if (column < 0) {
      std::string spelled = name.rfind("F_", 0) == 0 ? name.substr(2) : name;
      for (char& c : spelled) c = c == '_' ? ' ' : c;
      column = ColumnIndexNamed(cards.Columns(), spelled);
    }
    // ColumnFor refuses the name or, with --ignore-unknown, passes it over.
    if (column < 0) column = cards.ColumnFor(name, start_);
    // Bounded, for an input of ever new names passed over.
    if (rec_columns_.size() < 4096) rec_columns_.emplace(name, column);
    return column;
  }

  void PutField(CardFiller& cards) {
    if (name_.empty()) return;
    const int column = ColumnOf(cards, name_);
    if (column >= 0) cards.PutOnce(column, value_);
    name_.clear();
  }

  void EndRecord(CardFiller& cards) {
    if (!in_record_) return;
    PutField(cards);
    if (!descriptor_) cards.End();
    in_record_ = false;
    descriptor_ = false;
  }

  std::unordered_map<std::string, int> rec_columns_;
  bool in_record_ = false;
  bool descriptor_ = false;
  std::size_t start_ = 0;
  std::string name_;
  std::string value_;
};

}  // namespace

std::unique_ptr<CardReader> MakeRecCardReader() {
  return std::make_unique<RecReader>();
}

}  // namespace vellix::formats

/*
 * Renders each card's columns once, then adds one tab-separated line per filled e-mail column to a
 * buffer in memory. Card only gathers: nothing reaches the sink until End, which writes the count
 * line and then the buffer, so End must follow the last Card, and memory grows with the addresses
 * found.
 */
#include "formats/mail_query_writer.h"

#include <string>

#include "formats/words.h"

namespace vellix::formats {
namespace {

// Each tab, CR or LF gives one blank of its own, so that a value cannot start a new field or line;
// a CRLF becomes two blanks.
void AppendFlat(std::string_view text, std::string& out) {
  for (const char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

class MailQueryWriter : public CardWriter {
 public:
  MailQueryWriter(const std::vector<Column>& columns, ContactMapping mapping, ByteSink& out)
      : columns_(columns), mapping_(std::move(mapping)), out_(out), values_(columns.size()) {}

  void Card(const uint8_t* record) override {
    // Cards without an address are numbered too; the first is 1.
    ++number_;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      values_[i].clear();
      AppendValue(columns_[i], record, values_[i]);
    }
    const int fn = mapping_.Column(ContactSlot::kFn);
    // A mapped FN column is taken even when its value is empty; a name is derived only when no
    // column is mapped.
    const std::string name = fn >= 0 ? values_[static_cast<std::size_t>(fn)]
                                     : DerivedFn(mapping_, columns_, values_, number_);
    const int town = mapping_.Column(ContactSlot::kLocality);
    for (const ContactProperty& row : ContactProperties()) {
      const int column = mapping_.Column(row.slot);
      if (row.property != "EMAIL" || column < 0) continue;
      const std::string& address = values_[static_cast<std::size_t>(column)];
      if (address.empty()) continue;
      ++addresses_;
      AppendFlat(address, lines_);
      lines_.push_back('\t');
      AppendFlat(name, lines_);
      lines_.push_back('\t');
      if (town >= 0) AppendFlat(values_[static_cast<std::size_t>(town)], lines_);
      lines_.push_back('\n');
    }
  }

  // The count comes first, so the lines wait for it.
  void End() override {
    if (addresses_ == 0) {
      out_.Write("no address found\n");
    } else {
      out_.Write(Counted(addresses_, "address", "addresses") + " found\n");
    }
    out_.Write(lines_);
  }

 private:
  // Held by reference, as is the sink: both must outlive the writer.
  const std::vector<Column>& columns_;
  ContactMapping mapping_;
  ByteSink& out_;
  std::vector<std::string> values_;
  std::string lines_;
  std::size_t number_ = 0;
  std::size_t addresses_ = 0;
};

}  // namespace

std::unique_ptr<CardWriter> MakeMailQueryWriter(const std::vector<Column>& columns,
                                                ContactMapping mapping, ByteSink& out) {
  return std::make_unique<MailQueryWriter>(columns, std::move(mapping), out);
}

}  // namespace vellix::formats

// The readers of JSON (a document whose "cards" array holds the cards, or
// an array of them) and of JSON lines (one card object a line).
#include <charconv>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "formats/card_reader.h"
#include "formats/format_error.h"
#include "formats/value_parse.h"

namespace vellix::formats {
namespace {

// The text of the input as a stream for the JSON parser.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(TextLines& in) : in_(in), block_(65536) {}

 protected:
  int_type underflow() override {
    const std::size_t got = in_.Read(block_.data(), block_.size());
    if (got == 0) return traits_type::eof();
    setg(block_.data(), block_.data(), block_.data() + got);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  TextLines& in_;
  std::vector<char> block_;
};

// JSON events to cards. A card is an object of values; a value that is
// null leaves the field cleared, as an absent key does. Numbers are taken
// from their text, so that a real is rounded once, from the decimal digits.
class JsonCards : public nlohmann::json_sax<nlohmann::json> {
 public:
  // `lines`: one card object per call (JSON lines), else a document whose
  // "cards" array (or the document itself, if an array) holds them.
  JsonCards(CardFiller& filler, bool lines) : filler_(filler), lines_(lines) {}

  // The card number or line of the card being read.
  std::size_t where = 0;
  std::size_t cards = 0;

  bool null() override { return Scalar(nullptr); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false", true); }
  bool number_integer(number_integer_t value) override { return Number(value); }
  bool number_unsigned(number_unsigned_t value) override { return Number(value); }
  bool number_float(number_float_t /*value*/, const string_t& text) override {
    return Scalar(text.c_str());
  }
  bool string(string_t& text) override { return Scalar(text.c_str(), false, text.size()); }
  bool binary(binary_t& /*value*/) override { return Scalar("binary", true); }

  bool start_object(std::size_t /*size*/) override {
    ++depth_;
    if (Skipping()) return true;
    if (depth_ == CardDepth()) {
      if (!lines_ && !in_cards_) return Document();
      where = lines_ ? where : ++cards;
      filler_.Begin(where);
      given_.assign(filler_.Columns().size(), false);
      column_ = -1;
      return true;
    }
    if (depth_ == 1 && !lines_) {
      object_top_ = true;
      return true;
    }
    return Nested();
  }
  bool end_object() override {
    if (!Skipping() && depth_ == CardDepth()) filler_.End();
    return Leave();
  }
  bool start_array(std::size_t /*size*/) override {
    ++depth_;
    if (Skipping()) return true;
    if (!lines_ && depth_ == 1) {
      in_cards_ = true;
      array_top_ = true;
      has_cards_ = true;
      return true;
    }
    if (!lines_ && depth_ == 2 && key_ == "cards") {
      in_cards_ = true;
      has_cards_ = true;
      return true;
    }
    return Nested();
  }
  bool end_array() override {
    if (!Skipping() && in_cards_ && depth_ == CardDepth() - 1) in_cards_ = false;
    return Leave();
  }
  bool key(string_t& name) override {
    if (Skipping()) return true;
    if (depth_ == 1 && !lines_) {
      if (name == "cards" && key_cards_) filler_.Fail(0, "the document has two \"cards\" members");
      key_cards_ = key_cards_ || name == "cards";
      key_ = name;
      // Everything but the cards (the layout above all) is passed over.
      skip_from_ = name == "cards" ? 0 : 2;
      return true;
    }
    column_ = filler_.ColumnFor(name, where);
    if (column_ >= 0 && given_[column_]) {
      filler_.Refuse(where, "field " + filler_.Columns()[column_].name + ": given twice");
      column_ = -1;
    }
    if (column_ < 0) {
      skip_from_ = depth_ + 1;
      return true;
    }
    given_[column_] = true;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& token,
                   const nlohmann::detail::exception& error) override {
    // A number past a double's range: a refused value of its card.
    if (error.id == 406 && depth_ == CardDepth() && where > 0) {
      const std::string field =
          column_ >= 0 ? "field " + filler_.Columns()[column_].name + ": " : "";
      filler_.Fail(where, field + Quoted(token) + " is too large a number");
    }
    std::string message = error.what();
    const std::size_t bracket = message.find("] ");
    if (bracket != std::string::npos) message.erase(0, bracket + 2);
    error_ = message;
    return false;
  }

  const std::string& Error() const { return error_; }
  // A document that is an object without a "cards" array would import
  // nothing, and with --replace empty the file.
  void RequireCards() const {
    if (lines_ || has_cards_) return;
    filler_.Fail(0, object_top_ ? "the document has no \"cards\" array"
                                : "the document is neither an array of cards nor an object "
                                  "with a \"cards\" array");
  }

 private:
  int CardDepth() const { return lines_ ? 1 : array_top_ ? 2 : 3; }
  // A value that is being passed over: an unknown key's, or a top-level
  // member other than "cards".
  bool Skipping() const { return skip_from_ > 0 && depth_ >= skip_from_; }
  bool Leave() {
    --depth_;
    if (skip_from_ > 0 && depth_ < skip_from_) EndSkip();
    return true;
  }
  // A value passed over ends with the scalar or the container it is.
  void EndSkip() { skip_from_ = 0; }
  // A list or object where a value or a card belongs: refused, and passed
  // over so that --check reads on.
  bool Nested() {
    if (depth_ == CardDepth() + 1 && column_ >= 0) {
      filler_.Refuse(
          where, "field " + filler_.Columns()[column_].name + ": a list or object is not a value");
    } else {
      if (!lines_ && in_cards_ && depth_ == CardDepth()) where = ++cards;
      if (where == 0) return Document();
      filler_.Refuse(where, "a card is a JSON object of values");
    }
    skip_from_ = depth_;
    return true;
  }
  bool Document() {
    filler_.Fail(0, lines_ ? "a card is a JSON object of values"
                           : "the document is neither an array of cards nor an object with a "
                             "\"cards\" array");
  }

  template <typename Integer>
  bool Number(Integer value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = 0;
    return Scalar(text);
  }
  bool Scalar(const char* text, bool refused = false, std::size_t size = std::string::npos) {
    if (Skipping() || skip_from_ == depth_ + 1) {
      if (skip_from_ == depth_ + 1) EndSkip();
      return true;
    }
    if (depth_ != CardDepth()) {
      if (depth_ == 1 && !lines_ && !array_top_) return true;  // a member of the document
      if (!lines_ && in_cards_ && depth_ == CardDepth() - 1) where = ++cards;
      if (where == 0) return Document();
      filler_.Refuse(where, "a card is a JSON object of values");
      return true;
    }
    if (text == nullptr) return true;
    const std::string& name = filler_.Columns()[column_].name;
    if (refused) {
      filler_.Refuse(where, "field " + name + ": " + text + " is not a value for a field");
      return true;
    }
    filler_.Put(column_,
                size == std::string::npos ? std::string_view(text) : std::string_view(text, size));
    return true;
  }

  CardFiller& filler_;
  bool lines_;
  int depth_ = 0;
  int skip_from_ = 0;
  bool in_cards_ = false;
  bool array_top_ = false;
  bool object_top_ = false;
  bool has_cards_ = false;
  bool key_cards_ = false;
  int column_ = -1;
  std::string key_;
  std::vector<bool> given_;
  std::string error_;
};

class JsonReader : public CardReader {
 public:
  void Read(TextLines& in, CardFiller& filler) override {
    filler.SetNameNoun("member");
    TextBuffer buffer(in);
    std::istream stream(&buffer);
    JsonCards cards(filler, false);
    if (!nlohmann::json::sax_parse(stream, &cards)) {
      throw FormatError(filler.Input() + ": not JSON: " + cards.Error());
    }
    cards.RequireCards();
  }
};

class JsonLinesReader : public CardReader {
 public:
  void Read(TextLines& in, CardFiller& filler) override {
    filler.SetNameNoun("member");
    std::string line;
    while (in.Next(line)) {
      const std::size_t number = in.Line();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      JsonCards cards(filler, true);
      cards.where = number;
      if (!nlohmann::json::sax_parse(line, &cards)) {
        // The line is known; of the parser's place only the column counts.
        std::string error = cards.Error();
        const std::size_t column = error.find("column ");
        if (error.rfind("parse error at line ", 0) == 0 && column != std::string::npos) {
          error.erase(0, column);
        }
        filler.Refuse(number, "not JSON: " + error);
      }
    }
  }
};

}  // namespace

std::unique_ptr<CardReader> MakeJsonCardReader() {
  return std::make_unique<JsonReader>();
}
std::unique_ptr<CardReader> MakeJsonLinesCardReader() {
  return std::make_unique<JsonLinesReader>();
}

}  // namespace vellix::formats

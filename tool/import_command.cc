// vellixtool import FILE [INPUT] [--format F] [--replace] [--ignore-unknown]:
// cards from CSV, TSV, JSON, JSON lines or vCards added to a card file, all or
// nothing.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "tool/card_filler.h"
#include "tool/card_save.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/csv_reader.h"
#include "tool/output.h"
#include "tool/value_parse.h"
#include "tool/vcard_import.h"
#include "tool/write_lock.h"

namespace vellix::tool {
namespace {

enum class InputFormat { kCsv, kTsv, kJson, kJsonl, kVcard };

InputFormat FormatOf(const std::string& format, const std::string& input) {
  std::string name = format;
  if (name.empty()) {
    const std::size_t dot = input.rfind('.');
    const std::size_t slash = input.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      name = input.substr(dot + 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  if (name == "tsv") return InputFormat::kTsv;
  if (name == "json") return InputFormat::kJson;
  if (name == "jsonl") return InputFormat::kJsonl;
  if (name == "vcard" || name == "vcf") return InputFormat::kVcard;
  return InputFormat::kCsv;
}

// The columns of a header row, each matched to a field (-1: ignored).
std::vector<int> MatchHeader(const CardFiller& filler, const std::vector<std::string>& header,
                             bool ignore_unknown) {
  std::vector<int> columns;
  std::vector<bool> named(filler.Columns().size(), false);
  for (const std::string& name : header) {
    const int column = filler.ColumnNamed(name);
    if (column < 0 && !ignore_unknown)
      filler.Fail(1, "field " + ShownInMessage(name) + ": no field has this name");
    if (column >= 0) {
      if (named[column]) filler.Fail(1, "field " + name + ": named by two columns");
      named[column] = true;
    }
    columns.push_back(column);
  }
  return columns;
}

void ReadDelimited(std::FILE* in, DelimitedReader::Dialect dialect, CardFiller& filler,
                   bool ignore_unknown, const std::string& input) {
  DelimitedReader reader(in, dialect);
  std::vector<std::string> row;
  std::size_t line = 0;
  bool blank = false;
  try {
    if (!reader.Next(row, line, blank)) return;
    const std::vector<int> columns = MatchHeader(filler, row, ignore_unknown);
    while (reader.Next(row, line, blank)) {
      // An empty line is no card, except where one column makes it a card
      // with an empty value.
      if (blank && columns.size() != 1) continue;
      if (row.size() != columns.size()) {
        filler.Fail(line, std::to_string(row.size()) + " values where the header has " +
                              std::to_string(columns.size()));
      }
      filler.Begin(line);
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (columns[i] >= 0) filler.Put(columns[i], row[i]);
      }
      filler.End();
    }
  } catch (const RowError& error) {
    filler.Fail(error.line(), error.what());
  } catch (const std::runtime_error& error) {
    if (dynamic_cast<const CommandError*>(&error) != nullptr) throw;
    throw CommandError(std::string(kReadError) + ": " + input);
  }
}

// JSON events to cards. A card is an object of values; a value that is
// null leaves the field cleared, as an absent key does. Numbers are taken
// from their text, so that a real is rounded once, from the decimal digits.
class JsonCards : public nlohmann::json_sax<nlohmann::json> {
 public:
  // `lines`: one card object per call (JSON lines), else a document whose
  // "cards" array (or the document itself, if an array) holds them.
  JsonCards(CardFiller& filler, bool ignore_unknown, bool lines)
      : filler_(filler), ignore_unknown_(ignore_unknown), lines_(lines) {}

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
      if (!lines_ && !in_cards_) return Refuse("a card is not inside the \"cards\" array");
      where = lines_ ? where : ++cards;
      filler_.Begin(where);
      given_.assign(filler_.Columns().size(), false);
      column_ = -1;
      return true;
    }
    if (depth_ == 1 && !lines_) return true;  // the document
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
      return true;
    }
    if (!lines_ && depth_ == 2 && key_ == "cards") {
      in_cards_ = true;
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
      key_ = name;
      // Everything but the cards (the layout above all) is passed over.
      skip_from_ = name == "cards" ? 0 : 2;
      return true;
    }
    column_ = filler_.ColumnNamed(name);
    if (column_ < 0) {
      if (!ignore_unknown_) Fail("field " + ShownInMessage(name) + ": no field has this name");
      skip_from_ = depth_ + 1;
      return true;
    }
    if (given_[column_]) Fail("field " + name + ": given twice");
    given_[column_] = true;
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) override {
    std::string message = error.what();
    const std::size_t bracket = message.find("] ");
    if (bracket != std::string::npos) message.erase(0, bracket + 2);
    error_ = message;
    return false;
  }

  const std::string& Error() const { return error_; }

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
  bool Nested() {
    if (depth_ == CardDepth() + 1 && column_ >= 0) {
      Fail("field " + filler_.Columns()[column_].name + ": a list or object is not a value");
    }
    if (!lines_ && in_cards_ && depth_ == CardDepth()) where = ++cards;
    return Refuse("a card is a JSON object of values");
  }
  bool Refuse(const std::string& reason) { Fail(reason); }
  [[noreturn]] void Fail(const std::string& reason) { filler_.Fail(where, reason); }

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
      if (depth_ == 1 && !lines_) return true;
      if (!lines_ && in_cards_ && depth_ == CardDepth() - 1) where = ++cards;
      return Refuse("a card is a JSON object of values");
    }
    if (text == nullptr) return true;
    const std::string& name = filler_.Columns()[column_].name;
    if (refused) Fail("field " + name + ": " + text + " is not a value for a field");
    filler_.Put(column_,
                size == std::string::npos ? std::string_view(text) : std::string_view(text, size));
    return true;
  }

  CardFiller& filler_;
  bool ignore_unknown_;
  bool lines_;
  int depth_ = 0;
  int skip_from_ = 0;
  bool in_cards_ = false;
  bool array_top_ = false;
  int column_ = -1;
  std::string key_;
  std::vector<bool> given_;
  std::string error_;
};

void ReadJson(std::FILE* in, CardFiller& filler, bool ignore_unknown, const std::string& input) {
  JsonCards cards(filler, ignore_unknown, false);
  if (!nlohmann::json::sax_parse(in, &cards)) {
    throw CommandError(input + ": not JSON: " + cards.Error());
  }
}

// One line of the input into `line`, without its line end; false at the
// end of the input.
bool ReadLine(std::FILE* in, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::getc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return c != EOF || !line.empty();
}

void ReadJsonLines(std::FILE* in, CardFiller& filler, bool ignore_unknown) {
  std::string line;
  for (std::size_t number = 1; ReadLine(in, line); ++number) {
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    JsonCards cards(filler, ignore_unknown, true);
    cards.where = number;
    if (!nlohmann::json::sax_parse(line, &cards)) {
      // The line is known; of the parser's place only the column counts.
      std::string error = cards.Error();
      const std::size_t column = error.find("column ");
      if (error.rfind("parse error at line ", 0) == 0 && column != std::string::npos) {
        error.erase(0, column);
      }
      throw CommandError(filler.Where(number) + "not JSON: " + error);
    }
  }
}

// Returns the message on what was passed over, empty when nothing was.
std::string ReadVcards(std::FILE* in, CardFiller& filler, const std::vector<std::string>& rules,
                       const std::string& input) {
  const ContactMapping mapping = MapContacts(filler.Columns(), rules);
  VcardReader reader(in);
  Vcard card;
  std::map<std::string, std::size_t> passed;
  try {
    for (std::size_t number = 1; reader.Next(card); ++number) {
      filler.Begin(number);
      for (const ContactValue& value :
           ContactValues(card, number, mapping, filler.Columns(), passed)) {
        filler.Put(value.column, value.text, value.property);
      }
      filler.End();
    }
  } catch (const VcardError& error) {
    throw CommandError(input + ": line " + std::to_string(error.line()) + ": " + error.what());
  } catch (const std::runtime_error& error) {
    if (dynamic_cast<const CommandError*>(&error) != nullptr) throw;
    throw CommandError(std::string(kReadError) + ": " + input);
  }
  return PassedOverMessage(passed);
}

}  // namespace

void RegisterImportCommand(CLI::App& program, int& /*exit_status*/) {
  CLI::App* command = program.add_subcommand(
      "import",
      "Adds cards from CSV, TSV, JSON, JSON lines or vCards to a card file, each value taken as "
      "the "
      "browser's editor takes it; the first value refused stops it with the file unchanged.");
  struct Options {
    std::string file;
    std::string input = "-";
    std::string format;
    bool replace = false;
    bool ignore_unknown = false;
    std::vector<std::string> map;
  };
  auto options = std::make_shared<Options>();
  command->add_option("FILE", options->file, "the card file")->required();
  command->add_option("INPUT", options->input, "the cards to add; - or none: standard input");
  command
      ->add_option("-f,--format", options->format,
                   "csv, tsv, json, jsonl or vcard; by default from INPUT's extension (.vcf for "
                   "vcard), else csv")
      ->check(CLI::IsMember({"csv", "tsv", "json", "jsonl", "vcard"}));
  command->add_flag("--replace", options->replace, "replace all cards instead of adding");
  command->add_flag("--ignore-unknown", options->ignore_unknown,
                    "pass over columns and keys that name no field");
  command
      ->add_option("--map", options->map,
                   "vcard: the field that takes PROPERTY, as for export; none when FIELD is empty")
      ->type_name("PROPERTY=FIELD")
      ->allow_extra_args(false);
  command->callback([options] {
    LockForWriting(options->file);
    CardFile file = OpenCardFile(options->file, CardFileAccess::kForUpdate);
    const bool from_stdin = options->input == "-";
    const std::string input = from_stdin ? "standard input" : options->input;
    if (from_stdin) RequireStandardInput();
    std::FILE* in = from_stdin ? stdin : std::fopen(options->input.c_str(), "rb");
    if (in == nullptr) throw CommandError(std::string(kCannotOpen) + ": " + input);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(
        from_stdin ? nullptr : in, [](std::FILE* f) { return std::fclose(f); });
    CardFiller filler(file, options->replace, input);
    std::string passed;
    switch (FormatOf(options->format, from_stdin ? std::string() : options->input)) {
      case InputFormat::kCsv:
        ReadDelimited(in, DelimitedReader::Dialect::kCsv, filler, options->ignore_unknown, input);
        break;
      case InputFormat::kTsv:
        ReadDelimited(in, DelimitedReader::Dialect::kTsv, filler, options->ignore_unknown, input);
        break;
      case InputFormat::kJson:
        ReadJson(in, filler, options->ignore_unknown, input);
        break;
      case InputFormat::kJsonl:
        ReadJsonLines(in, filler, options->ignore_unknown);
        break;
      case InputFormat::kVcard:
        passed = ReadVcards(in, filler, options->map, input);
        break;
    }
    if (std::ferror(in)) throw CommandError(std::string(kReadError) + ": " + input);
    filler.Finish();
    SaveCards(options->file, *file.form, *file.cards);
    if (!passed.empty()) std::fprintf(stderr, "%s\n", passed.c_str());
    std::fprintf(stderr, "%d cards imported, %d in the file\n", filler.Added(),
                 static_cast<int>(file.cards->Count));
  });
}

}  // namespace vellix::tool

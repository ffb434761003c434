// The table of the import formats, and the readers of CSV and TSV.
#include <cctype>
#include <cstdio>

#include "formats/card_reader.h"
#include "formats/csv_reader.h"
#include "formats/field_lookup.h"
#include "formats/format_error.h"
#include "formats/words.h"

namespace vellix::formats {
namespace {

// How many fields a header row split at `separator` names, or --map maps;
// the quotes of a quoted name are left out, as the reader would.
std::size_t FieldsNamed(const CardFiller& cards, std::string_view header, char separator) {
  // Walks the header piece by piece. find gives npos after the last separator, which min turns
  // into the header's size, so the last piece is looked up too, even an empty one. "Name;City"
  // split at ',' is the single piece "Name;City".
  std::size_t named = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(header.find(separator, start), header.size());
    std::string_view name = header.substr(start, end - start);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
      name = name.substr(1, name.size() - 2);
    }
    // A name that --map passes over counts as well: it shows that the split is right even though
    // it fills no field.
    if (ColumnIndexNamed(cards.Columns(), name) >= 0 || cards.Mapped(name)) ++named;
    if (end == header.size()) return named;
    start = end + 1;
  }
}

class DelimitedCardReader : public CardReader {
 public:
  explicit DelimitedCardReader(DelimitedReader::Dialect dialect) : dialect_(dialect) {}

  void Read(TextLines& in, CardFiller& cards) override {
    const char given = cards.Options().delimiter;
    if (given != 0 && dialect_ != DelimitedReader::Dialect::kCsv) {
      throw FormatError("--delimiter is for CSV; TSV has a tab between values");
    }
    DelimitedReader reader(in, dialect_, given);
    // Taken before the first Next, since the separator has to be settled before a row is split.
    const std::string header(reader.FirstLine());
    char separator = given != 0 ? given : dialect_ == DelimitedReader::Dialect::kCsv ? ',' : '\t';
    if (given == 0 && dialect_ == DelimitedReader::Dialect::kCsv) {
      // Spreadsheets set to a European locale write ';', and tabs are
      // their "text" format.
      if (FieldsNamed(cards, header, ',') == 0) {
        for (const char other : {';', '\t'}) {
          if (FieldsNamed(cards, header, other) == 0) continue;
          separator = other;
          reader.SetSeparator(other);
          std::fprintf(stderr, "reading %s with %s between values\n", cards.Input().c_str(),
                       other == ';' ? "';'" : "tabs");
          break;
        }
      }
    }
    // Has to come before the first value is put. With ';' between values, "3,5" is read as 3.5
    // unless --decimal was given.
    cards.SetDecimalComma(separator == ';');

    std::vector<std::string> row;
    std::size_t line = 0;
    bool blank = false;
    try {
      // An input without a header row ends here with no card begun.
      if (!reader.Next(row, line, blank)) return;
      const std::vector<int> columns = cards.HeaderColumns(row, line, header);
      while (reader.Next(row, line, blank)) {
        // An empty line is no card, except where one column makes it a
        // card with an empty value.
        if (blank && columns.size() != 1) continue;
        cards.Begin(line);
        // Refuse throws unless --check is on, so the continue is reached only with --check. It
        // leaves the card without its End, and the next Begin starts afresh.
        if (row.size() != columns.size()) {
          cards.Refuse(line, Counted(row.size(), "value") + " where the header has " +
                                 std::to_string(columns.size()));
          continue;
        }
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (columns[i] >= 0) cards.PutCell(columns[i], row[i]);
        }
        cards.End();
      }
    } catch (const RowError& error) {
      cards.Fail(error.line(), error.what());
    }
  }

 private:
  DelimitedReader::Dialect dialect_;
};

}  // namespace

std::unique_ptr<CardReader> MakeCsvCardReader() {
  return std::make_unique<DelimitedCardReader>(DelimitedReader::Dialect::kCsv);
}

std::unique_ptr<CardReader> MakeTsvCardReader() {
  return std::make_unique<DelimitedCardReader>(DelimitedReader::Dialect::kTsv);
}

void RefuseOtherFormat(TextLines& in, const ImportFormat& format, const std::string& name) {
  std::string_view start = in.Ahead();
  // A byte order mark would otherwise be the first character, and neither test below would match.
  if (start.rfind("\xEF\xBB\xBF", 0) == 0) start.remove_prefix(3);
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  // Past this point start holds a character that is not blank, so start[0] and the trimming of the
  // line are sound.
  if (first == std::string_view::npos) return;
  start.remove_prefix(first);
  const std::string_view line = start.substr(0, start.find_first_of("\r\n"));
  const auto trimmed = line.substr(0, line.find_last_not_of(" \t") + 1);
  if (format.name != "vcard" && SameIgnoringCase(trimmed, "BEGIN:VCARD")) {
    throw FormatError(name + " looks like vCards: pass -f vcard");
  }
  if ((format.name == "csv" || format.name == "tsv") && (start[0] == '{' || start[0] == '[')) {
    throw FormatError(name + " looks like JSON: pass -f json");
  }
}

// Built once at the first call and kept until the program ends, so the pointers and references
// handed out below stay valid.
const std::vector<ImportFormat>& ImportFormats() {
  static const std::vector<ImportFormat> formats = {
      {"csv", "csv", MakeCsvCardReader},    {"tsv", "tsv", MakeTsvCardReader},
      {"json", "json", MakeJsonCardReader}, {"jsonl", "jsonl", MakeJsonLinesCardReader},
      {"rec", "rec", MakeRecCardReader},    {"vcard", "vcf vcard", MakeVcardCardReader},
  };
  return formats;
}

// The case has to match: "CSV" finds nothing.
const ImportFormat* ImportFormatNamed(std::string_view name) {
  for (const ImportFormat& format : ImportFormats()) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

const ImportFormat& ImportFormatOfFile(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "cards.d/list" has no extension and gets the
  // first format.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string extension(path.substr(dot + 1));
    // tolower is undefined for negative values, which a plain char above 0x7F may have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ImportFormat& format : ImportFormats()) {
      std::string_view names = format.extensions;
      // For "vcf vcard" the first pass compares "vcf" and drops four characters; the second
      // compares "vcard", and min keeps the removal within the five left.
      while (!names.empty()) {
        const std::size_t blank = std::min(names.find(' '), names.size());
        if (names.substr(0, blank) == extension) return format;
        names.remove_prefix(std::min(blank + 1, names.size()));
      }
    }
  }
  return ImportFormats().front();
}

}  // namespace vellix::formats

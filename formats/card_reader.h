// The readers of the import formats. A reader turns its input's text, split
// into lines by the one splitter (formats/text_lines.h) where the format has
// lines, into cards as rows of (field name or column, value text) for a
// CardFiller, which finds the fields, takes the values and keeps or reports
// the refusals; the encoding of the input, --check, --map and the value
// options are the same for every format. A new format is a reader and one
// line in the table of ImportFormats (formats/card_readers.cc).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_filler.h"
#include "formats/text_lines.h"

namespace vellix::formats {

class CardReader {
 public:
  virtual ~CardReader() = default;
  // Every card of `in` into `cards`. A refusal that ends the reading is
  // thrown (CardFiller::Fail, FormatError).
  virtual void Read(TextLines& in, CardFiller& cards) = 0;
};

struct ImportFormat {
  std::string_view name;        // for --format
  std::string_view extensions;  // blank-separated, without the dot
  std::unique_ptr<CardReader> (*make)();
};

// Every import format; the first is the one of an input of no known
// extension.
const std::vector<ImportFormat>& ImportFormats();
// The format named so, or nullptr.
const ImportFormat* ImportFormatNamed(std::string_view name);
// The format of an input by its file name's extension (any case), or the
// first.
const ImportFormat& ImportFormatOfFile(std::string_view path);
// Refuses an input (`name` in messages) that starts as another format
// does: a first line BEGIN:VCARD but for vCards, a first "{" or "[" for
// CSV and TSV, with the -f that reads it.
void RefuseOtherFormat(TextLines& in, const ImportFormat& format, const std::string& name);

// The import's readers of cards (the parsers they use are named for their
// format alone: DelimitedReader, VcardReader).
std::unique_ptr<CardReader> MakeCsvCardReader();
std::unique_ptr<CardReader> MakeTsvCardReader();
std::unique_ptr<CardReader> MakeJsonCardReader();
std::unique_ptr<CardReader> MakeJsonLinesCardReader();
std::unique_ptr<CardReader> MakeRecCardReader();
std::unique_ptr<CardReader> MakeVcardCardReader();

}  // namespace vellix::formats

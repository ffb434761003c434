// Reads arbitrary bytes as a card file and, when it loads, exports its
// cards in every format that vellixtool both writes and reads and imports
// each export into the same form, under the sanitizers. Where the import
// takes every card, the cards come back in their order, each export of the
// imported cards is the export itself, and every card whose bytes are those
// that an import writes (no bytes past a string's text and no code 0 in it,
// none past a number's value, a zero real all zero) gives its bytes back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "formats/card_reader.h"
#include "formats/card_writers.h"
#include "formats/field_values.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "forms/field_kind.h"
#include "fuzz/fuzz_scratch.h"
#include "tool/card_source.h"
#include "tool/commands.h"
#include "tool/output.h"

using namespace vellix;

namespace {

// Whether the record holds only what an import of its values would write.
bool AsImported(const std::vector<formats::Column>& columns, const uint8_t* record) {
  const auto zeros = [](const uint8_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (from[i] != 0) return false;
    }
    return true;
  };
  for (const formats::Column& column : columns) {
    const uint8_t* value = record + column.offset;
    const FieldKindInfo& kind = KindInfo(column.kind);
    if (kind.counted_text) {
      if (column.size == 0) continue;
      const std::string_view text = StringText(value, column.size);
      const std::size_t length = text.size();
      if (value[0] != length || !zeros(value + 1 + length, column.size - 1 - length)) return false;
      // Code 0 leaves the program as a blank, as on the screen.
      if (text.find('\0') != std::string_view::npos) return false;
      continue;
    }
    const auto kind_size = static_cast<std::size_t>(kind.value_size);
    if (column.size > kind_size && !zeros(value + kind_size, column.size - kind_size)) return false;
    // A real whose exponent byte is 0 is 0, which an import writes as zeros.
    if (kind.fractional && value[0] == 0 && !zeros(value, kind_size)) return false;
  }
  return true;
}

std::string Exported(formats::Format format, CardFile& file, const std::string& input) {
  const std::string name = fuzzing::ScratchName("export");
  {
    const std::vector<formats::Column> columns = formats::ColumnsOf(*file.form);
    tool::Output out(name, input);
    const auto writer = formats::MakeCardWriter(format, *file.form, columns, out);
    writer->Begin();
    tool::ForEachCard(*file.cards, [&](const uint8_t* record) { writer->Card(record); });
    writer->End();
    out.Finish();
  }
  std::string bytes = fuzzing::ReadScratch(name);
  std::remove(name.c_str());
  return bytes;
}

[[noreturn]] void Fail(const char* format, const char* what) {
  std::fprintf(stderr, "round trip through %s: %s\n", format, what);
  std::abort();
}

std::vector<const uint8_t*> Records(const CardList& cards) {
  std::vector<const uint8_t*> records;
  tool::ForEachCard(cards, [&](const uint8_t* record) { records.push_back(record); });
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzzing::ScratchName("in.crd");
  fuzzing::WriteScratch(input, data, size);
  CardFile file;
  if (!ReadCardFile(input, file, CardFileAccess::kToRead).empty()) {
    std::remove(input.c_str());
    return 0;
  }
  const std::vector<formats::Column> columns = formats::ColumnsOf(*file.form);
  // Cards without a field have no values to write: a recfile has no empty
  // record, a CSV row no empty card.
  if (columns.empty()) {
    std::remove(input.c_str());
    return 0;
  }
  const std::vector<const uint8_t*> records = Records(*file.cards);
  const auto record_size = static_cast<std::size_t>(file.cards->RecordSize);

  for (const char* name : {"csv", "tsv", "json", "jsonl", "rec"}) {
    const formats::Format format = *formats::FormatNamed(name);
    const std::string exported = Exported(format, file, input);
    const std::string text_name = fuzzing::ScratchName("exported");
    fuzzing::WriteScratch(text_name, exported.data(), exported.size());

    CardFile back;
    if (!ReadCardFile(input, back, CardFileAccess::kToRead).empty()) Fail(name, "not loaded again");
    formats::ImportOptions options;
    options.replace = true;
    bool taken = true;
    const formats::InputFile in(text_name);
    if (!in.Opened()) std::abort();
    try {
      formats::CardFiller filler(back, options, "exported");
      formats::TextInput text(in.Descriptor(), "exported", "");
      formats::TextLines lines([&text](char* out, std::size_t n) { return text.Read(out, n); });
      formats::ImportFormatNamed(name)->make()->Read(lines, filler);
      filler.Finish();
    } catch (const formats::FormatError&) {
      taken = false;  // a value the import refuses: no round trip to check
    }
    std::remove(text_name.c_str());
    if (!taken) continue;

    const std::vector<const uint8_t*> again = Records(*back.cards);
    if (again.size() != records.size()) Fail(name, "another number of cards");
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (AsImported(columns, records[i]) && std::memcmp(records[i], again[i], record_size) != 0)
        Fail(name, "a card's bytes changed");
    }
    if (Exported(format, back, input) != exported) Fail(name, "another export");
  }
  std::remove(input.c_str());
  return 0;
}

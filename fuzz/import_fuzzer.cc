// Reads arbitrary bytes as `vellixtool import -f FORMAT` reads its input,
// into a card file of every field kind, under the sanitizers. The format is
// the build's VELLIX_IMPORT_FORMAT, so that one source serves every reader
// of the import's table; the first byte picks --check, --flatten,
// --transliterate, --ignore-unknown, --replace, --truncate, --decimal , and
// --thousands.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/card_reader.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "fuzz/fuzz_cards.h"
#include "fuzz/fuzz_scratch.h"
#include "tool/card_source.h"
#include "tool/commands.h"

using namespace vellix;

namespace {

// Two cards already in the file, so that adding and replacing differ.
const std::string& CardFileBytes() {
  static const std::string bytes = fuzzing::AllKindsCardFile(2);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const formats::ImportFormat* format = formats::ImportFormatNamed(VELLIX_IMPORT_FORMAT);
  if (format == nullptr) std::abort();
  formats::ImportOptions options;
  options.check = (data[0] & 1) != 0;
  options.ignore_unknown = (data[0] & 8) != 0;
  options.replace = (data[0] & 16) != 0;
  options.values.flatten = (data[0] & 2) != 0;
  options.values.transliterate = (data[0] & 4) != 0;
  options.values.truncate = (data[0] & 32) != 0;
  if ((data[0] & 64) != 0) {
    options.values.decimal = ',';
    options.decimal_given = true;
  }
  if ((data[0] & 128) != 0) options.values.thousands = options.values.decimal == ',' ? '.' : ',';
  const std::string input = fuzzing::ScratchName("in." VELLIX_IMPORT_FORMAT);
  fuzzing::WriteScratch(input, data + 1, size - 1);
  const std::string cards = fuzzing::ScratchName("cards.crd");
  fuzzing::WriteScratch(cards, CardFileBytes().data(), CardFileBytes().size());
  CardFile file = tool::OpenCardFile(cards, CardFileAccess::kToRead);
  std::remove(cards.c_str());
  const formats::InputFile in(input);
  if (!in.Opened()) std::abort();
  try {
    formats::CardFiller filler(file, options, "input");
    formats::TextInput text(in.Descriptor(), "input", "");
    formats::TextLines lines([&text](char* out, std::size_t n) { return text.Read(out, n); });
    formats::RefuseOtherFormat(lines, *format, "input");
    format->make()->Read(lines, filler);
    filler.Finish();
    const int16_t before = options.replace ? 0 : 2;
    if (!options.check && file.cards->Count != before + static_cast<int>(filler.Added()))
      std::abort();
  } catch (const formats::FormatError&) {
  }
  std::remove(input.c_str());
  return 0;
}

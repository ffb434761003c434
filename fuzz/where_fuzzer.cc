// Arbitrary --where expressions (one a line) over a card file of every
// field kind, under the sanitizers: each is refused in its own words or
// picks cards, and picking reads nothing outside a record, whatever bytes
// the record holds (the last card takes the input's first bytes).
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/format_error.h"
#include "fuzz/fuzz_cards.h"
#include "fuzz/fuzz_scratch.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/commands.h"

using namespace vellix;

namespace {

const std::string& CardFileBytes() {
  static const std::string bytes = fuzzing::AllKindsCardFile(3);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string cards = fuzzing::ScratchName("cards.crd");
  fuzzing::WriteScratch(cards, CardFileBytes().data(), CardFileBytes().size());
  CardFile file = tool::OpenCardFile(cards, CardFileAccess::kToRead);
  std::remove(cards.c_str());
  // The last card of the file's order holds what the input begins with.
  uint8_t* last = file.cards->Current->Prev->Record;
  std::memcpy(last, data, std::min<std::size_t>(size, file.cards->RecordSize));

  std::vector<std::string> expressions;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= text.size() && expressions.size() < 8;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    expressions.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const std::vector<formats::Column> columns = formats::ColumnsOf(*file.form);
  try {
    tool::CardSelection selection(*file.form, columns, expressions, "cards.crd");
    if (tool::PickedCards(*file.cards, selection).size() > 3) std::abort();
  } catch (const CLI::ValidationError&) {
  } catch (const tool::CommandError&) {
  } catch (const formats::FormatError&) {
  }
  return 0;
}

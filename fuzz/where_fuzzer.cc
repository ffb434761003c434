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

#include "fuzz/fuzz_scratch.h"
#include "tests/support/card_bytes.h"
#include "tool/card_selection.h"
#include "tool/card_source.h"
#include "tool/commands.h"

using namespace vellix;

namespace {

const std::string& CardFileBytes() {
  static const std::string bytes = [] {
    testing::CardBytes file;
    file.Signature().Window(1, 1, 40, 8, 29);
    file.String(2, 1, "Name: ", 12)
        .Integer(2, 2, 2, "Age:", 3, 0, 150)
        .Integer(3, 2, 3, "Code: ", 5, 0, 99999)
        .Real(2, 4, "Price: ", 10, 2)
        .Slider(2, 5, "Volume ", 0, 10, 2)
        .EndFields()
        .Cards(3, 29);
    for (int card = 0; card < 3; ++card) {
      file.StringValue(card == 0 ? "Lee" : "\x90mile", 13).I32(42 + card).I32(7);
      file.Raw({0x82, 0x5C, 0x8F, 0xC2, 0xF5, 0x48}).I16(static_cast<int16_t>(2 * card));
    }
    return file.str();
  }();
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
  const std::vector<tool::Column> columns = tool::ColumnsOf(*file.form);
  try {
    tool::CardSelection selection(*file.form, columns, expressions, "cards.crd");
    if (tool::PickedCards(*file.cards, selection).size() > 3) std::abort();
  } catch (const CLI::ValidationError&) {
  } catch (const tool::CommandError&) {
  }
  return 0;
}

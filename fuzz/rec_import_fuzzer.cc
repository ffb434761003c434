// Reads arbitrary bytes as `vellixtool import -f rec` reads a recfile, into
// a card file of every field kind, under the sanitizers; the first byte
// picks --check, --flatten, --transliterate and --ignore-unknown, so that
// every path of the filler is reached.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/card_reader.h"
#include "formats/format_error.h"
#include "formats/text_input.h"
#include "fuzz/fuzz_cards.h"
#include "tool/card_source.h"
#include "tool/commands.h"

using namespace vellix;

namespace {

std::string ScratchName(const char* what) {
  const char* base = std::getenv("TMPDIR");
  std::string name = base != nullptr && *base != '\0' ? base : "/tmp";
  return name.append("/vellix-fuzz-").append(std::to_string(::getpid())).append("-").append(what);
}

void Write(const std::string& name, const void* data, size_t size) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// The bytes of the card file the records go to.
const std::string& CardFileBytes() {
  static const std::string bytes = fuzzing::AllKindsCardFile(0);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  formats::ImportOptions options;
  options.check = (data[0] & 1) != 0;
  options.values.flatten = (data[0] & 2) != 0;
  options.values.transliterate = (data[0] & 4) != 0;
  options.ignore_unknown = (data[0] & 8) != 0;
  const std::string input = ScratchName("in.rec");
  Write(input, data + 1, size - 1);
  // Written for each input and gone again at once, so that a fuzzing run
  // leaves nothing behind.
  const std::string cards = ScratchName("cards.crd");
  Write(cards, CardFileBytes().data(), CardFileBytes().size());
  CardFile file = tool::OpenCardFile(cards, CardFileAccess::kToRead);
  std::remove(cards.c_str());
  const formats::InputFile in(input);
  if (!in.Opened()) std::abort();
  try {
    formats::CardFiller filler(file, options, "in.rec");
    formats::TextInput text(in.Descriptor(), "in.rec", "");
    formats::TextLines lines([&text](char* out, std::size_t n) { return text.Read(out, n); });
    formats::MakeRecCardReader()->Read(lines, filler);
    filler.Finish();
    if (!options.check && file.cards->Count != filler.Added()) std::abort();
  } catch (const formats::FormatError&) {
  }
  std::remove(input.c_str());
  return 0;
}

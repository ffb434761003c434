// Feeds arbitrary bytes to the vCard reader, and arbitrary text through the
// vCard writer's escaping and folding back into the reader, checking what
// must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/vcard_reader.h"
#include "formats/vcard_writer.h"

using namespace vellix::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  try {
    VcardReader reader(bytes);
    Vcard card;
    while (reader.Next(card)) {
      for (const VcardProperty& property : card.properties) {
        if (property.name.empty()) std::abort();
        if (property.binary && !property.value.empty()) std::abort();
        // A value is at most a line long, three times over where a
        // charset widened each byte to three.
        if (property.value.size() > 3 * VcardReader::kMaxLine) std::abort();
        (void)UnescapedText(property.value);
        (void)Components(property.value);
      }
    }
  } catch (const VcardError& error) {
    if (error.line() == 0) std::abort();
  }

  // Any text without carriage returns comes back as itself from the
  // writer's escaping and folding.
  std::string text;
  for (const char c : bytes.substr(0, 400)) {
    if (c != '\r') text.push_back(c);
  }
  std::string line = "X-VELLIX-T:";
  AppendVcardText(text, line);
  std::string written = "BEGIN:VCARD\r\n";
  AppendFolded(line, written);
  written += "END:VCARD\r\n";
  std::size_t start = 0;
  for (std::size_t end; (end = written.find("\r\n", start)) != std::string::npos; start = end + 2) {
    if (end - start > 75) std::abort();
  }
  VcardReader back(written);
  Vcard card;
  if (!back.Next(card) || card.properties.size() != 1) std::abort();
  if (UnescapedText(card.properties[0].value) != text) std::abort();
  return 0;
}

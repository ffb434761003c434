// Reads arbitrary bytes as the layout JSON that `vellixtool new` takes,
// under the sanitizers. Every layout it takes must give a form that shows,
// that is saved and loaded again as a card file, and whose layout, printed
// as `vellixtool layout` prints it, is taken again as the same form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cards/card_file.h"
#include "cards/card_list.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "formats/format_error.h"
#include "formats/layout_json.h"
#include "fuzz/fuzz_scratch.h"
#include "tool/commands.h"

using namespace vellix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json layout = nlohmann::json::parse(data, data + size, nullptr, false);
  if (layout.is_discarded()) return 0;
  std::unique_ptr<Form> form;
  try {
    form = formats::FormOfLayout(layout, "layout");
  } catch (const formats::FormatError&) {
    return 0;
  }
  const nlohmann::ordered_json printed = formats::LayoutJson(*form);
  try {
    const std::unique_ptr<Form> again =
        formats::FormOfLayout(nlohmann::json::parse(printed.dump()), "printed");
    if (formats::LayoutJson(*again) != printed) std::abort();
  } catch (const formats::FormatError&) {
    std::abort();  // a printed layout that `new` refuses
  }

  HeadlessDevice device;
  Console console(device);
  ConsoleInstallation installation(console);
  form->Clear();
  form->Show(true);

  const std::string name = fuzzing::ScratchName("layout.crd");
  const CardList cards(static_cast<uint16_t>(form->Size));
  if (!WriteCardFile(name, *form, cards).message.empty()) std::abort();
  CardFile loaded;
  const FileOutcome outcome = ReadCardFile(name, loaded, CardFileAccess::kToRead);
  std::remove(name.c_str());
  if (!outcome.empty() || formats::LayoutJson(*loaded.form) != printed) std::abort();
  return 0;
}

// Reads arbitrary bytes as the browser reads a card file, then shows every
// card, edits the first one, and writes the file back, under the sanitizers.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "cards/card_file.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "forms/key_codes.h"

using namespace vellix;

namespace {

std::string ScratchName(const char* what) {
  return "/tmp/vellix-fuzz-" + std::to_string(::getpid()) + "-" + what + ".crd";
}

void WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

std::set<int> OpenDescriptors() {
  std::set<int> open;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
    }
    ::closedir(dir);
  }
  return open;
}

// A stream that failed leaves its file open, as a program that ends right
// after may; a fuzzer that goes on must close them, or it runs out.
void CloseLeftOpen(const std::set<int>& before) {
  for (int fd : OpenDescriptors()) {
    if (before.count(fd) == 0) ::close(fd);
  }
}

int RunOne(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<int> at_start = OpenDescriptors();
  RunOne(data, size);
  CloseLeftOpen(at_start);
  return 0;
}

namespace {

int RunOne(const uint8_t* data, size_t size) {
  static const std::string input = ScratchName("in");
  static const std::string output = ScratchName("out");
  WriteInput(input, data, size);

  HeadlessDevice device;
  Console console(device);
  ConsoleInstallation installation(console);

  CardFile file;
  if (!ReadCardFile(input, file).empty()) return 0;
  Form& form = *file.form;
  CardList& cards = *file.cards;

  for (int16_t i = 0; i < cards.Count && i < 64; ++i) {
    form.Put(cards.CurrentRecord());
    form.Show(true);
    cards.Next();
  }
  // One edit through every field: type, move, delete, accept.
  device.PushKeys("7x.-");
  device.PushKey(KeyLeft);
  device.PushKey(KeyBackspace);
  device.PushKey(KeyRight);
  device.PushKey(KeyEnter);
  device.PushKey(KeyAccept);
  form.Clear();
  form.Show(false);
  try {
    if (form.Edit() == KeyAccept && cards.Insert()) form.Get(cards.CurrentRecord());
  } catch (const HeadlessDevice::ScriptExhausted&) {
    // A field refused the text and kept waiting: that is an answer too.
  }

  if (!WriteCardFile(output, form, cards).message.empty()) std::abort();
  CardFile again;
  if (!ReadCardFile(output, again).empty()) std::abort();
  if (again.cards->Count != cards.Count) std::abort();
  return 0;
}

}  // namespace

#include "generator/dialogue.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "cards/card_file_format.h"
#include "cards/card_list.h"
#include "console/console.h"
#include "console/cp437.h"
#include "forms/form.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"
#include "generator/answers.h"
#include "streams/file_services.h"

namespace vellix {
namespace {

constexpr uint16_t kBufferSize = 1024;
// A title answer may be this long; the field keeps its first 79 characters.
constexpr std::size_t kMaxTitleAnswer = 255;
// The file name is the whole line (a line holds 126 characters): a name cut
// short would create another file than the one the user named.
constexpr std::size_t kMaxFileNameAnswer = 126;

void Say(std::string_view text) {
  WriteText(text);
  WriteLine();
}

// The name as the file system knows it. The console's lines are CP437, the
// file system's names UTF-8, as on the browser's command line; the ASCII
// codes, controls included, stand for themselves.
std::string FileSystemName(std::string_view cp437_name) {
  std::string name;
  for (char c : cp437_name) {
    if (static_cast<uint8_t>(c) < 0x80) {
      name.push_back(c);
    } else {
      cp437::AppendUtf8(name, cp437::ToUnicode(static_cast<uint8_t>(c)));
    }
  }
  return name;
}

enum class Entry { kAdded, kLast, kRefused, kInputEnded, kLengthRefused };

// Reads length answers until one is 0 to `most`. nullopt at the end of
// input, and after a refusal when the answers are not typed: a script's next
// line answers the next question, not this one again.
std::optional<int16_t> ReadLength(int16_t most, Entry& failure) {
  for (;;) {
    const std::optional<int16_t> length = ReadNumberAnswer();
    failure = Entry::kInputEnded;
    if (!length || (*length >= 0 && *length <= most)) return length;
    WriteText(kLengthRange);
    WriteInteger(most);
    WriteLine();
    if (!TheConsole().LinesAreTyped()) {
      failure = Entry::kLengthRefused;
      return std::nullopt;
    }
  }
}

// One entry of the dialogue: its prompt and its four answers, and the field
// added to the form.
Entry AddEntry(Form& form) {
  Say(kAskEntry);
  const std::optional<int16_t> x = ReadNumberAnswer();
  if (!x) return Entry::kInputEnded;
  const std::optional<int16_t> y = ReadNumberAnswer();
  if (!y) return Entry::kInputEnded;
  const std::optional<std::string> title = ReadTextAnswer(kMaxTitleAnswer);
  if (!title) return Entry::kInputEnded;
  const bool last = *x == 0 && *y == 0;
  // The room left in the card, less the byte that the last entry needs; a
  // field takes its length + 1.
  const int room = kMaxRecordSize - form.Size - (last ? 0 : 1);
  if (room < 1) {
    // The length is still taken, so that scripted answers stay in step
    // with the prompts.
    if (!ReadNumberAnswer()) return Entry::kInputEnded;
    Say(kFormFull);
    return Entry::kRefused;
  }
  Entry failure;
  const std::optional<int16_t> length = ReadLength(static_cast<int16_t>(room - 1), failure);
  if (!length) return failure;
  form.Add(std::make_unique<StringField>(*x, *y, *title, *length).release());
  return last ? Entry::kLast : Entry::kAdded;
}

// Creates the file and writes signature, form and the empty card block; the
// one test of Status comes after the flush, since a failed stream does
// nothing more. The stream goes before the card list.
void WriteCardFile(const std::string& name, const Form& form) {
  const CardList cards(static_cast<uint16_t>(form.Size));
  SliderFormStream stream(FileSystemName(name), file_services::kCreate, kBufferSize);
  StoreCardFile(stream, form, cards);
  if (stream.Status != 0) {
    WriteText(kCreateError);
    WriteText(name);
    WriteLine();
  }
}

int EndOfInput() {
  Say(kEndOfInputLine);
  return kEndOfInputExit;
}

}  // namespace

int RunGenerator() {
  Say(kBanner);
  Say(kSecondBanner);
  Say(kAskFileName);
  const std::optional<std::string> name = ReadTextAnswer(kMaxFileNameAnswer);
  if (!name) return EndOfInput();

  Say(kAskWindow);
  std::array<int16_t, 4> window{};
  for (int16_t& coordinate : window) {
    const std::optional<int16_t> answer = ReadNumberAnswer();
    if (!answer) return EndOfInput();
    coordinate = *answer;
  }
  Form form(window[0], window[1], window[2], window[3]);

  for (;;) {
    const Entry entry = AddEntry(form);
    if (entry == Entry::kInputEnded) return EndOfInput();
    if (entry == Entry::kLengthRefused) return kLengthRefusedExit;
    if (entry == Entry::kLast) break;
  }

  WriteCardFile(*name, form);
  return kCompletedExit;
}

}  // namespace vellix

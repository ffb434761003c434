#include "generator/dialogue.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "cards/card_file.h"
#include "cards/card_list.h"
#include "codepage/cp437.h"
#include "console/console.h"
#include "forms/form.h"
#include "forms/string_field.h"
#include "generator/answers.h"

namespace vellix {
namespace {

// A title answer may be this long; the field keeps its first 79 characters.
constexpr std::size_t kMaxTitleAnswer = 255;

void Say(std::string_view text) {
  WriteText(text);
  WriteLine();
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
  const int room = CardList::kMaxRecordSize - form.Size - (last ? 0 : 1);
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

// Writes the file by the one saving path of card files: a failure leaves
// an existing file as it was, or no new file. Returns whether it was written.
bool WriteNewCardFile(const FileNameAnswer& name, const Form& form) {
  const CardList cards(static_cast<uint16_t>(form.Size));
  const SaveOutcome outcome = WriteCardFile(name.name, form, cards);
  if (outcome.message.empty()) return true;
  WriteText(kCreateError);
  WriteText(name.shown);
  if (!outcome.kept_copy.empty()) {
    WriteText(kOldContentsKeptIn);
    WriteText(cp437::FromUtf8(outcome.kept_copy));
  }
  WriteLine();
  return false;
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
  const std::optional<FileNameAnswer> name = ReadFileNameAnswer();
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

  return WriteNewCardFile(*name, form) ? kCompletedExit : kCreateErrorExit;
}

}  // namespace vellix

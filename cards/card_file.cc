#include "cards/card_file.h"

#include <array>

#include "cards/card_file_format.h"
#include "forms/field_kind.h"
#include "forms/slider_form_stream.h"
#include "streams/file_replacement.h"
#include "streams/file_services.h"

namespace vellix {
namespace {

constexpr uint16_t kBufferSize = 1024;

bool LayoutHoldsTogether(const Form& form, const CardList& cards) {
  if (cards.RecordSize != static_cast<uint16_t>(form.Size) || form.Size < 0) return false;
  int32_t sum = 0;
  for (ListNode* node = form.Fields.First(); node != nullptr; node = form.Fields.Next(node)) {
    const auto& field = static_cast<const Field&>(*node);
    if (field.Size < NeededSize(field)) return false;
    sum += field.Size;
  }
  return sum == form.Size;
}

}  // namespace

FileOutcome ReadCardFile(const std::string& file_name, CardFile& file, CardFileAccess access) {
  SliderFormStream stream(
      file_name,
      access == CardFileAccess::kToRead ? file_services::kOpenRead : file_services::kOpenReadWrite,
      kBufferSize);
  if (stream.Status != 0) return kCannotOpen;
  std::array<uint8_t, 4> signature{};
  // Status is not looked at here: a short file reads as zeros and fails.
  stream.Read(signature.data(), signature.size());
  if (signature != kCardFileSignature) return kFormatError;
  file.form = std::make_unique<Form>(stream);
  file.cards = std::make_unique<CardList>(stream);
  if (stream.Status != 0) return kReadError;
  if (!LayoutHoldsTogether(*file.form, *file.cards)) return kFormatError;
  return {};
}

std::string SaveFailureLine(const SaveOutcome& outcome, const std::string& file_name,
                            std::string (*show)(const std::string&)) {
  std::string line(outcome.message);
  line.append(": ").append(show != nullptr ? show(file_name) : file_name);
  if (!outcome.kept_copy.empty()) {
    line.append(kOldContentsKeptIn)
        .append(show != nullptr ? show(outcome.kept_copy) : outcome.kept_copy);
  }
  return line;
}

SaveOutcome OutcomeOf(const FileReplacement& replacement, FileReplacement::Outcome outcome) {
  switch (outcome) {
    case FileReplacement::Outcome::kReplaced:
      return {};
    case FileReplacement::Outcome::kCannotCopy:
      return {kCannotCreate, {}};
    case FileReplacement::Outcome::kWriteFailed:
      break;
    case FileReplacement::Outcome::kOldContentsKept:
      return {kWriteError, replacement.KeptCopy()};
    case FileReplacement::Outcome::kNameTaken:
      return {kCannotCreate, {}, true};
  }
  return {kWriteError, {}};
}

SaveOutcome WriteCardFile(FileReplacement& replacement, const Form& form, const CardList& cards) {
  if (!replacement.Ready()) return {kCannotCreate, {}};
  // Declared after the replacement, so that it is closed first.
  SliderFormStream stream(replacement.StreamName(), replacement.StreamMode(), kBufferSize);
  if (stream.Status != 0) return {kCannotCreate, {}};
  StoreCardFile(stream, form, cards);
  if (stream.Status != 0) return {kWriteError, {}};
  return OutcomeOf(replacement, replacement.Finish(stream.Handle));
}

SaveOutcome WriteCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  FileReplacement replacement(file_name);
  return WriteCardFile(replacement, form, cards);
}

}  // namespace vellix

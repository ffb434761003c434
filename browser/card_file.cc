#include "browser/card_file.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "browser/replace_file.h"
#include "cards/card_file_format.h"
#include "console/console.h"
#include "console/cp437.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"
#include "streams/file_services.h"

namespace vellix {
namespace {

constexpr uint16_t kBufferSize = 1024;

// The bytes a field's value needs by its kind; fields of no known kind (there
// are none) need nothing.
int32_t NeededSize(const Field& field) {
  if (typeid(field) == typeid(StringField)) {
    const int32_t len = static_cast<const StringField&>(field).Len;
    return len + 1 > 1 ? len + 1 : 1;  // at least the length byte
  }
  if (dynamic_cast<const IntegerField*>(&field) != nullptr) return 4;
  if (typeid(field) == typeid(RealField)) return 6;
  if (typeid(field) == typeid(SliderField)) return 2;
  return 0;
}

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

std::string DisplayName(const std::string& file_name) {
  return cp437::FromUtf8(file_name);
}

[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name) {
  WriteText(message);
  WriteText(": ");
  WriteText(DisplayName(file_name));
  WriteLine();
  TheConsole().ReleaseScreen();
  std::exit(1);
}

FileOutcome ReadCardFile(const std::string& file_name, CardFile& file) {
  SliderFormStream stream(file_name, file_services::kOpenReadWrite, kBufferSize);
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

FileOutcome WriteCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  ReplacementFile replacement(file_name);
  if (replacement.InPlace()) {
    SliderFormStream stream(file_name, file_services::kCreate, kBufferSize);
    if (stream.Status != 0) return kCannotCreate;
    StoreCardFile(stream, form, cards);
    return stream.Status != 0 ? kWriteError : FileOutcome{};
  }
  if (!replacement.Created()) return kCannotCreate;
  bool written = false;
  {
    SliderFormStream stream(replacement.TemporaryName(), file_services::kOpenReadWrite,
                            kBufferSize);
    if (stream.Status == 0) {
      StoreCardFile(stream, form, cards);
      written = stream.Status == 0 && replacement.Settle(stream.Handle);
    }
  }
  // On failure the replacement removes the new file as it goes.
  if (!written || !replacement.Commit()) return kWriteError;
  return {};
}

CardFile LoadCardFile(const std::string& file_name) {
  CardFile file;
  const FileOutcome outcome = ReadCardFile(file_name, file);
  if (!outcome.empty()) FatalFileError(outcome, file_name);
  return file;
}

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  const FileOutcome outcome = WriteCardFile(file_name, form, cards);
  if (!outcome.empty()) FatalFileError(outcome, file_name);
}

}  // namespace vellix

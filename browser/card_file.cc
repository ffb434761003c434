#include "browser/card_file.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "browser/replace_file.h"
#include "console/console.h"
#include "console/cp437.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"

namespace vellix {
namespace {

constexpr std::array<uint8_t, 4> kCardFileSignature = {0x66, 0x38, 0x29, 0x10};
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

void WriteCardFile(Stream& stream, const Form& form, const CardList& cards) {
  stream.Write(kCardFileSignature.data(), kCardFileSignature.size());
  form.Store(stream);
  cards.Store(stream);
  stream.Flush();
}

}  // namespace

std::string DisplayName(const std::string& file_name) { return cp437::FromUtf8(file_name); }

[[noreturn]] void FatalFileError(std::string_view message, const std::string& file_name) {
  WriteText(message);
  WriteText(": ");
  WriteText(DisplayName(file_name));
  WriteLine();
  TheConsole().ReleaseScreen();
  std::exit(1);
}

CardFile LoadCardFile(const std::string& file_name) {
  SliderFormStream stream(file_name, file_services::kOpenReadWrite, kBufferSize);
  if (stream.Status != 0) FatalFileError(kCannotOpen, file_name);
  std::array<uint8_t, 4> signature{};
  // Status is not looked at here: a short file reads as zeros and fails.
  stream.Read(signature.data(), signature.size());
  if (signature != kCardFileSignature) FatalFileError(kFormatError, file_name);
  CardFile file;
  file.form = new Form(stream);
  file.cards = new CardList(stream);
  if (stream.Status != 0) FatalFileError(kReadError, file_name);
  if (!LayoutHoldsTogether(*file.form, *file.cards)) FatalFileError(kFormatError, file_name);
  return file;
}

void SaveCardFile(const std::string& file_name, const Form& form, const CardList& cards) {
  ReplacementFile replacement(file_name);
  if (replacement.InPlace()) {
    SliderFormStream stream(file_name, file_services::kCreate, kBufferSize);
    if (stream.Status != 0) FatalFileError(kCannotCreate, file_name);
    WriteCardFile(stream, form, cards);
    if (stream.Status != 0) FatalFileError(kWriteError, file_name);
    return;
  }
  if (!replacement.Created()) FatalFileError(kCannotCreate, file_name);
  bool written = false;
  {
    SliderFormStream stream(replacement.TemporaryName(), file_services::kOpenReadWrite,
                            kBufferSize);
    if (stream.Status == 0) {
      WriteCardFile(stream, form, cards);
      written = stream.Status == 0 && replacement.Settle(stream.Handle);
    }
  }
  if (!written) {
    replacement.Discard();
    FatalFileError(kWriteError, file_name);
  }
  if (!replacement.Commit()) {
    replacement.Discard();
    FatalFileError(kWriteError, file_name);
  }
}

}  // namespace vellix

// Writes the sample card files into the directory given as its argument:
//   contacts.crd  every field kind, with a few cards
//   notes.crd     string fields only, no cards, as vellixgen makes them
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cards/card_file_format.h"
#include "cards/card_list.h"
#include "files/file_services.h"
#include "forms/form.h"
#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

// One row of the contacts sample. MakeContacts copies the values straight into a record with no
// range check, so a new row must fit the fields declared there: a name of at most 24 bytes, a town
// of at most 20, a rating from 0 to 10.
struct Contact {
  std::string_view name;
  std::string_view town;
  int32_t born;
  int32_t code;
  double balance;
  int16_t rating;
};

constexpr Contact kContacts[] = {
    {"Mara Quill", "Harrowgate", 1961, 42, 1250.75, 7},
    {"Tomas Brede", "Lindholm", 1978, 1307, -80.5, 3},
    {"Ilse Varga", "Oster Kamp", 1990, 99001, 0.0, 10},
};

// Writes a length byte and then the text, with no terminator. The caller answers for the room: the
// field needs text.size() + 1 bytes, and a length above 255 would not fit the first byte.
void PutText(uint8_t* at, std::string_view text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

bool WriteFile(const std::string& name, const Form& form, const CardList& cards) {
  SliderFormStream stream(name, file_services::kCreate, 1024);
  StoreCardFile(stream, form, cards);
  if (stream.Status != 0) std::fprintf(stderr, "cannot write %s\n", name.c_str());
  return stream.Status == 0;
}

bool MakeContacts(const std::string& dir) {
  Form form(3, 4, 60, 19);
  form.Add(new StringField(3, 2, "Name:     ", 24));
  form.Add(new StringField(3, 4, "Town:     ", 20));
  form.Add(new IntegerField(3, 6, "Born:     ", 6, 1800, 2100));
  form.Add(new PaddedIntegerField(3, 8, "Code:     ", 5, 0, 99999));
  form.Add(new RealField(3, 10, "Balance:  ", 12, 2));
  form.Add(new SliderField(3, 12, "Rating:  ", 0, 10, 1));

  CardList cards(static_cast<uint16_t>(form.Size));
  for (const Contact& c : kContacts) {
    cards.Insert();
    uint8_t* record = cards.CurrentRecord();
    // Cleared first, so that the bytes behind a short name or town are zero in the file.
    std::memset(record, 0, cards.RecordSize);
    // The offsets are running sums of the field sizes in the order of the Add calls: the name
    // takes 1 + 24 bytes, so the town starts at 25; its 1 + 20 bytes lead to 46, two 4-byte
    // integers to 54 and the 6-byte real to 60. Adding, widening or moving a field above shifts
    // them.
    PutText(record, c.name);
    PutText(record + 25, c.town);
    PutInt32(record + 46, c.born);
    PutInt32(record + 50, c.code);
    const auto balance = EncodeSixByteReal(c.balance);
    std::memcpy(record + 54, balance->data(), balance->size());
    PutInt16(record + 60, c.rating);
  }
  cards.Next();  // the first contact first
  return WriteFile(dir + "/contacts.crd", form, cards);
}

bool MakeNotes(const std::string& dir) {
  Form form(2, 2, 79, 24);
  form.Add(new StringField(2, 2, "Subject: ", 40));
  form.Add(new StringField(2, 4, "Note:    ", 60));
  form.Add(new StringField(0, 0, "", 10));
  CardList cards(static_cast<uint16_t>(form.Size));
  return WriteFile(dir + "/notes.crd", form, cards);
}

}  // namespace
}  // namespace vellix

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The second file is tried only when the first was written.
  return vellix::MakeContacts(dir) && vellix::MakeNotes(dir) ? 0 : 1;
}

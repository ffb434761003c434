// The whole card file as one stream carries it: signature, form record,
// field items, end mark, card block, written and read through the stream
// kind that both programs use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cards/card_list.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "files/file_services.h"
#include "forms/form.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

using Bytes = std::vector<uint8_t>;

// Write puts these four bytes at the head of the stream and Read compares against them.
// kSmallestFile spells them out again, so a changed value here fails the byte-for-byte test
// instead of passing unnoticed.
constexpr std::array<uint8_t, 4> kSignature = {0x66, 0x38, 0x29, 0x10};

class CardFile {
 public:
  // The process id keeps test processes that run at the same time apart, and the counter keeps
  // objects within one process apart. Write and Read share this one path, so each call replaces
  // what the last one left there.
  CardFile()
      : Path(testing::TempDir() + "card_file_layout_" + std::to_string(getpid()) + "_" +
             std::to_string(++Made)) {}
  ~CardFile() { std::remove(Path.c_str()); }

  Bytes Write(const Form& form, const CardList& cards) {
    {
      // The inner scope ends the stream before the file is opened again for reading. Status is
      // checked after Flush, so that a failure while writing out buffered bytes counts too.
      SliderFormStream stream(Path, file_services::kCreate, 1024);
      stream.Write(kSignature.data(), kSignature.size());
      form.Store(stream);
      cards.Store(stream);
      stream.Flush();
      EXPECT_EQ(stream.Status, 0);
    }
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // What one Read produced. The form and the cards are owned here, so they outlive the stream they
  // were built from.
  struct Loaded {
    bool signature = false;
    std::unique_ptr<Form> form;
    std::unique_ptr<CardList> cards;
    int16_t status = 0;
  };

  // Reads as the browser does, but goes on past a wrong signature, so that
  // damaged files run through every reader.
  Loaded Read(const Bytes& bytes) {
    {
      // The scope closes the file, which puts its bytes on disk before the stream below opens it.
      // Truncation matters because the cut test writes a whole file first and then shorter ones to
      // the same path, where an old tail would hide the cut.
      std::ofstream out(Path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    Loaded loaded;
    SliderFormStream stream(Path, file_services::kOpenReadWrite, 1024);
    EXPECT_EQ(stream.Status, 0);
    // Starts as zeros, so a read that delivers nothing cannot match kSignature.
    std::array<uint8_t, 4> signature{};
    stream.Read(signature.data(), signature.size());
    loaded.signature = signature == kSignature;
    // The order is the file's own: the form's constructor must take everything up to and including
    // the end mark, because the card list reads its header from where the form stopped. Status is
    // taken last to cover all three reads.
    loaded.form = std::make_unique<Form>(stream);
    loaded.cards = std::make_unique<CardList>(stream);
    loaded.status = stream.Status;
    return loaded;
  }

 private:
  static inline int Made = 0;
  std::string Path;
};

Bytes Hex(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// The form that a generator makes for the smallest useful file.
std::unique_ptr<Form> SmallestForm() {
  // The size of 21 seen throughout comes from the string field: 20 characters and one length byte.
  auto form = std::make_unique<Form>(2, 2, 79, 24);
  form->Add(new StringField(2, 2, "A", 20));
  return form;
}

// By offset: signature at 0; form record at 4 (2, 2, 79, 24, size 21); field item at 14 (kind 1,
// position 2, 2, size 21, title length 1, "A", Len 20); end mark at 26; card count 0 at 28; record
// size 21 at 30. Numbers are 16 bits, low byte first.
const Bytes kSmallestFile = Hex({0x66, 0x38, 0x29, 0x10, 0x02, 0x00, 0x02, 0x00, 0x4F, 0x00, 0x18,
                                 0x00, 0x15, 0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x15, 0x00,
                                 0x01, 0x41, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00});

Bytes WithOneCardAB() {
  // The first 28 bytes run through the end mark, and only the card block differs. Seven bytes
  // follow, count 1, size 21 and the string 02 41 42, which makes 35; the resize adds 18 zeros to
  // fill the record, 32 + 21 = 53.
  Bytes bytes(kSmallestFile.begin(), kSmallestFile.begin() + 28);
  const Bytes rest = Hex({0x01, 0x00, 0x15, 0x00, 0x02, 0x41, 0x42});
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  bytes.resize(53, 0);
  return bytes;
}

TEST(CardFileLayoutTest, TheSmallestFilesAreWrittenByteForByte) {
  struct Case {
    const char* name;
    bool card_ab;
    Bytes expected;
  } cases[] = {
      {"no cards: 32 bytes", false, kSmallestFile},
      {"one card holding AB: 53 bytes", true, WithOneCardAB()},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Form> form = SmallestForm();
    CardList cards(static_cast<uint16_t>(form->Size));
    if (c.card_ab) {
      ASSERT_TRUE(cards.Insert());
      form->Clear();
      ASSERT_TRUE(static_cast<StringField*>(form->Fields.First())->PutStr("AB"));
      // The value goes into the form first, and Get then copies the fields into the current card's
      // record.
      form->Get(cards.CurrentRecord());
    }
    CardFile file;
    EXPECT_EQ(file.Write(*form, cards), c.expected) << c.name;

    // Reads the expected bytes, not the written ones, so an error shared by writer and reader
    // cannot cancel itself out.
    const CardFile::Loaded loaded = file.Read(c.expected);
    EXPECT_TRUE(loaded.signature) << c.name;
    EXPECT_EQ(loaded.status, 0) << c.name;
    EXPECT_EQ(loaded.form->Size, 21) << c.name;
    const auto* field = static_cast<const StringField*>(loaded.form->Fields.First());
    ASSERT_NE(field, nullptr) << c.name;
    EXPECT_EQ(typeid(*field), typeid(StringField)) << c.name;
    EXPECT_EQ(field->TitleText(), "A") << c.name;
    EXPECT_EQ(field->Len, 20) << c.name;
    EXPECT_EQ(loaded.form->Fields.Next(field), nullptr) << c.name;
    EXPECT_EQ(loaded.cards->Count, c.card_ab ? 1 : 0) << c.name;
    EXPECT_EQ(loaded.cards->RecordSize, 21) << c.name;
    EXPECT_EQ(file.Write(*loaded.form, *loaded.cards), c.expected) << c.name;
  }
}

TEST(CardFileLayoutTest, AnEmptyCardBlockIsItsHeader) {
  CardFile file;
  // A form without fields takes 4 + 10 + 2 = 16 bytes up to the card block. The 21 in the block
  // therefore comes from the card list, not from the form.
  const Form form(1, 1, 80, 25);
  const Bytes bytes = file.Write(form, CardList(21));
  // Signature, form record, end mark, then the card block.
  EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.end()), Hex({0x00, 0x00, 0x15, 0x00}));
}

// A form of all five kinds; RecordSize 27.
std::unique_ptr<Form> FiveKindForm() {
  auto form = std::make_unique<Form>(3, 4, 60, 19);
  form->Add(new StringField(3, 2, "Name:", 10));
  form->Add(new IntegerField(3, 4, "Born:", 6, 1800, 2100));
  form->Add(new PaddedIntegerField(3, 6, "Code:", 5, 0, 99999));
  form->Add(new RealField(3, 8, "Sum:", 12, 2));
  form->Add(new SliderField(3, 10, "Rating:", 0, 10, 2));
  return form;
}

// Cards labelled 'A', 'B', ... (every byte of a record its label), the card
// `current` (counted from the first) current.
std::unique_ptr<CardList> LabelledCards(uint16_t record_size, int count, int current) {
  auto cards = std::make_unique<CardList>(record_size);
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(cards->Insert());
    std::memset(cards->CurrentRecord(), 'A' + i, record_size);
  }
  // The card inserted last is current, so one step wraps round to 'A'. With four cards and current
  // 2, two more steps reach 'C', and the order becomes CDAB. With no cards this steps through an
  // empty list.
  cards->Next();
  for (int i = 0; i < current; ++i) cards->Next();
  return cards;
}

// Follows the node links instead of moving the list, so the current card stays put. A record whose
// bytes are not all alike gives '?', which shows records read at a shifted offset.
std::string LabelsFromCurrent(const CardList& cards) {
  std::string labels;
  const CardNode* node = cards.Current;
  for (int16_t i = 0; i < cards.Count; ++i, node = node->Next) {
    const std::string record(reinterpret_cast<const char*>(node->Record), cards.RecordSize);
    labels += record == std::string(cards.RecordSize, record[0]) ? record[0] : '?';
  }
  return labels;
}

TEST(CardFileLayoutTest, CardsComeBackInRingOrderFromTheCurrentOne) {
  const std::unique_ptr<Form> form = FiveKindForm();
  const auto record_size = static_cast<uint16_t>(form->Size);
  ASSERT_EQ(record_size, 27);
  for (int count : {0, 1, 2, 4}) {
    // The max gives the empty list one pass, with current 0.
    for (int current = 0; current < std::max(count, 1); ++current) {
      const std::string name = std::to_string(count) + " cards, current " + std::to_string(current);
      const std::string all = std::string("ABCD").substr(0, static_cast<std::size_t>(count));
      const std::string expected = all.substr(static_cast<std::size_t>(current)) +
                                   all.substr(0, static_cast<std::size_t>(current));
      const std::unique_ptr<CardList> cards = LabelledCards(record_size, count, current);
      CardFile file;
      const Bytes bytes = file.Write(*form, *cards);
      EXPECT_EQ(LabelsFromCurrent(*cards), expected) << name << ": Store moved the current card";
      // Signature, form record, the five field items (2 + 7 + n + k each),
      // end mark, card block header, records.
      const std::size_t items = 16 + 24 + 24 + 17 + 22;
      // In the item sizes, n is the title length and k the data of the kind: 2 for the string, 10
      // for each integer kind, 4 for the real and 6 for the slider. The items come to 103 bytes,
      // so four cards make 123 + 108 = 231.
      EXPECT_EQ(bytes.size(), 4 + 10 + items + 2 + 4 + 27 * static_cast<std::size_t>(count))
          << name;

      const CardFile::Loaded loaded = file.Read(bytes);
      EXPECT_EQ(loaded.status, 0) << name;
      EXPECT_EQ(loaded.form->Size, 27) << name;
      EXPECT_EQ(loaded.cards->Count, count) << name;
      EXPECT_EQ(loaded.cards->RecordSize, 27) << name;
      EXPECT_EQ(LabelsFromCurrent(*loaded.cards), expected) << name;
      EXPECT_EQ(file.Write(*loaded.form, *loaded.cards), bytes) << name;
    }
  }
}

TEST(CardFileLayoutTest, ACountOf0xFFFFReadsAsNoCards) {
  Bytes bytes(kSmallestFile.begin(), kSmallestFile.begin() + 28);
  // 0xFFFF is -1 as a signed 16-bit count. The bytes after the header must not become a card,
  // while the record size is still kept.
  const Bytes block = Hex({0xFF, 0xFF, 0x15, 0x00, 0x02, 0x41, 0x42});
  bytes.insert(bytes.end(), block.begin(), block.end());
  CardFile file;
  const CardFile::Loaded loaded = file.Read(bytes);
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.cards->Count, 0);
  EXPECT_EQ(loaded.cards->RecordSize, 21);
  EXPECT_EQ(loaded.cards->CurrentRecord(), nullptr);
}

// A valid file of all five kinds and three cards, cut at every length: the
// reader never fails, every cut short of the whole shows in Status, what was
// loaded is a prefix of the form, and whatever came in can be shown.
TEST(CardFileLayoutTest, AFileCutAtEveryLengthReadsSafely) {
  const std::unique_ptr<Form> form = FiveKindForm();
  const std::unique_ptr<CardList> cards = LabelledCards(static_cast<uint16_t>(form->Size), 3, 0);
  CardFile file;
  const Bytes whole = file.Write(*form, *cards);
  const std::type_info* kinds[] = {&typeid(StringField), &typeid(IntegerField),
                                   &typeid(PaddedIntegerField), &typeid(RealField),
                                   &typeid(SliderField)};
  // The upper bound is included, so the last pass reads the whole file and is the one that must
  // end with Status 0.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const std::string name = "cut at " + std::to_string(length);
    const CardFile::Loaded loaded =
        file.Read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_EQ(loaded.signature, length >= 4) << name;
    EXPECT_EQ(loaded.status != 0, length < whole.size()) << name;
    int index = 0;
    for (ListNode* n = loaded.form->Fields.First(); n != nullptr; n = loaded.form->Fields.Next(n)) {
      // Stops the test before a sixth field could index past the end of kinds.
      ASSERT_LT(index, 5) << name;
      EXPECT_EQ(typeid(*n), *kinds[index++]) << name;
    }
    EXPECT_LE(loaded.cards->Count, 3) << name;

    test_support::HeadlessScreen screen;
    const uint8_t* record = loaded.cards->CurrentRecord();
    // A cut can leave no card, or a form and a card block that disagree on size, and Put must not
    // get a record shorter than the form. The sign is tested first because a Size of -1 would turn
    // into 65535 in the cast.
    if (record != nullptr && loaded.form->Size >= 0 &&
        loaded.cards->RecordSize >= static_cast<uint16_t>(loaded.form->Size)) {
      loaded.form->Put(record);
    } else {
      loaded.form->Clear();
    }
    // Nothing is checked after this call; getting through it for each cut is the test.
    loaded.form->Show(true);
  }
}

}  // namespace
}  // namespace vellix

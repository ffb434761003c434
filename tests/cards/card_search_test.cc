/*
 * Checks CardSearch against records laid out by hand as raw bytes. A Form is built from fields,
 * the bytes are filled in to the layout those fields give, and a search made from the form and a
 * text answers Matches for one record or StepsToMatch for a ring of cards. The bytes must agree
 * with the order and sizes of the fields added. Case is ignored, and a text has to stand whole
 * inside one field as shown.
 */
#include "cards/card_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace vellix {
namespace {

// One string field of Len 79 holding `shown`, searched for `text`.
TEST(CardSearch, TextInAStringField) {
  // In "aaab" the text "aab" begins at index 1, so a scan that went on from the mismatch at index
  // 2 would miss it. Bytes above 0x7F fold in both directions: 0x81 shown against 0x9A sought, and
  // 0x90 shown against 0x82 sought.
  struct Case {
    const char* name;
    std::string shown;
    std::string text;
    bool match;
  } cases[] = {
      {"at the start", "Harrowgate", "harrow", true},
      {"at the end", "Harrowgate", "GATE", true},
      {"the whole text", "Oslo", "oslo", true},
      {"after a partial match", "aaab", "aab", true},
      {"longer than the text", "ab", "abc", false},
      {"in an empty text", "", "a", false},
      {"an empty text matches nothing", "abc", "", false},
      {"a letter and its capital beyond ASCII", "Z\x81rich \x90t\x82", "Z\x9ARICH \x82T\x90", true},
      {"sigma with its small letter", "\xE4", "\xE5", true},
      {"a letter is not its accented one", "Zurich", "Z\x81rich", false},
      {"a capital without a small letter", "\xE2", "\xE2", true},
      {"40 characters at the end of 79", std::string(39, 'x') + std::string(40, 'y'),
       std::string(40, 'Y'), true},
      {"a text longer than 40 characters is taken whole", std::string(40, 'a'),
       std::string(40, 'a') + "b", false},
      {"a text as long as the field", std::string(70, 'q') + "123456789",
       std::string(70, 'Q') + "123456789", true},
  };
  for (const Case& c : cases) {
    Form form(1, 1, 80, 25);
    form.Add(new StringField(1, 1, "Title", 79));
    // One length byte and 79 characters; the longest shown texts, 39 + 40 and 70 + 9, fill it to
    // the last byte.
    std::vector<uint8_t> record(80, 0);
    record[0] = static_cast<uint8_t>(c.shown.size());
    std::memcpy(record.data() + 1, c.shown.data(), c.shown.size());
    EXPECT_EQ(CardSearch(form, c.text).Matches(record.data()), c.match) << c.name;
  }
}

// What every kind shows, in one record: the search reads it as the screen does.
TEST(CardSearch, EveryKindByItsShownText) {
  Form form(1, 1, 80, 25);
  form.Add(new StringField(1, 1, "Name", 10));                  // 0, 11 bytes
  form.Add(new IntegerField(1, 2, "Born", 6, -9999, 9999));     // 11, 4
  form.Add(new PaddedIntegerField(1, 3, "Code", 5, 0, 99999));  // 15, 4
  form.Add(new RealField(1, 4, "Balance", 12, 2));              // 19, 6
  form.Add(new SliderField(1, 5, "Rating", -10, 10, 1));        // 25, 2
  form.Add(new RealField(1, 6, "Size", 8, -1));                 // 27, 6
  // The last field starts at 27 and takes 6 bytes, so the writes below need 33.
  std::vector<uint8_t> record(static_cast<std::size_t>(form.Size), 0);
  record[0] = 3;
  std::memcpy(&record[1], "Ada", 3);
  PutInt32(&record[11], -42);
  PutInt32(&record[15], 42);
  const auto balance = EncodeSixByteReal(1250.75);
  std::memcpy(&record[19], balance->data(), balance->size());
  PutInt16(&record[25], -7);
  const auto size = EncodeSixByteReal(1234.5);
  std::memcpy(&record[27], size->data(), size->size());

  struct Case {
    const char* text;
    bool match;
    const char* why;
  } cases[] = {
      {"ada", true, "string"},
      {"-42", true, "integer"},
      {"00042", true, "zero-padded integer"},
      {"1250.75", true, "real"},
      {"-7", true, "slider"},
      {" 1.2e+03", true, "real in exponent notation, its E folded"},
      {"-427", false, "no match across two fields"},
      {"1250.750", false, "the real as shown, not as stored"},
      {"Born", false, "titles"},
      {"Rating", false, "titles"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CardSearch(form, c.text).Matches(record.data()), c.match) << c.why;
  }

  // With one field chosen, the others are not looked at.
  const auto field = [&](int place) {
    // Fields come in the order they were added, so place 2 is Code, reached by two calls of Next.
    ListNode* node = form.Fields.First();
    for (int i = 0; i < place; ++i) node = form.Fields.Next(node);
    return static_cast<const Field*>(node);
  };
  // The same text can differ by place: -42 is found in the whole form through Born, but not in
  // Code, which shows 00042.
  struct Chosen {
    const char* text;
    int place;
    bool match;
  } chosen[] = {
      {"42", 2, true},  {"42", 1, true},   {"ada", 0, true},  {"ada", 1, false},  {"-7", 4, true},
      {"-7", 3, false}, {"-42", 2, false}, {"1.2e", 5, true}, {"1250", 5, false}, {"1250", 3, true},
  };
  for (const auto& c : chosen) {
    EXPECT_EQ(CardSearch(form, c.text, field(c.place)).Matches(record.data()), c.match)
        << c.text << " in field " << c.place;
  }
}

// A damaged record whose length byte claims more than the field holds shows
// only the characters inside the field; the search reads no byte beyond.
TEST(CardSearch, LengthByteBeyondTheFieldReadsOnlyTheField) {
  // Each field takes 4 bytes, so the second covers bytes 4 to 7, the end of the array.
  Form form(1, 1, 80, 25);
  form.Add(new StringField(1, 1, "", 3));
  form.Add(new StringField(1, 2, "", 3));
  // The second field's length byte is the 'd' (100).
  const uint8_t record[8] = {200, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_TRUE(CardSearch(form, "abc").Matches(record));
  // Found only if the first field ran on into byte 4, the second field's length byte.
  EXPECT_FALSE(CardSearch(form, "abcd").Matches(record));
  EXPECT_TRUE(CardSearch(form, "efg").Matches(record));
}

// Insert puts the new card after the current one and makes it current, so the ring is a, b, c with
// c current. The search begins one card ahead: a is 1 step away, b is 2, and c itself comes last,
// after a full round of 3.
TEST(CardSearch, StepsGoRoundTheRingFromTheNextCard) {
  Form form(1, 1, 80, 25);
  form.Add(new StringField(1, 1, "", 4));
  CardList cards(5);
  CardSearch search(form, "b");
  EXPECT_EQ(search.StepsToMatch(cards), std::nullopt) << "no cards";
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(cards.Insert());
    cards.CurrentRecord()[0] = 1;
    cards.CurrentRecord()[1] = static_cast<uint8_t>(name[0]);
  }
  struct Case {
    const char* text;
    int steps;  // from c, the current card; 0: none
  } cases[] = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 0}};
  for (const auto& c : cases) {
    const std::optional<int> steps = CardSearch(form, c.text).StepsToMatch(cards);
    // No match is nullopt, turned into 0 here; a real match is at least 1 step away, so the two
    // cannot be confused.
    EXPECT_EQ(steps.value_or(0), c.steps) << c.text;
  }
}

}  // namespace
}  // namespace vellix

// Every screen of the browser that a person sees, each compared whole with a
// stored picture under tests/browser/pictures/.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/browse_cards.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "console/scan_codes.h"
#include "forms/key_codes.h"
#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "runtime/memory_budget.h"
#include "streams/byte_coding.h"
#include "tests/support/headless_screen.h"
#include "tests/support/screen_picture.h"

namespace vellix {
namespace {

using testing::Masked;
using testing::MatchesStoredPicture;
using testing::ScreenPicture;

struct Contact {
  std::string_view name, town;
  int32_t born, code;
  double balance;
  int16_t rating;
};

struct Key {
  uint8_t ch;
  uint8_t scan = 0;  // an extended key when ch is 0
};

constexpr Contact kContacts[] = {
    {"Mara Quill", "Harrowgate", 1961, 42, 1250.75, 7},
    {"Tomas Brede", "Lindholm", 1978, 1307, -80.5, 3},
};

// A run of the browser on the sample of every field kind: two cards, the
// first one current.
struct Session : test_support::HeadlessScreen {
  explicit Session(uint8_t mode, std::string_view name_title = "Name:     ",
                   const Contact (&contacts)[2] = kContacts)
      : HeadlessScreen(mode) {
    // A budget of fixed size keeps the free-memory figure at nine digits
    // on every machine; its digits are masked in the pictures.
    memory::SetBudget(1'000'000'000);
    form.Add(new StringField(3, 2, name_title, 24));
    form.Add(new StringField(3, 4, "Town:     ", 20));
    form.Add(new IntegerField(3, 6, "Born:     ", 6, 1800, 2100));
    form.Add(new PaddedIntegerField(3, 8, "Code:     ", 5, 0, 99999));
    form.Add(new RealField(3, 10, "Balance:  ", 12, 2));
    form.Add(new SliderField(3, 12, "Rating:  ", 0, 10, 1));
    for (const Contact& c : contacts) {
      cards.Insert();
      uint8_t* record = cards.CurrentRecord();
      std::memset(record, 0, cards.RecordSize);
      record[0] = static_cast<uint8_t>(c.name.size());
      std::memcpy(record + 1, c.name.data(), c.name.size());
      record[25] = static_cast<uint8_t>(c.town.size());
      std::memcpy(record + 26, c.town.data(), c.town.size());
      PutInt32(record + 46, c.born);
      PutInt32(record + 50, c.code);
      const auto balance = EncodeSixByteReal(c.balance);
      std::memcpy(record + 54, balance->data(), balance->size());
      PutInt16(record + 60, c.rating);
    }
    cards.Next();
  }
  ~Session() { memory::SetBudget(budget); }

  void Push(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      if (key.ch == 0) {
        device.PushExtended(key.scan);
      } else {
        device.PushKey(key.ch);
      }
    }
  }

  // Runs the loop until it waits for a key that the test did not script:
  // the screen is then what a person sees at that moment.
  void RunUntilIdle() {
    EXPECT_THROW(BrowseCards(form, cards, "contacts.crd"), HeadlessDevice::ScriptExhausted);
  }

  // The picture, with the digits of the free-memory figure masked when row 1
  // shows it.
  std::string Picture() const {
    std::vector<Masked> masked;
    const std::string row1 = device.RowText(1);
    if (row1.find(" memory left", 29) != std::string::npos) {
      int digits = 0;
      while (row1[static_cast<std::size_t>(29 + digits)] >= '0' &&
             row1[static_cast<std::size_t>(29 + digits)] <= '9')
        ++digits;
      masked.push_back({30, 1, digits});
    }
    return ScreenPicture(device, masked);
  }

  const std::size_t budget = memory::Budget();
  Form form{3, 4, 60, 19};
  CardList cards{62};
};

const std::string kPictures = "browser/pictures/";

TEST(BrowserScreens, EachStateAsStored) {
  const Key enter{KeyEnter}, down{0, scan::kDown}, up{0, scan::kUp}, del{0, scan::kDelete},
      esc{KeyEscape};
  struct Case {
    const char* state;
    uint8_t mode;
    std::vector<Key> keys;
  } cases[] = {
      {"first_screen", 3, {}},
      {"after_paging", 3, {down}},
      {"edit_prompt", 3, {enter, {'N'}, {'o'}, {'r'}, {'a'}}},
      {"help_box", 3, {{'H'}}},
      {"after_help_box", 3, {{'H'}, down}},
      {"information_box", 3, {{'i'}}},
      {"after_information_box", 3, {{'i'}, up}},
      {"delete_question", 3, {del}},
      {"update_question", 3, {esc}},
      {"find_prompt", 3, {{'/'}, {'L'}, {'i'}, {'n'}}},
      {"find_not_found", 3, {{'/'}, {'x'}, {'y'}, {'z'}, enter}},
      {"find_found", 3, {{'/'}, {'l'}, {'i'}, {'n'}, {'D'}, enter}},
      {"monochrome_first_screen", 7, {}},
      {"monochrome_help_box", 7, {{'h'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Session session(c.mode);
    session.Push(c.keys);
    session.RunUntilIdle();
    EXPECT_TRUE(MatchesStoredPicture(session.Picture(), kPictures + c.state + ".txt"));
  }
}

// The codes that a console write takes as bell, backspace, line feed and
// carriage return, in values and in a title read from a file: each is one
// cell showing its glyph, nothing rings, and the next card's screen keeps
// no trace of them.
TEST(BrowserScreens, InterpretedCodesDrawnAsGlyphs) {
  static constexpr Contact kControlled[] = {
      {"AB\x08\x08XY bell\x07", "CR\rover\nLF", 1961, 42, 1250.75, 7},
      kContacts[1],
  };
  Session session(3, "N\am\be\r:\n  ", kControlled);
  session.RunUntilIdle();
  EXPECT_TRUE(MatchesStoredPicture(session.Picture(), kPictures + "control_codes.txt"));
  EXPECT_EQ(session.device.Bells(), 0u);

  Session paged(3, "N\am\be\r:\n  ", kControlled);
  paged.Push({{0, scan::kDown}});
  paged.RunUntilIdle();
  EXPECT_TRUE(MatchesStoredPicture(paged.Picture(), kPictures + "control_codes_after_paging.txt"));
  EXPECT_EQ(paged.device.Bells(), 0u);
}

// Ten of the wipe's 25 rows: the screen's content has slid up ten rows and
// black rows have come in below it.
TEST(BrowserScreens, WipePartWayAsStored) {
  Session session(3);
  session.Push({{KeyEscape}, {'n'}});
  std::string picture;
  int delays = 0;
  session.device.OnDelay([&] {
    if (++delays == 10) picture = session.Picture();
  });
  EXPECT_FALSE(BrowseCards(session.form, session.cards, "contacts.crd"));
  EXPECT_EQ(delays, 25);
  EXPECT_TRUE(MatchesStoredPicture(picture, kPictures + "wipe_part_way.txt"));
}

}  // namespace
}  // namespace vellix

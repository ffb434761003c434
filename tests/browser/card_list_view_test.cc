// The card list under L, as a person sees it: keys in, whole screens
// (characters and attributes) and tones out, and the card that is current
// when the list is left.
#include "browser/card_list_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "console/memory_budget.h"
#include "console/scan_codes.h"
#include "forms/key_codes.h"
#include "forms/numeric_fields.h"
#include "forms/six_byte_real.h"
#include "forms/slider_field.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"
#include "tests/support/screen_picture.h"

namespace vellix {
namespace {

using testing::Masked;
using testing::MatchesStoredPicture;
using testing::ScreenPicture;

constexpr uint8_t kEntry0 = 0x17;
constexpr uint8_t kEntry2 = 0x30;
constexpr std::string_view kStatusLine = "Press H for help \xBA Press I for more information.";

// The list's bottom row on card `n` of `count`: the place, padded to the
// width of the last card's, then the keys (\x18\x19 the arrows).
std::string KeyLine(int n, int count) {
  std::string place = " card " + std::to_string(n) + " of " + std::to_string(count);
  place.resize(10 + 2 * std::to_string(count).size(), ' ');
  return place + "  \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find";
}

struct Key {
  uint8_t ch;
  uint8_t scan = 0;  // an extended key when ch is 0
};

const Key kL{'L'}, kEnter{KeyEnter}, kEsc{KeyEscape}, kSlash{'/'};
const Key kUp{0, scan::kUp}, kDown{0, scan::kDown}, kLeft{0, scan::kLeft}, kRight{0, scan::kRight},
    kHome{0, scan::kHome}, kEnd{0, scan::kEnd}, kPgUp{0, scan::kPageUp}, kPgDn{0, scan::kPageDown},
    kF2{0, scan::kF2};

using Keys = std::vector<Key>;

Keys Times(int n, Key key) {
  return std::vector<Key>(static_cast<std::size_t>(n), key);
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Key> Typed(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back({static_cast<uint8_t>(c)});
  return keys;
}

// A form of every field kind, and a note wider than a column may be, whose
// title is longer than a column too. Record: Name 0 (25 bytes), Town 25
// (21), Born 46, Code 50, Balance 54 (6), Rating 60 (2), Note 62 (41).
struct Session {
  explicit Session(int count, uint8_t mode = 3) : device(mode), console(device), install(console) {
    // A budget of fixed size keeps the free-memory figure at nine digits
    // on every machine; its digits are masked in the pictures.
    memory::SetBudget(1'000'000'000);
    form.Add(new StringField(3, 2, "Name:     ", 24));
    form.Add(new StringField(3, 4, "Town:     ", 20));
    form.Add(new IntegerField(3, 6, "Born:     ", 6, 1800, 2100));
    form.Add(new PaddedIntegerField(3, 8, "Code:     ", 5, 0, 99999));
    form.Add(new RealField(3, 10, "Balance:  ", 12, 2));
    form.Add(new SliderField(3, 12, "Rating:  ", 0, 10, 1));
    form.Add(new StringField(3, 14, "Remarks about this person: ", 40));
    // Card n (1-based) is "Card n"; every fifth has no town; card 2 has a
    // note longer than its column.
    static constexpr std::string_view kTowns[] = {"Harrowgate", "Lindholm", "Oster Kamp", "Vale"};
    for (int n = 1; n <= count; ++n) {
      const std::string name = "Card " + std::to_string(n);
      const std::string_view town = n % 5 == 0 ? "" : kTowns[n % 4];
      const std::string note = n == 2 ? "Moved to the coast in the spring of 1990" : "";
      cards.Insert();
      uint8_t* record = cards.CurrentRecord();
      PutText(record, name);
      PutText(record + 25, town);
      PutInt32(record + 46, 1900 + n % 100);
      PutInt32(record + 50, n * 37);
      const auto balance = EncodeSixByteReal((n % 7 - 3) * 125.5);
      std::memcpy(record + 54, balance->data(), balance->size());
      PutInt16(record + 60, static_cast<int16_t>(n % 11));
      PutText(record + 62, note);
    }
    // The first card inserted is the first in the ring.
    cards.Next();
  }
  ~Session() { memory::SetBudget(budget); }

  static void PutText(uint8_t* at, std::string_view text) {
    at[0] = static_cast<uint8_t>(text.size());
    std::memcpy(at + 1, text.data(), text.size());
  }

  void Push(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      if (key.ch == 0) {
        device.PushExtended(key.scan);
      } else {
        device.PushKey(key.ch);
      }
    }
  }

  // Runs the browser until it waits for a key that the test did not script.
  void RunUntilIdle() {
    EXPECT_THROW(BrowseCards(form, cards, "people.crd"), HeadlessDevice::ScriptExhausted);
  }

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

  std::string CurrentName() const {
    const uint8_t* record = cards.CurrentRecord();
    return std::string(reinterpret_cast<const char*>(record + 1), record[0]);
  }

  // The first `count` characters of a row.
  std::string Row(int row, std::size_t count = 80) const {
    return device.RowText(row).substr(0, count);
  }

  unsigned Beeps() const {
    unsigned beeps = 0;
    for (const auto& t : device.Tones()) beeps += t.hertz == 500 && t.stop_ms - t.start_ms == 25;
    return beeps;
  }

  const std::size_t budget = memory::Budget();
  HeadlessDevice device;
  Console console;
  ConsoleInstallation install;
  Form form{3, 4, 60, 19};
  CardList cards{103};
};

const std::string kPictures = "browser/pictures/";

TEST(CardListScreens, EachAsStored) {
  struct Case {
    const char* picture;
    int cards;
    uint8_t mode;
    std::vector<Key> keys;
  } cases[] = {
      // Columns up to the one that does not fit; an empty town; the current
      // card marked.
      {"list_first_page", 50, 3, {kL}},
      {"list_mark_on_a_middle_row", 50, 3, Keys{kL} + Times(10, kDown)},
      {"list_last_page", 50, 3, {kL, kEnd}},
      // Opened on a card of the second page: that page, the card marked.
      {"list_opened_on_second_page", 50, 3, Times(30, kDown) + Keys{kL}},
      // The note cut by its column, and so the long title.
      // The first column stays while the others shift, to the last one.
      {"list_shifted_right_twice", 50, 3, {kL, kRight, kRight}},
      {"list_shifted_to_the_last_column", 50, 3, Keys{kL} + Times(7, kRight)},
      // The place of the last card of a full file still leaves the keys
      // room on the row.
      {"list_last_of_a_full_file", 32767, 3, {kL, kEnd}},
      {"list_monochrome", 50, 7, {kL, kDown}},
      {"list_one_card", 1, 3, {kL}},
      {"list_find_prompt", 50, 3, Keys{kL, kSlash} + Typed("card 4")},
      {"list_not_found", 50, 3, Keys{kL, kSlash} + Typed("nobody") + Keys{kEnter}},
      // The card view as after a box: plain background, form, status line.
      {"card_view_after_list", 50, 3, {kL, kDown, kDown, kEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    Session session(c.cards, c.mode);
    session.Push(c.keys);
    session.RunUntilIdle();
    EXPECT_TRUE(MatchesStoredPicture(session.Picture(), kPictures + c.picture + ".txt"));
  }
}

// Codes that the console would act on, in a name and a value, are glyphs
// in their cells: nothing rings, no row moves.
TEST(CardListScreens, ControlCodesAsGlyphs) {
  Session session(3);
  session.cards.Next();
  Session::PutText(session.cards.CurrentRecord(), "Bell\a Back\b LF\n CR\r");
  Session::PutText(session.cards.CurrentRecord() + 25, "\r\n");
  session.cards.Prev();
  session.Push({kL});
  session.RunUntilIdle();
  EXPECT_EQ(session.device.Bells(), 0u);
  EXPECT_TRUE(MatchesStoredPicture(session.Picture(), kPictures + "list_control_codes.txt"));
}

// What a key draws again: a mark that moves within its page its two rows, a
// change of page or of columns the card rows, and nothing else. A cell put
// on every row behind the list's back shows which rows were written.
TEST(CardListDrawing, AMoveRedrawsOnlyTheRowsThatChange) {
  const auto rows = [](int first, int last) {
    std::set<int> all;
    for (int row = first; row <= last; ++row) all.insert(row);
    return all;
  };
  struct Case {
    const char* what;
    int from;  // the card current when the list opens
    Keys keys;
    std::set<int> redrawn;
  } cases[] = {
      // The bottom row tells the card's new place.
      {"Down within a page", 1, {kDown}, {3, 4, 25}},
      {"Up within a page", 4, {kUp}, {5, 6, 25}},
      {"Up at the first card", 1, {kUp}, {}},
      {"PgDn", 1, {kPgDn}, rows(3, 25)},
      {"End, on the last page", 1, {kEnd}, rows(3, 25)},
      {"Right", 1, {kRight}, rows(2, 24)},
      {"a find on the page", 1, Keys{kSlash} + Typed("card 9") + Keys{kEnter}, {3, 11, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(50);
    // The beep of x comes after the list is drawn and before the keys.
    bool marked = false;
    session.device.OnDelay([&] {
      if (marked) return;
      marked = true;
      for (int row = 0; row < 25; ++row) session.console.Adapter().PutCell(0, row, '*', 0x4F);
    });
    session.Push(Times(c.from - 1, kDown) + Keys{kL, {'x'}} + c.keys);
    session.RunUntilIdle();
    std::set<int> redrawn;
    for (int row = 1; row <= 25; ++row) {
      if (session.device.CharAt(1, row) != '*') redrawn.insert(row);
    }
    EXPECT_EQ(redrawn, c.redrawn);
  }
}

// Each row: the keys after opening the list on card `from` (1-based), the
// card current after Enter, and the beeps.
TEST(CardListKeys, MovesStopAtTheEndsWithoutASound) {
  struct Case {
    const char* what;
    int from;
    std::vector<Key> keys;
    int marked;
    unsigned beeps;
  } cases[] = {
      {"Down", 1, {kDown}, 2, 0},
      {"Up at the first card", 1, {kUp}, 1, 0},
      {"Down at the last card", 50, {kDown}, 50, 0},
      {"Up does not wrap to the last", 1, {kUp, kUp, kDown}, 2, 0},
      {"Tab and Shift+Tab", 5, {{9}, {9}, {0, scan::kShiftTab}}, 6, 0},
      {"PgDn", 3, {kPgDn}, 25, 0},
      {"PgDn stops at the last card", 30, {kPgDn}, 50, 0},
      {"PgDn at the last card", 50, {kPgDn}, 50, 0},
      {"PgUp", 40, {kPgUp}, 18, 0},
      {"PgUp stops at the first card", 10, {kPgUp}, 1, 0},
      {"PgUp at the first card", 1, {kPgUp}, 1, 0},
      {"Home and End", 20, {kEnd}, 50, 0},
      {"Home", 20, {kHome}, 1, 0},
      {"Ctrl+F and Ctrl+A", 20, {{6}, {1}, kDown}, 2, 0},
      {"Right and Left past their ends",
       1,
       {kLeft, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kLeft, kDown},
       2,
       0},
      {"Other keys beep", 7, {{'x'}, kL, {'l'}, kF2, {KeyBackspace}, {KeyDelete}, kDown}, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(50);
    session.Push(Times(c.from - 1, kDown) + Keys{kL} + c.keys + Keys{kEnter});
    session.RunUntilIdle();
    EXPECT_EQ(session.CurrentName(), "Card " + std::to_string(c.marked));
    EXPECT_EQ(session.Beeps(), c.beeps);
    // Back in the card view, which shows the card.
    EXPECT_EQ(session.Row(25, kStatusLine.size()), kStatusLine);
    EXPECT_EQ(session.Row(5).substr(14, 24),
              (session.CurrentName() + std::string(24, ' ')).substr(0, 24));
  }
}

// Row 25 as the keys leave it: the marked card's place, at the same width
// for every card of the file, and the keys.
TEST(CardListKeys, TheBottomRowTellsThePlaceAndTheKeys) {
  struct Case {
    int cards;
    Keys keys;
    std::string_view row;
  } cases[] = {
      {50, {kL}, " card 1 of 50   \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
      {50,
       {kL, kPgDn, kDown},
       " card 24 of 50  \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
      {300, Keys{kL} + Times(36, kDown),
       " card 37 of 300   \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
      {1, {kL}, " card 1 of 1  \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
      {32767,
       {kL, kEnd},
       " card 32767 of 32767  \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
      {32767,
       {kL, kEnd, kHome},
       " card 1 of 32767      \x18\x19 PgUp PgDn: move  Enter: show card  Esc: back  /: find"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Session session(c.cards);
    session.Push(c.keys);
    session.RunUntilIdle();
    EXPECT_EQ(session.device.RowText(25), std::string(c.row) + std::string(80 - c.row.size(), ' '));
  }
}

TEST(CardListKeys, EscLeavesTheCurrentCardAsItWas) {
  Session session(50);
  session.Push(Times(4, kDown) + Keys{kL, kEnd, kUp, kEsc});
  session.RunUntilIdle();
  EXPECT_EQ(session.CurrentName(), "Card 5");
  EXPECT_EQ(session.Beeps(), 0u);
}

// PgUp and PgDn are the list's own: in the card view and in the editor they
// are the key without a meaning, and L and l typed in a field are text.
TEST(CardListKeys, PageKeysBeepAndLIsTextOutsideTheList) {
  Session session(50);
  session.Push({kPgDn, kPgUp, kEnter, {'l'}, {'L'}, {0, scan::kPageDown}, kF2});
  session.RunUntilIdle();
  EXPECT_EQ(session.CurrentName(), "lL");
  EXPECT_EQ(session.Beeps(), 3u);
}

// The screen where the browser waits after the keys, on a file of `count`
// cards.
std::string PictureAfter(int count, const Keys& keys, unsigned* beeps = nullptr) {
  Session session(count);
  session.Push(keys);
  session.RunUntilIdle();
  if (beeps != nullptr) *beeps = session.Beeps();
  return session.Picture();
}

TEST(CardListKeys, HomeAndEndLeaveTheShift) {
  EXPECT_EQ(PictureAfter(50, {kL, kRight, kEnd, kHome}), PictureAfter(50, {kL, kRight}));
}

// Of the 7 columns, the first stays: Right stops when the last stands
// beside it, after 5 shifts, and Left goes back to the list as opened.
TEST(CardListKeys, RightAndLeftShiftAllButTheFirstColumn) {
  const std::string last = PictureAfter(50, Keys{kL} + Times(5, kRight));
  EXPECT_NE(PictureAfter(50, Keys{kL} + Times(4, kRight)), last);
  EXPECT_EQ(PictureAfter(50, Keys{kL} + Times(9, kRight)), last);
  EXPECT_EQ(PictureAfter(50, Keys{kL} + Times(5, kRight) + Times(5, kLeft)),
            PictureAfter(50, {kL}));
}

TEST(CardListKeys, LOnAnEmptyFileBeepsAndOpensNothing) {
  unsigned beeps = 0;
  EXPECT_EQ(PictureAfter(0, {kL, {'l'}}, &beeps), PictureAfter(0, {}));
  EXPECT_EQ(beeps, 2u);
}

// Find in the list: from the card after the marked one round to the marked
// one, case folded, with the card view's last text.
TEST(CardListFind, MarksTheNextCardThatShowsTheText) {
  struct Case {
    const char* what;
    int from;
    std::vector<Key> keys;
    int marked;
    std::string miss;  // what row 25 says instead of the keys
  } cases[] = {
      {"the next match", 1, Keys{kSlash} + Typed("CARD 3") + Keys{kEnter}, 3, ""},
      {"on another page", 1, Keys{kSlash} + Typed("card 31") + Keys{kEnter}, 31, ""},
      {"round the end", 45, Keys{kSlash} + Typed("card 3") + Keys{kEnter}, 3, ""},
      {"the marked card last", 44, Keys{kSlash} + Typed("card 44") + Keys{kEnter}, 44, ""},
      {"a number field", 1, Keys{kSlash} + Typed("01110") + Keys{kEnter}, 30, ""},
      {"the last text", 1, Keys{kSlash} + Typed("ard 2") + Keys{kEnter, kSlash, kEnter}, 20, ""},
      {"Esc at the prompt", 5, Keys{kSlash} + Typed("card 9") + Keys{kEsc}, 5, ""},
      {"a miss", 5, Keys{kSlash} + Typed("nobody") + Keys{kEnter}, 5, " Not found: nobody"},
      {"the key line after a miss", 5, Keys{kSlash} + Typed("nobody") + Keys{kEnter, kDown}, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(50);
    session.Push(Times(c.from - 1, kDown) + Keys{kL} + c.keys);
    session.RunUntilIdle();
    const int row = 3 + (c.marked - 1) % 22;
    EXPECT_EQ(session.device.AttributeAt(1, row), kEntry2);
    EXPECT_EQ(session.Row(row, 24),
              ("Card " + std::to_string(c.marked) + std::string(24, ' ')).substr(0, 24));
    const bool miss = !c.miss.empty();
    const std::string bottom_row = miss ? c.miss : KeyLine(c.marked, 50);
    EXPECT_EQ(session.device.RowText(25), bottom_row + std::string(80 - bottom_row.size(), ' '));
    // The cursor at the mark, or at the end of a miss's line.
    EXPECT_EQ(session.device.CursorColumn(), miss ? static_cast<int>(bottom_row.size()) + 1 : 1);
    EXPECT_EQ(session.device.CursorRow(), miss ? 25 : row);
  }
}

TEST(CardListFind, TheCardViewFindsWithTheListsLastText) {
  Session session(50);
  session.Push(Keys{kL, kSlash} + Typed("card 7") + Keys{kEnter, kEsc, kSlash, kEnter});
  session.RunUntilIdle();
  // From card 1 the list marked card 7; Esc left card 1 current.
  EXPECT_EQ(session.CurrentName(), "Card 7");
}

// The list starts at the card that was first in the file; a card inserted
// stands where it went in; a deleted first card hands the start on; in a
// file that had none, the first card made is the first.
TEST(CardListOrder, FollowsInsertionsAndADeletedFirstCard) {
  const Key ins{KeyInsert}, del{0, scan::kDelete};
  struct Case {
    const char* what;
    int cards;
    Keys keys;
    std::vector<std::string> rows;
    int marked_row;
  } cases[] = {
      // Card 2, then a new card after it; back to card 1, which is deleted:
      // card 3, the card before it in the ring, becomes current.
      {"a deleted first card",
       3,
       Keys{kDown, ins} + Typed("New") + Keys{kF2, kUp, kUp, del, {'y'}, kL},
       {"Card 2", "New", "Card 3"},
       5},
      {"cards made in an empty file",
       0,
       Keys{ins} + Typed("First") + Keys{kF2, ins} + Typed("Second") + Keys{kF2, kL},
       {"First", "Second"},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session(c.cards);
    session.Push(c.keys);
    session.RunUntilIdle();
    for (std::size_t i = 0; i < 22; ++i) {
      const int row = 3 + static_cast<int>(i);
      const std::string name = i < c.rows.size() ? c.rows[i] : "";
      EXPECT_EQ(session.Row(row, 10), (name + std::string(10, ' ')).substr(0, 10)) << row;
      EXPECT_EQ(session.device.AttributeAt(1, row), row == c.marked_row ? kEntry2 : kEntry0);
    }
  }
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The list changes only which card is current: the file saved after it is
// the file saved after paging there.
TEST(CardListSave, SavesWithTheCardChosenInTheListFirst) {
  char dir_template[] = "/tmp/vellix-list-save-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string listed = dir + "/listed.crd", paged = dir + "/paged.crd";
  {
    Session session(30);
    session.Push({kL, kPgDn, kUp, kEnter, kEsc, {'y'}});
    EXPECT_TRUE(BrowseCards(session.form, session.cards, "listed.crd"));
    ASSERT_TRUE(WriteCardFile(listed, session.form, session.cards).message.empty());
  }
  {
    Session session(30);
    session.Push(Times(21, kDown) + Keys{kEsc, {'y'}});
    EXPECT_TRUE(BrowseCards(session.form, session.cards, "paged.crd"));
    ASSERT_TRUE(WriteCardFile(paged, session.form, session.cards).message.empty());
  }
  const std::string bytes = FileBytes(listed);
  EXPECT_EQ(bytes, FileBytes(paged));
  CardFile file;
  ASSERT_TRUE(ReadCardFile(listed, file).empty());
  const uint8_t* first = file.cards->CurrentRecord();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 1), first[0]), "Card 22");
  EXPECT_EQ(file.cards->Count, 30);
  std::remove(listed.c_str());
  std::remove(paged.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace vellix

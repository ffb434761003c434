// The browser's / command, seen as a person sees it: keys in, whole screens
// (every character and attribute of the 80x25 cells) and tones out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browse_cards.h"
#include "codepage/cp437.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "console/scan_codes.h"
#include "forms/key_codes.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/sounds.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

constexpr uint8_t kEntry1 = 0x70;
constexpr uint8_t kEntry3 = 0x5E;

// Every cell of the screen.
struct Picture {
  std::array<std::array<uint8_t, 80>, 25> chars{};
  std::array<std::array<uint8_t, 80>, 25> attributes{};

  static Picture Of(const HeadlessDevice& device) {
    Picture p;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        p.chars[row - 1][column - 1] = device.CharAt(column, row);
        p.attributes[row - 1][column - 1] = device.AttributeAt(column, row);
      }
    }
    return p;
  }

  // Row 25 made of pieces of text, each in its attribute, up to column 80.
  struct Piece {
    std::string text;
    uint8_t attribute;
  };
  Picture WithBottomRow(const std::vector<Piece>& pieces) const {
    Picture p = *this;
    std::size_t column = 0;
    for (const Piece& piece : pieces) {
      for (char c : piece.text) {
        p.chars[24][column] = static_cast<uint8_t>(c);
        p.attributes[24][column] = piece.attribute;
        ++column;
      }
    }
    EXPECT_EQ(column, 80u) << "the pieces must fill the row";
    return p;
  }
};

std::string RowOf(const Picture& p, std::size_t row) {
  std::string text;
  std::string attributes;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t c = 0; c < 80; ++c) {
    cp437::AppendUtf8(text, cp437::ToUnicode(p.chars[row][c]));
    attributes += kHex[p.attributes[row][c] >> 4];
    attributes += kHex[p.attributes[row][c] & 15];
  }
  return "|" + text + "|\n  " + attributes;
}

// The rows that differ, want over got; empty when the pictures are equal.
std::string Differences(const Picture& want, const Picture& got) {
  std::string out;
  for (std::size_t row = 0; row < 25; ++row) {
    if (want.chars[row] == got.chars[row] && want.attributes[row] == got.attributes[row]) continue;
    out += "row " + std::to_string(row + 1) + "\n want " + RowOf(want, row) + "\n got  " +
           RowOf(got, row) + "\n";
  }
  return out;
}

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

// Row 25 while the text is being asked for.
std::vector<Picture::Piece> PromptRow(std::string_view text) {
  return {{" Find: ", kEntry1},
          {std::string(text) + Blanks(40 - text.size()), kEntry3},
          {Blanks(33), kEntry1}};
}

std::vector<Picture::Piece> NotFoundRow(std::string_view text) {
  const std::string line = " Not found: " + std::string(text);
  return {{line + Blanks(80 - line.size()), kEntry1}};
}

struct Contact {
  std::string_view name;
  std::string_view note;
  int32_t born;
  int16_t rating;
  std::string_view town;
};

// Five cards through every kind of text the search reads: string fields
// first, in the middle and last, an integer and a slider between them.
// u-umlaut 0x81, U-umlaut 0x9A, A-ring 0x8F.
constexpr Contact kContacts[] = {
    {"Ada Lind", "tea", 1961, 7, "Bern"},       {"Bo Stein", "KAFFEE", 1978, 3, "Z\x81rich"},
    {"Cleo Marsh", "", 2001, 10, "M\x9ANSTER"}, {"Dag Orm", "piano", 1990, 0, "Oslo"},
    {"Eve Nox", "", 1955, 5, "\x8Flesund"},
};

class FindTest : public ::testing::Test, protected test_support::HeadlessScreen {
 protected:
  FindTest() {
    // A tone list that never grows during a test, so that the free memory
    // on row 1 is the same in every run of the browser that a test compares.
    for (int i = 0; i < 64; ++i) Beep();
    device.ClearTones();
    form.Add(new StringField(2, 1, "Name: ", 20));
    form.Add(new StringField(2, 2, "Note: ", 10));
    form.Add(new IntegerField(2, 3, "Born: ", 6, 1800, 2100));
    form.Add(new SliderField(2, 4, "Rating: ", 0, 10, 1));
    form.Add(new StringField(2, 5, "Town: ", 16));
  }

  void AddContacts() {
    for (const Contact& c : kContacts) {
      ASSERT_TRUE(cards.Insert());
      uint8_t* record = cards.CurrentRecord();
      std::memset(record, 0, cards.RecordSize);
      PutText(record, c.name);
      PutText(record + 21, c.note);
      PutInt32(record + 32, c.born);
      PutInt16(record + 36, c.rating);
      PutText(record + 38, c.town);
    }
    cards.Next();  // the first card current
  }

  static void PutText(uint8_t* at, std::string_view text) {
    at[0] = static_cast<uint8_t>(text.size());
    std::memcpy(at + 1, text.data(), text.size());
  }

  void MakeCurrent(int index) {
    while (CurrentIndex() != index) cards.Next();
  }

  int CurrentIndex() const {
    const uint8_t* record = cards.CurrentRecord();
    const std::string_view name(reinterpret_cast<const char*>(record + 1), record[0]);
    for (int i = 0; i < static_cast<int>(std::size(kContacts)); ++i) {
      if (kContacts[i].name == name) return i;
    }
    return -1;
  }

  // Runs the browser on the keys pushed so far, up to its wait for the next
  // key, and returns the screen there.
  Picture Run() {
    EXPECT_THROW(BrowseCards(form, cards, "cards.crd"), HeadlessDevice::ScriptExhausted);
    return Picture::Of(device);
  }

  // The screen of the card as paging shows it.
  Picture CardScreen(int index) {
    const CardNode* keep = cards.Current;
    MakeCurrent(index);
    const Picture p = Run();
    while (cards.Current != keep) cards.Next();
    return p;
  }

  void PushFind(std::string_view text, bool with_f2 = false) {
    device.PushKey('/');
    device.PushKeys(text);
    if (with_f2) {
      device.PushExtended(scan::kF2);
    } else {
      device.PushKey(KeyEnter);
    }
  }

  unsigned Beeps() const {
    unsigned beeps = 0;
    for (const auto& t : device.Tones()) beeps += t.hertz == 500 && t.stop_ms - t.start_ms == 25;
    return beeps;
  }

  Form form{3, 4, 60, 12};
  CardList cards{55};
};

TEST_F(FindTest, PromptTakesTheKeysOfAField) {
  AddContacts();
  // The first prompt of a run is empty.
  const Picture card = CardScreen(0);
  device.PushKey('/');
  // Run first: the order in which a call's arguments are evaluated is the
  // compiler's, and the picture's temporaries would change the free memory
  // that the run shows.
  const Picture first = Run();
  EXPECT_EQ(Differences(card.WithBottomRow(PromptRow("")), first), "");
  EXPECT_EQ(device.CursorColumn(), 8);

  struct Case {
    const char* name;
    std::vector<uint8_t> keys;  // after a search for "in" and a second /
    std::string row;
    int cursor;  // column
  } cases[] = {
      {"starts as the last text", {}, "in", 8},
      {"first key replaces", {'x'}, "x", 9},
      {"Ctrl+R restores", {'x', 'y', KeyRestore}, "in", 8},
      {"a movement keeps the text", {KeyEnd, 'k'}, "ink", 11},
      {"Backspace and Ctrl+Y", {KeyEnd, KeyBackspace, KeyClearLine, 'q'}, "q", 9},
      {"at most 40 characters", std::vector<uint8_t>(45, 'a'), std::string(40, 'a'), 48},
  };
  for (const Case& c : cases) {
    MakeCurrent(0);
    const Picture want = CardScreen(1).WithBottomRow(PromptRow(c.row));
    PushFind("in");  // Bo Stein
    device.PushKey('/');
    for (uint8_t key : c.keys) device.PushKey(key);
    EXPECT_EQ(Differences(want, Run()), "") << c.name;
    EXPECT_EQ(device.CursorColumn(), c.cursor) << c.name;
    EXPECT_EQ(device.CursorRow(), 25) << c.name;
  }
}

TEST_F(FindTest, SearchesFromTheNextCardRoundTheRing) {
  AddContacts();
  struct Case {
    const char* name;
    int start;
    std::string text;
    int found;  // -1: not found
  } cases[] = {
      {"first field, other case", 0, "dag", 3},
      {"middle string field", 0, "kaffee", 1},
      {"integer field", 0, "2001", 2},
      {"slider value, round the ring", 3, "10", 2},
      {"last field", 0, "OSLO", 3},
      {"u-umlaut folds with its capital", 0, "z\x9Arich", 1},
      {"U-umlaut folds with its small letter", 0, "m\x81nster", 2},
      {"A-ring folds with its small letter", 0, "\x86lesund", 4},
      {"a plain u is not an umlaut", 0, "zurich", -1},
      {"only the current card: after the whole ring", 4, "nox", 4},
      {"the next match, not the first", 2, "e", 4},
      {"titles are not searched", 0, "Town", -1},
      {"no match", 1, "xyz", -1},
  };
  for (const Case& c : cases) {
    MakeCurrent(c.start);
    const Picture want =
        c.found >= 0 ? CardScreen(c.found) : CardScreen(c.start).WithBottomRow(NotFoundRow(c.text));
    device.ClearTones();
    PushFind(c.text);
    EXPECT_EQ(Differences(want, Run()), "") << c.name;
    EXPECT_EQ(CurrentIndex(), c.found >= 0 ? c.found : c.start) << c.name;
    EXPECT_EQ(Beeps(), c.found >= 0 ? 0u : 1u) << c.name;
  }
}

TEST_F(FindTest, F2SearchesAndUpOrDownKeepTheTextBeingTyped) {
  AddContacts();
  const Picture want = CardScreen(3);
  PushFind("pia", true);
  EXPECT_EQ(Differences(want, Run()), "");
  MakeCurrent(0);
  device.PushKey('/');
  device.PushKeys("pi");
  device.PushExtended(scan::kDown);
  device.PushExtended(72);  // Up
  device.PushKey(KeyEnter);
  EXPECT_EQ(Differences(want, Run()), "");
  EXPECT_EQ(Beeps(), 0u);
}

TEST_F(FindTest, NotFoundLineStaysUntilTheNextKeyWhichIsACommand) {
  AddContacts();
  const Picture next = CardScreen(2);
  MakeCurrent(1);
  PushFind("xyz");
  device.PushExtended(scan::kDown);
  EXPECT_EQ(Differences(next, Run()), "");
  EXPECT_EQ(CurrentIndex(), 2);
  EXPECT_EQ(Beeps(), 1u);
}

TEST_F(FindTest, NotFoundStandsOnTheScreenBeforeItsBeep) {
  AddContacts();
  PushFind("xyz");
  std::string row_during_beep;
  device.OnDelay([&] {
    const auto& tones = device.Tones();
    if (!tones.empty() && tones.back().hertz == 500 &&
        tones.back().stop_ms == tones.back().start_ms)
      row_during_beep = device.RowText(25);
  });
  Run();
  const std::string line = " Not found: xyz";
  EXPECT_EQ(row_during_beep, line + Blanks(80 - line.size()));
}

TEST_F(FindTest, EscGivesUpAndKeepsTheLastText) {
  AddContacts();
  const Picture card = CardScreen(1);
  PushFind("stein");
  device.PushKey('/');
  device.PushKeys("dag");
  device.PushKey(KeyEscape);
  EXPECT_EQ(Differences(card, Run()), "");
  EXPECT_EQ(Beeps(), 0u);

  MakeCurrent(0);
  PushFind("stein");
  device.PushKey('/');
  device.PushKeys("dag");
  device.PushKey(KeyEscape);
  device.PushKey('/');
  const Picture got = Run();
  EXPECT_EQ(Differences(card.WithBottomRow(PromptRow("stein")), got), "");
}

TEST_F(FindTest, SlashEnterRepeatsTheSearch) {
  AddContacts();
  // "in" stands in Ada Lind and in Bo Stein: each / Enter goes on to the other.
  const int after[] = {1, 0, 1};
  for (std::size_t searches = 1; searches <= std::size(after); ++searches) {
    MakeCurrent(0);
    const Picture want = CardScreen(after[searches - 1]);
    PushFind("in");
    for (std::size_t i = 1; i < searches; ++i) PushFind("");
    EXPECT_EQ(Differences(want, Run()), "") << searches;
    EXPECT_EQ(CurrentIndex(), after[searches - 1]) << searches;
  }
  EXPECT_EQ(Beeps(), 0u);
}

TEST_F(FindTest, EmptyFileOrEmptyTextOnlyBeeps) {
  const Picture empty = Run();
  device.PushKey('/');
  EXPECT_EQ(Differences(empty, Run()), "") << "empty file";
  EXPECT_EQ(Beeps(), 1u);

  AddContacts();
  const Picture card = CardScreen(0);
  device.ClearTones();
  device.PushKey('/');
  device.PushKey(KeyEnter);
  EXPECT_EQ(Differences(card, Run()), "") << "empty text";
  EXPECT_EQ(Beeps(), 1u);
  // An empty text is not searched for: the last text stays.
  PushFind("oslo");
  device.PushKey('/');
  device.PushKey(KeyClearLine);
  device.PushKey(KeyEnter);
  device.PushKey('/');
  // Run before CardScreen, which would take the keys pushed for it.
  const Picture got = Run();
  EXPECT_EQ(Differences(CardScreen(3).WithBottomRow(PromptRow("oslo")), got), "");
}

TEST_F(FindTest, SlashWhileEditingIsTypedAsText) {
  AddContacts();
  device.PushKey(KeyEnter);
  device.PushKeys("/x");
  device.PushExtended(scan::kF2);
  const Picture got = Run();
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_EQ(cards.Count, 5);
  // The same screen as a card whose name was "/x" all along.
  PutText(cards.CurrentRecord(), "/x");
  EXPECT_EQ(Differences(Run(), got), "");
}

TEST_F(FindTest, InformationBoxNamesTheCommand) {
  device.PushKey('i');
  Run();
  EXPECT_EQ(device.RowText(14).substr(29, 25), "\xBA Press / to find a card\xBA");
}

}  // namespace
}  // namespace vellix

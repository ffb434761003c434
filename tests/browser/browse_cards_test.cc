#include "browser/browse_cards.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "browser/file_steps.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "console/scan_codes.h"
#include "forms/key_codes.h"
#include "forms/sounds.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

// A form of two string fields, Name (Len 10) and Town (Len 8), in the window
// (2, 3, 40, 10): Size 20.
class BrowserTest : public ::testing::Test, protected test_support::HeadlessScreen {
 protected:
  explicit BrowserTest(uint8_t mode = 3) : HeadlessScreen(mode) {
    form.Add(new StringField(2, 2, "Name:", 10));
    form.Add(new StringField(2, 4, "Town:", 8));
  }

  void AddCard(std::string_view name, std::string_view town) {
    ASSERT_TRUE(cards.Insert());
    uint8_t* record = cards.CurrentRecord();
    std::memset(record, 0, cards.RecordSize);
    record[0] = static_cast<uint8_t>(name.size());
    std::memcpy(record + 1, name.data(), name.size());
    record[11] = static_cast<uint8_t>(town.size());
    std::memcpy(record + 12, town.data(), town.size());
  }

  std::string CardName() const {
    const uint8_t* record = cards.CurrentRecord();
    return std::string(reinterpret_cast<const char*>(record + 1), record[0]);
  }

  // What the screen shows in row `row` from column `column` on.
  std::string Screen(int column, int row, int count) const {
    return device.RowText(row).substr(static_cast<std::size_t>(column - 1),
                                      static_cast<std::size_t>(count));
  }

  // Runs the loop up to the point where it waits for the next key, reading
  // the screen there: pushes the keys, then Esc and the answer.
  bool Browse(std::string_view answer = "n") {
    device.PushKey(KeyEscape);
    device.PushKeys(answer);
    return BrowseCards(form, cards, "cards.crd");
  }

  unsigned BeepsAfter(std::size_t first_tone) const {
    unsigned beeps = 0;
    for (std::size_t i = first_tone; i < device.Tones().size(); ++i) {
      const auto& t = device.Tones()[i];
      beeps += t.hertz == 500 && t.stop_ms - t.start_ms == 25;
    }
    return beeps;
  }

  Form form{2, 3, 40, 10};
  CardList cards{20};
};

class BrowserScreenTest : public BrowserTest {
 protected:
  // Runs BrowseCards until the script is exhausted and returns normally only
  // through the exception: the screen is left as it was at that key read.
  void RunUntilIdle(std::string_view file_name = "cards.crd") {
    EXPECT_THROW(BrowseCards(form, cards, file_name), HeadlessDevice::ScriptExhausted);
  }

  // Characters and attributes of rows `first` to 25.
  std::string RowsFrom(int first) const {
    std::string cells;
    for (int row = first; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        cells.push_back(static_cast<char>(device.CharAt(column, row)));
        cells.push_back(static_cast<char>(device.AttributeAt(column, row)));
      }
    }
    return cells;
  }
};

TEST_F(BrowserScreenTest, FirstPassLayout) {
  AddCard("Ada", "Zurich");
  RunUntilIdle();
  EXPECT_EQ(Screen(1, 1, 6), "Vellix");
  EXPECT_EQ(device.AttributeAt(1, 1), 0x70);
  // Column 80 of row 1 keeps the file line's cleared cell, never written by the title.
  EXPECT_EQ(device.CharAt(80, 1), ' ');
  EXPECT_EQ(device.AttributeAt(80, 1), 0x70);
  const std::string row1 = device.RowText(1);
  EXPECT_NE(row1.find(" memory left", 29), std::string::npos);
  EXPECT_NE(device.CharAt(30, 1), ' ');
  EXPECT_EQ(Screen(60, 1, 16), "You have 1 Cards");
  EXPECT_EQ(Screen(1, 25, 49), "Press H for help \xBA Press I for more information. ");
  EXPECT_EQ(Screen(49, 25, 32), std::string(32, ' '));
  EXPECT_EQ(device.AttributeAt(80, 25), 0x70);
  // The pattern outside the form's window, the window blank in entry 1.
  EXPECT_EQ(device.CharAt(1, 2), 0xB0);
  EXPECT_EQ(device.AttributeAt(1, 2), 0x0A);
  EXPECT_EQ(device.CharAt(41, 3), 0xB0);
  EXPECT_EQ(device.CharAt(40, 10), ' ');
  EXPECT_EQ(device.AttributeAt(40, 10), 0x70);
  // The fields: title in entry 2, value in entry 3, in the form's window.
  EXPECT_EQ(Screen(3, 4, 15), "Name:Ada       ");
  EXPECT_EQ(device.AttributeAt(3, 4), 0x30);
  EXPECT_EQ(device.AttributeAt(8, 4), 0x5E);
  EXPECT_EQ(Screen(3, 6, 13), "Town:Zurich  ");
}

// The file line stays in row 1 however long the name is: rows 2 to 25 are
// as with a short name, and column 80 of row 1 is still cleared.
TEST_F(BrowserScreenTest, LongFileNameStaysInRowOne) {
  AddCard("Ada", "Zurich");
  RunUntilIdle();
  const std::string expected = RowsFrom(2);
  for (const std::size_t length : {73, 74, 75, 200}) {
    RunUntilIdle(std::string(length, 'n'));
    EXPECT_EQ(RowsFrom(2), expected) << length;
    EXPECT_EQ(device.CharAt(80, 1), ' ') << length;
    EXPECT_EQ(device.AttributeAt(80, 1), 0x70) << length;
  }
}

// A file name may hold the codes that the console acts on (bell, backspace,
// line feed, carriage return), as bytes or as the code page's symbols for
// them in UTF-8: the file line shows them as "?" and does nothing they say.
TEST_F(BrowserScreenTest, FileNameWithConsoleControlCodesStaysInRowOne) {
  AddCard("Ada", "Zurich");
  RunUntilIdle("cards.crd");
  const std::string expected = RowsFrom(2);
  const std::string names[] = {"new\nline.crd", "a\rb.crd", "a\bb.crd", "a\ab.crd",
                               "\xE2\x97\x99\xE2\x99\xAA\xE2\x97\x98\xE2\x80\xA2.crd"};
  for (const std::string& name : names) {
    const unsigned bells = device.Bells();
    RunUntilIdle(DisplayName(name));
    EXPECT_EQ(RowsFrom(2), expected) << name;
    EXPECT_EQ(device.CharAt(80, 1), ' ') << name;
    EXPECT_EQ(device.Bells(), bells) << name;
  }
  EXPECT_EQ(DisplayName("new\nline\r\b\a.crd"), "new?line???.crd");
  // The code page's other symbols below 32 are shown as they are.
  EXPECT_EQ(DisplayName("\xE2\x98\xBA\t.crd"), "\x01\t.crd");
}

TEST(UnsavedCardsLine, OneLineWhateverTheNameHolds) {
  EXPECT_EQ(UnsavedCardsLine("dir/a\nb\x1B-unsaved-20261225-013000.crd"),
            "vellix: the cards of a session that ended without saving are in "
            "dir/a?b?-unsaved-20261225-013000.crd\n");
}

TEST_F(BrowserScreenTest, CountLineHasNoSingular) {
  RunUntilIdle();
  EXPECT_EQ(Screen(60, 1, 16), "You have 0 Cards");
}

TEST_F(BrowserScreenTest, FreeMemoryFallsWithACardAndRisesWhenItGoes) {
  AddCard("Ada", "Zurich");
  RunUntilIdle();
  const std::string before = Screen(30, 1, 30);
  device.PushExtended(82);  // Ins
  device.PushKeys("Bo");
  device.PushExtended(scan::kF2);
  RunUntilIdle();
  const long with_card = std::stol(Screen(30, 1, 12));
  EXPECT_LT(with_card, std::stol(before));
  device.PushExtended(83);  // Del
  device.PushKey('y');
  RunUntilIdle();
  EXPECT_GT(std::stol(Screen(30, 1, 12)), with_card);
}

TEST_F(BrowserScreenTest, OpeningTheBoxesLeavesTheFreeMemoryAsItWas) {
  // The tone log grows while the chimes sound; room made for it now keeps
  // the test's own memory out of the figure.
  for (int i = 0; i < 64; ++i) Beep();
  device.ClearTones();
  AddCard("Ada", "Zurich");
  AddCard("Bo", "Bern");
  RunUntilIdle();
  // Kept in cells, not in a string: memory the test held would show too.
  std::array<uint8_t, 30> before{};
  for (int i = 0; i < 30; ++i) before[i] = device.CharAt(30 + i, 1);
  device.PushKey('H');
  device.PushExtended(scan::kDown);
  device.PushKey('i');
  device.PushExtended(scan::kDown);
  RunUntilIdle();
  EXPECT_EQ(Screen(30, 1, 30), std::string(before.begin(), before.end()));
}

TEST_F(BrowserTest, EnterOnAnEmptyFileInsertsTheFirstCard) {
  device.PushKey(KeyEnter);
  device.PushKeys("Ada");
  device.PushExtended(scan::kF2);
  EXPECT_FALSE(Browse("n"));
  ASSERT_EQ(cards.Count, 1);
  EXPECT_EQ(CardName(), "Ada");
}

TEST_F(BrowserTest, EscWhileInsertingOnAnEmptyFileCreatesNoCard) {
  device.PushKey(KeyEnter);
  device.PushKeys("Ada");
  device.PushKey(KeyEscape);
  Browse();
  EXPECT_EQ(cards.Count, 0);
}

TEST_F(BrowserTest, InsertGoesAfterTheCurrentCardAndBecomesCurrent) {
  AddCard("A", "");
  AddCard("C", "");
  cards.Prev();  // A current
  device.PushExtended(82);
  device.PushKeys("B");
  device.PushExtended(scan::kF2);
  Browse();
  ASSERT_EQ(cards.Count, 3);
  EXPECT_EQ(CardName(), "B");
  cards.Next();
  EXPECT_EQ(CardName(), "C");
}

// A full list refuses Ins at once, before anything is typed that could only
// be thrown away: a beep, and the card shown as it was.
TEST_F(BrowserScreenTest, InsertIntoAFullListBeepsWithoutOpeningAnEmptyCard) {
  AddCard("Ada", "Zurich");
  while (cards.Count < CardList::kMaxCount) ASSERT_TRUE(cards.Insert());
  cards.Next();  // Ada current again
  RunUntilIdle();
  // Row 1 holds the free memory, which each run of the loop changes.
  const std::string before = RowsFrom(2);
  const std::size_t tones = device.Tones().size();
  device.PushExtended(82);  // Ins
  RunUntilIdle();
  EXPECT_EQ(RowsFrom(2), before);
  EXPECT_EQ(Screen(60, 1, 20), "You have 32767 Cards");
  EXPECT_EQ(BeepsAfter(tones), 1u);
  EXPECT_EQ(cards.Count, CardList::kMaxCount);
  EXPECT_EQ(CardName(), "Ada");
}

TEST_F(BrowserTest, CancelledEditKeepsOldValuesEvenForFieldsLeftWithEnter) {
  AddCard("Ada", "Zurich");
  device.PushKey(KeyEnter);
  device.PushKeys("Bob");
  device.PushKey(KeyEnter);  // Name stored in the field...
  device.PushKeys("Bern");
  device.PushKey(KeyEscape);  // ...but the edit is cancelled
  Browse();
  const uint8_t* record = cards.CurrentRecord();
  EXPECT_EQ(CardName(), "Ada");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 12), record[11]), "Zurich");
}

TEST_F(BrowserScreenTest, NextPassAfterCancelShowsTheOldValues) {
  AddCard("Ada", "Zurich");
  device.PushKey(KeyEnter);
  device.PushKeys("Bob");
  device.PushKey(KeyEnter);
  device.PushKey(KeyEscape);
  RunUntilIdle();
  EXPECT_EQ(Screen(3, 4, 15), "Name:Ada       ");
}

TEST_F(BrowserTest, AcceptedEditStoresIntoTheCurrentCard) {
  AddCard("Ada", "Zurich");
  device.PushKey(KeyEnter);
  device.PushKeys("Bob");
  device.PushExtended(scan::kF2);
  Browse();
  EXPECT_EQ(CardName(), "Bob");
  EXPECT_EQ(cards.Count, 1);
}

TEST_F(BrowserTest, DeleteAsksAndOnlyYesDeletes) {
  struct Case {
    const char* name;
    bool extended;
    uint8_t answer;
    int16_t count_after;
  } cases[] = {{"y", false, 'y', 1},
               {"Y", false, 'Y', 1},
               {"N", false, 'N', 2},
               {"Esc", false, KeyEscape, 2},
               {"Down", true, scan::kDown, 2}};
  for (const auto& c : cases) {
    while (cards.Count > 0) cards.Delete();
    AddCard("A", "");
    AddCard("B", "");  // current
    device.PushExtended(83);
    if (c.extended) {
      device.PushExtended(c.answer);
    } else {
      device.PushKey(c.answer);
    }
    Browse();
    EXPECT_EQ(cards.Count, c.count_after) << c.name;
    // After a delete the previous card is current.
    EXPECT_EQ(CardName(), c.count_after == 1 ? "A" : "B") << c.name;
  }
}

TEST_F(BrowserTest, UpDownAndDeleteWithNoCardsAreSilent) {
  device.PushExtended(72);
  device.PushExtended(scan::kDown);
  device.PushExtended(83);
  Browse();
  EXPECT_EQ(BeepsAfter(0), 0u);
  EXPECT_EQ(cards.Count, 0);
}

TEST_F(BrowserScreenTest, DeleteQuestionOnRowTwentyFive) {
  AddCard("A", "");
  device.PushExtended(83);
  RunUntilIdle();
  EXPECT_EQ(Screen(1, 25, 27), " Delete this card (Y/N)?   ");
  EXPECT_EQ(device.AttributeAt(80, 25), 0x70);
}

TEST_F(BrowserScreenTest, EditPromptWhileEditing) {
  AddCard("A", "");
  device.PushKey(KeyEnter);
  RunUntilIdle();
  EXPECT_EQ(Screen(1, 25, 40), "  Edit  \xB3 F2-To Accept  Esc-To Cancel   ");
}

TEST_F(BrowserScreenTest, HelpBoxWithChimeAndShadow) {
  AddCard("A", "");
  device.PushKey('H');
  RunUntilIdle();  // the box polls for a key
  const auto& tones = device.Tones();
  ASSERT_EQ(tones.size(), 3u);
  const unsigned hertz[] = {100, 300, 500};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tones[i].hertz, hertz[i]);
    EXPECT_EQ(tones[i].stop_ms - tones[i].start_ms, 100u);
  }
  EXPECT_EQ(Screen(40, 3, 25),
            "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCDHELP\xCD\xCD\xCD\xCD\xCD"
            "\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Screen(40, 8, 25), "\xBA Down Arrow: Next Card \xBA");
  EXPECT_EQ(Screen(40, 10, 25), "\xC8" + std::string(23, '\xCD') + "\xBC");
  EXPECT_EQ(device.AttributeAt(40, 3), 0x10);
  EXPECT_EQ(device.CharAt(65, 5), ' ');  // the 26th column stays blank
  EXPECT_EQ(device.AttributeAt(65, 5), 0x10);
  EXPECT_EQ(device.CharAt(66, 11), 0xB0);  // shadow
  EXPECT_EQ(device.AttributeAt(66, 11), 0x0A);
}

TEST_F(BrowserScreenTest, InformationBox) {
  device.PushKey('i');
  RunUntilIdle();
  EXPECT_EQ(Screen(30, 8, 25),
            "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCDINFO\xCD\xCD\xCD\xCD\xCD"
            "\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Screen(30, 13, 25), "\xBA     to a friend.      \xBA");
  EXPECT_EQ(Screen(30, 14, 1), "\xBA");
  EXPECT_EQ(Screen(54, 14, 1), "\xBA");
  EXPECT_EQ(device.CharAt(56, 16), 0xB0);
}

TEST_F(BrowserScreenTest, KeyClosingABoxIsTheNextCommandAfterABeep) {
  AddCard("A", "");
  AddCard("B", "");
  cards.Next();  // A current
  device.PushKey('H');
  device.PushExtended(scan::kDown);
  RunUntilIdle();
  // Chime, then the Beep of the box's pass; the Down then moved to B.
  EXPECT_EQ(BeepsAfter(3), 1u);
  EXPECT_EQ(CardName(), "B");
  EXPECT_EQ(Screen(3, 4, 15), "Name:B         ");
  // The pattern is gone for good: plain entry 0 around and inside the window.
  EXPECT_EQ(device.CharAt(1, 2), ' ');
  EXPECT_EQ(device.AttributeAt(1, 2), 0x17);
  EXPECT_EQ(device.AttributeAt(40, 10), 0x17);
  EXPECT_EQ(device.AttributeAt(3, 4), 0x30);
}

// What a hang-up would keep, seen part way through the session (the test's
// missing key) and after the last answer; only yes holds the signals off.
TEST(BrowserWork, UnsavedWorkFollowsWhatTheSessionDidToTheCards) {
  const struct Case {
    const char* name;
    std::vector<RawKey> keys;
    bool during;
    std::string_view answer;
    bool after;
  } cases[] = {
      {"nothing", {}, false, "y", false},
      {"an edit accepted as it was", {{KeyEnter}, {0, scan::kF2}}, false, "y", false},
      {"an edit changing a value", {{KeyEnter}, {'Z'}, {0, scan::kF2}}, true, "y", true},
      {"an edit given up", {{KeyEnter}, {'Z'}, {KeyEscape}}, false, "y", false},
      {"a card inserted", {{0, scan::kInsert}, {'Z'}, {0, scan::kF2}}, true, "y", true},
      {"a delete answered no", {{0, scan::kDelete}, {'n'}}, false, "y", false},
      {"a card deleted", {{0, scan::kDelete}, {'y'}}, true, "y", true},
      {"a card deleted, then no", {{0, scan::kDelete}, {'y'}}, true, "n", false},
  };
  for (const Case& c : cases) {
    for (const bool to_the_end : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (to_the_end ? ", to the end" : ", part way"));
      HeadlessDevice device;
      Console console(device);
      ConsoleInstallation install(console);
      Form form{2, 3, 40, 10};
      form.Add(new StringField(2, 2, "Name:", 10));
      CardList cards{11};
      ASSERT_TRUE(cards.Insert());
      std::memcpy(cards.CurrentRecord(), "\3Ada", 4);
      for (const RawKey& key : c.keys) {
        if (key.ch == 0) {
          device.PushExtended(key.scan);
        } else {
          device.PushKey(key.ch);
        }
      }
      bool unsaved = false;
      if (!to_the_end) {
        EXPECT_THROW(BrowseCards(form, cards, "cards.crd", &unsaved),
                     HeadlessDevice::ScriptExhausted);
        EXPECT_EQ(unsaved, c.during);
        EXPECT_FALSE(device.TerminationHeld());
        continue;
      }
      device.PushKey(KeyEscape);
      device.PushKeys(c.answer);
      EXPECT_EQ(BrowseCards(form, cards, "cards.crd", &unsaved), c.answer == "y");
      EXPECT_EQ(unsaved, c.after);
      EXPECT_EQ(device.TerminationHeld(), c.answer == "y");
    }
  }
}

TEST_F(BrowserTest, ExitQuestionIsAskedAndOnlyYesSaves) {
  struct Case {
    const char* answer;
    bool save;
  } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"x", false}, {"\x1B", false}};
  for (const auto& c : cases) {
    const uint64_t start = device.NowMs();
    EXPECT_EQ(Browse(c.answer), c.save) << c.answer;
    // The wipe takes 25 rows of 100 ms in both cases.
    EXPECT_EQ(device.NowMs() - start, 2500u) << c.answer;
    // Cleared in the start attribute.
    EXPECT_EQ(device.AttributeAt(1, 1), 0x07) << c.answer;
    EXPECT_EQ(device.AttributeAt(80, 25), 0x07) << c.answer;
    EXPECT_EQ(device.CharAt(40, 12), ' ') << c.answer;
    EXPECT_EQ(device.CursorColumn(), 1);
    EXPECT_EQ(device.CursorRow(), 1);
  }
}

TEST_F(BrowserScreenTest, UnknownKeysBeep) {
  device.PushKey('x');
  device.PushExtended(59);  // F1
  device.PushKey(2);
  RunUntilIdle();
  EXPECT_EQ(BeepsAfter(0), 3u);
}

TEST(BrowserNoFields, FormWithoutFieldsOpensAndEditingKeysOnlyBeep) {
  test_support::HeadlessScreen screen;
  HeadlessDevice& device = screen.device;
  Form form(2, 3, 40, 10);
  CardList cards(0);
  device.PushKey(KeyEnter);
  device.PushExtended(82);  // Ins
  device.PushKey(KeyEscape);
  device.PushKey('n');
  EXPECT_FALSE(BrowseCards(form, cards, "empty.crd"));
  EXPECT_EQ(cards.Count, 0);
  unsigned beeps = 0;
  for (const auto& tone : device.Tones()) beeps += tone.hertz == 500;
  EXPECT_EQ(beeps, 2u);
}

TEST(BrowserMono, MonochromeScreenUsesTheMonochromeEntries) {
  test_support::HeadlessScreen screen(7);
  HeadlessDevice& device = screen.device;
  Form form(2, 3, 40, 10);
  form.Add(new StringField(2, 2, "Name:", 10));
  CardList cards(11);
  device.PushKey('h');
  EXPECT_THROW(BrowseCards(form, cards, "f"), HeadlessDevice::ScriptExhausted);
  EXPECT_EQ(device.AttributeAt(1, 1), 0x70);
  EXPECT_EQ(device.AttributeAt(3, 4), 0x70);   // field title
  EXPECT_EQ(device.AttributeAt(8, 4), 0x07);   // value
  EXPECT_EQ(device.AttributeAt(1, 2), 0x0A);   // pattern in every mode
  EXPECT_EQ(device.AttributeAt(41, 4), 0x10);  // the box in every mode
}

// A paste is the text of the field it lands in, and nothing to every other
// reader: the command loop, a box, the questions.
TEST_F(BrowserTest, APasteIsTextInAFieldAndPassedOverElsewhere) {
  AddCard("Ada", "Zurich");
  device.PushPaste("hi\x1b");  // at the card screen: no help box, no Esc
  device.PushKey(KeyEnter);
  device.PushPaste("Bob");  // replaces the name, as a first key does
  device.PushExtended(scan::kF2);
  device.PushKey('h');
  device.PushPaste("x");  // does not close the box
  device.PushKey(' ');
  device.PushKey(KeyDelete);
  device.PushPaste("y");  // answers no question
  device.PushKey('n');
  device.PushKey(KeyEscape);
  device.PushPaste("n");
  device.PushKey('y');
  EXPECT_TRUE(BrowseCards(form, cards, "cards.crd"));
  EXPECT_EQ(CardName(), "Bob");
  EXPECT_EQ(cards.Count, 1);
  EXPECT_EQ(device.PendingKeys(), 0u);
}

TEST_F(BrowserTest, NothingIsReadAfterTheLastAnswer) {
  AddCard("Ada", "Zurich");
  device.PushKey(KeyEscape);
  device.PushKey('n');
  device.PushKeys("echo");
  EXPECT_FALSE(BrowseCards(form, cards, "cards.crd"));
  EXPECT_TRUE(device.KeysStopped());
  EXPECT_EQ(device.PendingKeys(), 4u);
}

// Esc and Y Y in one quick burst: the second Y is typed before the overwrite
// question comes, which it must not answer; the questions the user asks for
// (delete, update) keep the keys typed ahead.
TEST_F(BrowserScreenTest, OnlyAKeyPressedAfterTheOverwriteQuestionAnswersIt) {
  AddCard("Ada", "Zurich");
  AddCard("Bo", "Bern");
  ClosingCheck check;
  check.file_changed = [] { return true; };
  device.PushKey(KeyEscape);
  RunUntilIdle();
  const std::string at_update = RowsFrom(1);
  EXPECT_EQ(device.RowText(25), " Update card file (Y/N)? " + std::string(55, ' '));

  device.PushKey(KeyEscape);
  device.PushKeys("yy");
  device.PushPause();
  EXPECT_THROW(BrowseCards(form, cards, "cards.crd", nullptr, &check),
               HeadlessDevice::ScriptExhausted);
  const std::string question = " Card file changed by another program. Overwrite it (Y/N)? ";
  EXPECT_EQ(device.RowText(25), question + std::string(80 - question.size(), ' '));
  // The rest of the screen as it was at the update question, but for the
  // free memory on row 1, which the check itself takes from.
  const std::string now = RowsFrom(1);
  for (std::size_t row = 1; row < 24; ++row) {
    EXPECT_EQ(now.substr(row * 160, 160), at_update.substr(row * 160, 160)) << "row " << row + 1;
  }

  // Del and its Y, Esc and its Y, and a Y too many, all typed ahead; then
  // N once the overwrite question shows.
  check.keep_both = false;
  device.PushExtended(scan::kDelete);
  device.PushKeys("y\x1byy");
  device.PushPause();
  device.PushKey('n');
  EXPECT_TRUE(BrowseCards(form, cards, "cards.crd", nullptr, &check));
  EXPECT_EQ(cards.Count, 1);
  EXPECT_TRUE(check.keep_both);
  EXPECT_EQ(device.PendingKeys(), 0u);
}

}  // namespace
}  // namespace vellix

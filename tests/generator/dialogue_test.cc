#include "generator/dialogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_file.h"
#include "codepage/cp437.h"
#include "console/console.h"
#include "console/headless_device.h"
#include "runtime/runtime_stop.h"
#include "tests/support/headless_screen.h"
#include "tests/support/screen_picture.h"
#include "tests/support/unprivileged.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// One run of the generator on the headless device.
struct Session : test_support::HeadlessScreen {
  int Run(const Lines& lines) {
    for (const std::string& line : lines) device.PushLine(line);
    return RunGenerator();
  }
  // The lines written, each without its line end.
  Lines Output() const {
    Lines lines;
    std::string_view out = device.Output();
    for (std::size_t end; (end = out.find("\r\n")) != std::string_view::npos;
         out.remove_prefix(end + 2)) {
      lines.emplace_back(out.substr(0, end));
    }
    EXPECT_EQ(out, "") << "the output ends with a line end";
    return lines;
  }
};

const Lines kPrompts = {std::string(kBanner), std::string(kSecondBanner), std::string(kAskFileName),
                        std::string(kAskWindow), std::string(kAskEntry)};

// The answers up to the first entry: the name and the window 2, 2, 79, 24.
Lines Start(const std::string& name) {
  return {name, "2", "2", "79", "24"};
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Whether the browser loads the file: signature, layout checks and all.
FileOutcome BrowserOpens(const std::string& path) {
  CardFile file;
  return ReadCardFile(path, file);
}

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::MakeReachableDir("vellixgen-test-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string PathOf(std::string_view name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(GeneratorTest, ShortestDialogueGivesOneFieldAtTheOriginAndNoCards) {
  const std::string path = PathOf("one.cards");
  Session session;
  EXPECT_EQ(session.Run(Start(path) + Lines{"0", "0", "T", "10"}), 0);
  EXPECT_EQ(session.Output(), kPrompts);
  const Bytes expected = {
      0x66, 0x38, 0x29, 0x10,                                                  // signature
      0x02, 0x00, 0x02, 0x00, 0x4F, 0x00, 0x18, 0x00, 0x0B, 0x00,              // window, Size 11
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x01, 'T',  0x0A, 0x00,  // at (0, 0)
      0x00, 0x00,                                                              // end of the fields
      0x00, 0x00, 0x0B, 0x00};  // Count 0, RecordSize
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(BrowserOpens(path), "");
}

TEST_F(GeneratorTest, TwoEntriesGiveSizeAndRecordSize27) {
  const std::string path = PathOf("two.cards");
  Session session;
  EXPECT_EQ(session.Run(Start(path) + Lines{"2", "2", "A", "20", "0", "0", "B", "5"}), 0);
  EXPECT_EQ(session.Output(), kPrompts + Lines{std::string(kAskEntry)});
  const Bytes expected = {
      0x66, 0x38, 0x29, 0x10,                                                  //
      0x02, 0x00, 0x02, 0x00, 0x4F, 0x00, 0x18, 0x00, 0x1B, 0x00,              // Size 27
      0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x15, 0x00, 0x01, 'A',  0x14, 0x00,  //
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 'B',  0x05, 0x00,  //
      0x00, 0x00,                                                              //
      0x00, 0x00, 0x1B, 0x00};                                                 // RecordSize 27
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(BrowserOpens(path), "");
}

// Blank lines are skipped where a number is asked and are the answer where a
// title is asked; x or y 0 alone does not end the dialogue.
TEST_F(GeneratorTest, BlankLinesAndOneZeroCoordinate) {
  const std::string path = PathOf("blank.cards");
  Session session;
  EXPECT_EQ(session.Run({path, "",  "  ",  "1", "\t", "1", "80", "25",  // window
                         "0",  "",  "3",   "",  "",   "0",              // (0, 3), empty title
                         "4",  "0", "   ", "",  "2",                    // (4, 0), three blanks
                         "",   "0", " ",   "0", "Z",  "0"}),
            0);
  const Bytes expected = {
      0x66, 0x38, 0x29, 0x10,                                            //
      0x01, 0x00, 0x01, 0x00, 0x50, 0x00, 0x19, 0x00, 0x05, 0x00,        // Size 1 + 3 + 1
      0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  //
      0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03, ' ',  ' ',  ' ',  0x02, 0x00,  //
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'Z',  0x00, 0x00,              //
      0x00, 0x00,                                                                          //
      0x00, 0x00, 0x05, 0x00};
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_EQ(session.Output().size(), kPrompts.size() + 2) << "no prompt for skipped lines";
}

TEST_F(GeneratorTest, TitleKeepsItsFirst79Characters) {
  const std::string path = PathOf("title.cards");
  std::string title;
  for (int i = 0; i < 120; ++i) title.push_back(static_cast<char>('a' + i % 26));
  Session session;
  EXPECT_EQ(session.Run(Start(path) + Lines{"0", "0", title, "1"}), 0);
  const Bytes bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 31u + 79u);
  EXPECT_EQ(bytes[22], 79);
  EXPECT_EQ(std::string(bytes.begin() + 23, bytes.begin() + 23 + 79), title.substr(0, 79));
}

TEST_F(GeneratorTest, AnExistingFileIsReplacedWholly) {
  const std::string path = PathOf("old.cards");
  std::ofstream(path, std::ios::binary) << std::string(500, 'x');
  Session session;
  EXPECT_EQ(session.Run(Start(path) + Lines{"0", "0", "T", "10"}), 0);
  EXPECT_EQ(ReadBytes(path).size(), 32u);
  EXPECT_EQ(BrowserOpens(path), "");
}

// The name is the whole answer, however long, its bytes as typed: they
// name the file as on the browser's command line, with no code page between.
TEST_F(GeneratorTest, TheWholeAnswerNamesTheFile) {
  const std::string names[] = {
      "a-card-file-with-a-long-name.cards",
      "caf\xC3\xA9 \xE6\x97\xA5\xE2\x98\xBA.cards",
      std::string(200, 'n'),
  };
  for (const std::string& name : names) {
    Session session;
    EXPECT_EQ(session.Run(Start(PathOf(name)) + Lines{"0", "0", "T", "1"}), 0);
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

// A file that cannot be created or written: the error line with the name as
// given, and exit code 1.
TEST_F(GeneratorTest, FailedWritesGiveTheErrorLineAndExitCode1) {
  const std::string cases[] = {
      PathOf("missing-directory/new.cards"),
      dir_.string(),  // a directory
      "/dev/full",    // every write fails
      "",
  };
  for (const std::string& name : cases) {
    Session session;
    EXPECT_EQ(session.Run(Start(name) + Lines{"0", "0", "T", "10"}), kCreateErrorExit) << name;
    EXPECT_EQ(session.Output(), kPrompts + Lines{std::string(kCreateError) + name}) << name;
  }
  EXPECT_FALSE(fs::exists(PathOf("missing-directory")));
}

// Root may create files in any directory: the dialogue then runs in a child
// that has given root up, so that the directory's protection holds.
TEST_F(GeneratorTest, UnwritableDirectoryGivesTheErrorLineAndExitCode1) {
  const test_support::Unprivileged nobody;
  if (!nobody.WhyNot().empty()) GTEST_SKIP() << nobody.WhyNot();
  const std::string locked = PathOf("locked");
  fs::create_directory(locked);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const std::string name = locked + "/new.cards";
  EXPECT_EXIT(
      {
        if (!nobody.Become()) ::_exit(2);
        // Refused for the bits, not for a folder on the way that keeps it out.
        if (::access(locked.c_str(), R_OK | X_OK) != 0) ::_exit(4);
        Session session;
        const int code = session.Run(Start(name) + Lines{"0", "0", "T", "10"});
        const bool said = session.Output() == kPrompts + Lines{std::string(kCreateError) + name};
        ::_exit(said ? code : 3);
      },
      ::testing::ExitedWithCode(kCreateErrorExit), "");
  EXPECT_FALSE(fs::exists(name));
  fs::permissions(locked, fs::perms::owner_all);
}

// A length is asked again until the field fits, so that the card never
// passes 32767 bytes and the last entry (x, y 0) always finds its byte: every
// file passes the browser's checks.
TEST_F(GeneratorTest, LengthsThatDoNotFitAreAskedAgain) {
  const struct {
    const char* name;
    Lines entries;
    Lines refusals;  // the lines besides the prompts
    int size;
  } cases[] = {
      {"negative",
       {"1", "1", "A", "-1", "5", "0", "0", "B", "0"},
       {"Length must be 0 to 32765"},
       7},
      {"wraps to negative",
       {"0", "0", "A", "65535", "$FFFF", "3"},
       {"Length must be 0 to 32766", "Length must be 0 to 32766"},
       4},
      {"the last takes the rest",
       {"0", "0", "A", "32767", "32766"},
       {"Length must be 0 to 32766"},
       32767},
      {"the others leave a byte",
       {"1", "1", "A", "32766", "32765", "2", "2", "B", "0", "0", "0", "C", "1", "0"},
       {"Length must be 0 to 32765", std::string(kFormFull), "Length must be 0 to 0"},
       32767},
      {"the sum",
       {"1", "1", "A", "30000", "1", "1", "B", "2765", "2764", "0", "0", "C", "0"},
       {"Length must be 0 to 2764"},
       32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(std::string(c.name) + ".cards");
    Session session;
    EXPECT_EQ(session.Run(Start(path) + c.entries), 0);
    Lines refusals = session.Output();
    std::erase_if(refusals, [](const std::string& line) {
      return std::find(kPrompts.begin(), kPrompts.end(), line) != kPrompts.end();
    });
    EXPECT_EQ(refusals, c.refusals);
    const Bytes bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(bytes[12] | bytes[13] << 8, c.size);
    EXPECT_EQ(BrowserOpens(path), "");
  }
}

// End of input at any answer: the line, exit code 1, and an existing file of
// the name untouched.
TEST_F(GeneratorTest, EndOfInputEndsAtOnceWithNothingWritten) {
  const std::string path = PathOf("kept.cards");
  std::ofstream(path, std::ios::binary) << "kept";
  const struct {
    const char* name;
    Lines lines;
  } cases[] = {
      {"file name", {}},
      {"window", {path, "2", "2"}},
      {"blank lines for a number", Start(path) + Lines{"", "  "}},
      {"y", Start(path) + Lines{"1"}},
      {"title", Start(path) + Lines{"1", "1"}},
      {"length", Start(path) + Lines{"1", "1", "A"}},
      {"length asked again", Start(path) + Lines{"1", "1", "A", "-5"}},
      {"second entry", Start(path) + Lines{"1", "1", "A", "5"}},
  };
  for (const auto& c : cases) {
    Session session;
    EXPECT_EQ(session.Run(c.lines), kEndOfInputExit) << c.name;
    const Lines output = session.Output();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), kEndOfInputLine) << c.name;
    EXPECT_EQ(ReadBytes(path), Bytes({'k', 'e', 'p', 't'})) << c.name;
  }
}

// The whole dialogue as a person sees it, answers included, against the
// stored transcript: two fields, a length refused and asked again, the last
// entry at (0, 0).
TEST_F(GeneratorTest, WholeDialogueAsStored) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);  // the name answered is the name shown
  Session session;
  const int code = session.Run({"people.crd", "2", "2", "79", "24",  // name, window
                                "3", "2", "Name: ", "30",            //
                                "3", "4", "Town: ", "40000", "20",   // 40000 is -25536
                                "0", "0", "", "0"});
  fs::current_path(before);
  EXPECT_EQ(code, kCompletedExit);
  // One line of glyphs for each line of the terminal.
  std::string transcript;
  std::string_view rest = session.device.Transcript();
  for (std::size_t end; (end = rest.find("\r\n")) != std::string_view::npos;
       rest.remove_prefix(end + 2)) {
    transcript += cp437::ToUtf8(rest.substr(0, end)) + "\n";
  }
  EXPECT_EQ(rest, "") << "the transcript ends with a line end";
  EXPECT_TRUE(testing::MatchesStoredPicture(transcript, "generator/pictures/dialogue.txt"));
  EXPECT_EQ(BrowserOpens(PathOf("people.crd")), "");
}

// The stops: a bad number (106, with its run-time error line) and Ctrl-Break
// (255) leave an existing file as it was and create none.
TEST_F(GeneratorTest, StopsWriteNothing) {
  const std::string kept = PathOf("kept.cards");
  const std::string fresh = PathOf("fresh.cards");
  std::ofstream(kept, std::ios::binary) << "kept";
  const auto stop_at_length = [](const std::string& name, bool ctrl_break) {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);  // the stop lines go to standard output
    Session session;
    for (const std::string& line : Start(name) + Lines{"0", "0", "T"}) {
      session.device.PushLine(line);
    }
    if (ctrl_break) {
      session.device.PushLineBreak();
    } else {
      session.device.PushLine("1.5");
    }
    RunGenerator();
  };
  for (const std::string& name : {kept, fresh}) {
    EXPECT_EXIT(stop_at_length(name, false), ::testing::ExitedWithCode(kBadNumberStop),
                "^Runtime error 106 at .*\\.\n$");
    EXPECT_EXIT(stop_at_length(name, true), ::testing::ExitedWithCode(kCtrlBreakExit), "^\\^C\n$");
  }
  EXPECT_EQ(ReadBytes(kept), Bytes({'k', 'e', 'p', 't'}));
  EXPECT_FALSE(fs::exists(fresh));
}

}  // namespace
}  // namespace vellix

// The inputs that the commands read besides the card file (an import's
// input, add --from, a layout for new and reshape) go through the table of
// system calls: an open or a read that fails there is told with the file's
// name, and nothing is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "tests/support/card_bytes.h"
#include "tests/support/fault_calls.h"
#include "tests/support/fault_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tool_command.h"

namespace vellix {
namespace {

namespace fs = std::filesystem;
using test_support::Call;
using test_support::FaultCalls;
using test_support::ReadAll;
using test_support::RunToolCommand;
using test_support::WriteAll;

struct InputFault {
  const char* name;
  // The command's arguments; CARDS, INPUT and NEW stand for the card file,
  // the input and a card file to make.
  std::vector<std::string> args;
  const char* input;  // in the case's folder
  Call call;
  std::string_view message;  // then ": " and the input's path
};

void PrintTo(const InputFault& fault, std::ostream* out) {
  *out << fault.name;
}

class InputFaultsTest : public ::testing::TestWithParam<InputFault> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vellix-input-faults-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    cards = (dir / "cards.crd").string();
    testing::CardBytes file;
    file.Signature().Window(2, 2, 79, 24, 20).String(2, 2, "Name", 19).EndFields().Cards(1, 20);
    file.StringValue("the one card", 20);
    WriteAll(cards, file.str());
    WriteAll((dir / "in.csv").string(), "Name\nnew one\n");
    WriteAll((dir / "in.json").string(), R"([{"Name": "new one"}])");
    WriteAll((dir / "layout.json").string(),
             R"({"window": {"x1": 2, "y1": 2, "x2": 79, "y2": 24}, "fields": [)"
             R"({"kind": "string", "x": 2, "y": 2, "title": "Name", "length": 30}]})");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
      if (arg == "CARDS") arg = cards;
      if (arg == "INPUT") arg = (dir / GetParam().input).string();
      if (arg == "NEW") arg = (dir / "new.crd").string();
    }
    return args;
  }

  // The command run in a child (a command holds its card file's lock for
  // the rest of its process) with the calls taken over; what it reports is
  // its message. With `fail`, the first call of the case's kind on the input
  // fails, and only the calls on the input are counted.
  test_support::ChildRun RunInChild(bool fail, int error = EIO) const {
    const std::string input = (dir / GetParam().input).string();
    return test_support::RunInChild(
        {nullptr, [this] { return RunToolCommand(Arguments()); }}, [&](FaultCalls& calls) {
          if (fail) calls.At(GetParam().call, 1, FaultCalls::Action::kFail, error, 0, input);
        });
  }

  fs::path dir;
  std::string cards;
};

TEST_P(InputFaultsTest, TheFailedCallIsToldAndNothingWritten) {
  const InputFault& fault = GetParam();
  const std::string input = (dir / fault.input).string();
  const std::string before = ReadAll(cards);
  const test_support::ChildRun failed = RunInChild(true);
  ASSERT_TRUE(failed.Returned()) << "the command did not return";
  EXPECT_EQ(failed.report, std::string(fault.message) + ": " + input);
  EXPECT_EQ(failed.Count(fault.call), 1) << "the input was not read through the calls";
  EXPECT_TRUE(ReadAll(cards) == before) << "the card file was changed";
  EXPECT_FALSE(fs::exists(dir / "new.crd"));
  // Without the fault the same command succeeds: the failure was the call's.
  const test_support::ChildRun clean = RunInChild(false);
  ASSERT_TRUE(clean.Returned()) << "the command did not return";
  EXPECT_EQ(clean.report, "");
}

const std::vector<InputFault>& AllInputFaults() {
  static const std::vector<InputFault> faults = {
      InputFault{"import_open", {"import", "CARDS", "INPUT"}, "in.csv", Call::open, kCannotOpen},
      InputFault{"import_read", {"import", "CARDS", "INPUT"}, "in.csv", Call::read, kReadError},
      InputFault{
          "add_open", {"add", "CARDS", "--from", "INPUT"}, "in.json", Call::open, kCannotOpen},
      InputFault{
          "add_read", {"add", "CARDS", "--from", "INPUT"}, "in.json", Call::read, kReadError},
      InputFault{
          "new_open", {"new", "NEW", "--layout", "INPUT"}, "layout.json", Call::open, kCannotOpen},
      InputFault{
          "new_read", {"new", "NEW", "--layout", "INPUT"}, "layout.json", Call::read, kReadError},
      InputFault{"reshape_open",
                 {"reshape", "CARDS", "--layout", "INPUT"},
                 "layout.json",
                 Call::open,
                 kCannotOpen},
      InputFault{"reshape_read",
                 {"reshape", "CARDS", "--layout", "INPUT"},
                 "layout.json",
                 Call::read,
                 kReadError}};
  return faults;
}

// The cases of a failed read only.
std::vector<InputFault> ReadFaults() {
  std::vector<InputFault> reads;
  for (const InputFault& fault : AllInputFaults()) {
    if (fault.call == Call::read) reads.push_back(fault);
  }
  return reads;
}

std::string CaseName(const ::testing::TestParamInfo<InputFault>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputFaultsTest, ::testing::ValuesIn(AllInputFaults()), CaseName);

// A read that a signal interrupts before any byte is read again: the
// command does what it does without the signal.
using InterruptedReadTest = InputFaultsTest;

TEST_P(InterruptedReadTest, IsReadAgain) {
  const test_support::ChildRun interrupted = RunInChild(true, EINTR);
  ASSERT_TRUE(interrupted.Returned()) << "the command did not return";
  EXPECT_EQ(interrupted.report, "");
  EXPECT_GE(interrupted.Count(Call::read), 2) << "the input was not read again";
}

INSTANTIATE_TEST_SUITE_P(Inputs, InterruptedReadTest, ::testing::ValuesIn(ReadFaults()), CaseName);

}  // namespace
}  // namespace vellix

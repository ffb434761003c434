// The fault tables of the tests: an operation run once to count its system
// calls by kind, then run again in a child process once for each of those
// calls and each fault, with that call failed with an error or the process
// ended there, and what it left compared whole afterwards. A test states
// only what is its own: the operation, the files it sets up, and what must
// hold after each row.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "tests/support/fault_calls.h"
#include "tests/support/file_bytes.h"

namespace vellix::test_support {

// What is done to a call of a row.
struct Fault {
  const char* name;
  FaultCalls::Action action;
  int error;
};

// A disk's errors for a call, and the process ended at it.
inline const std::vector<Fault>& FailedOrEnded() {
  static const std::vector<Fault> faults = {{"EIO", FaultCalls::Action::kFail, EIO},
                                            {"ENOSPC", FaultCalls::Action::kFail, ENOSPC},
                                            {"EDQUOT", FaultCalls::Action::kFail, EDQUOT},
                                            {"the process ended", FaultCalls::Action::kEnd, 0}};
  return faults;
}

// The process ended at the call, and nothing else.
inline const std::vector<Fault>& EndedOnly() {
  static const std::vector<Fault> faults = {{"the process ended", FaultCalls::Action::kEnd, 0}};
  return faults;
}

// The `nth` call of `kind` (1 for the first) with `fault` done to it.
struct FaultRow {
  Call kind = Call::kCount;
  int nth = 0;
  Fault fault = {"nothing", FaultCalls::Action::kNone, 0};

  bool Failed() const { return fault.action == FaultCalls::Action::kFail; }
  // "fsync #2, EIO": what a failed expectation names.
  std::string Name() const {
    return std::string(CallName(kind)) + " #" + std::to_string(nth) + ", " + fault.name;
  }
  void Arm(FaultCalls& calls) const { calls.At(kind, nth, fault.action, fault.error); }
};

// What the tests run with the calls taken over.
struct FaultOperation {
  // In the child, before the calls count: a load, the environment. "" or
  // why the operation cannot be run.
  std::function<std::string()> prepare;
  // The operation whose calls count; what it did, as text for the test.
  std::function<std::string()> run;
};

// The exit status of a child whose operation could not be prepared.
inline constexpr int kNotPrepared = 78;

// An operation's run in a child process.
struct ChildRun {
  // 0 when the operation returned, kEndedAtCall when the process was ended
  // at the call, -1 when it ended another way (a signal), or the status it
  // exited with of its own.
  int status = -1;
  // What the operation's run gave back.
  std::string report;
  // Its calls by kind, from the arming on.
  std::array<int, static_cast<std::size_t>(Call::kCount)> calls{};
  // The file the row's call was about, when the call was made.
  std::string about;
  // Whether, after the row's call, a save began a kept copy in the next
  // place (FaultCalls::CopyBegunAfter).
  bool copy_moved_on = false;

  bool Returned() const { return status == 0; }
  bool Ended() const { return status == kEndedAtCall; }
  int Count(Call kind) const { return calls[static_cast<std::size_t>(kind)]; }
};

namespace fault_table_detail {

inline bool Send(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

inline std::string Receive(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// What the child sends back: the counts, whether the copy moved on, the
// file of the row's call, each on a line, then the report to the end.
inline std::string Encode(const FaultCalls& calls, Call kind, int nth, const std::string& report) {
  std::string text;
  for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
    text += std::to_string(calls.Count(static_cast<Call>(k))) + " ";
  }
  text += calls.CopyBegunAfter(kind, nth) ? "\n1\n" : "\n0\n";
  int seen = 0;
  for (const LoggedCall& call : calls.log) {
    if (call.kind == kind && ++seen == nth) text += call.what;
  }
  return text + "\n" + report;
}

inline void Decode(const std::string& text, ChildRun& run) {
  std::istringstream in(text);
  for (int& count : run.calls) in >> count;
  int moved_on = 0;
  in >> moved_on;
  run.copy_moved_on = moved_on != 0;
  in.ignore(1);
  std::getline(in, run.about);
  run.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fault_table_detail

// Runs `operation` in a child process, its calls taken over by a FaultCalls
// that `arm` sets once it is prepared, and its standard error to nowhere.
// `kind` and `nth` name the call whose file and aftermath the run tells.
inline ChildRun RunInChild(const FaultOperation& operation,
                           const std::function<void(FaultCalls&)>& arm, Call kind = Call::kCount,
                           int nth = 0) {
  ChildRun run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe to the child";
    return run;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    (void)std::freopen("/dev/null", "w", stderr);
    FaultCalls calls;
    if (operation.prepare) {
      const std::string why = operation.prepare();
      if (!why.empty()) {
        fault_table_detail::Send(pipe_ends[1], why);
        ::_exit(kNotPrepared);
      }
    }
    arm(calls);
    const std::string report = operation.run();
    const bool sent = fault_table_detail::Send(
        pipe_ends[1], fault_table_detail::Encode(calls, kind, nth, report));
    ::_exit(sent ? 0 : kNotPrepared);
  }
  ::close(pipe_ends[1]);
  const std::string text = child < 0 ? std::string() : fault_table_detail::Receive(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  if (run.Returned()) fault_table_detail::Decode(text, run);
  if (run.status == kNotPrepared) ADD_FAILURE() << "the operation was not run: " << text;
  return run;
}

// The run with nothing failed: the calls a row can fault.
inline ChildRun RunInChild(const FaultOperation& operation) {
  return RunInChild(operation, [](FaultCalls& calls) { FaultRow().Arm(calls); });
}

inline ChildRun RunInChild(const FaultOperation& operation, const FaultRow& row) {
  return RunInChild(
      operation, [&row](FaultCalls& calls) { row.Arm(calls); }, row.kind, row.nth);
}

struct TableRun {
  // The calls faulted in turn, and the rows run (each call with each fault).
  int calls = 0;
  int rows = 0;
};

// Every row of the table: each call that `clean` made, in the order of the
// kinds, with each of `faults`. Before each row `place` sets the files up
// again; after it `check` is given the row and the child's run, which
// returned or was ended at the call (anything else fails the row). Stops at
// the first fatal failure.
inline TableRun RunEveryRow(const FaultOperation& operation, const ChildRun& clean,
                            const std::vector<Fault>& faults, const std::function<void()>& place,
                            const std::function<void(const FaultRow&, const ChildRun&)>& check) {
  TableRun table;
  for (int k = 0; k < static_cast<int>(Call::kCount); ++k) {
    const auto kind = static_cast<Call>(k);
    for (int nth = 1; nth <= clean.Count(kind); ++nth) {
      ++table.calls;
      for (const Fault& fault : faults) {
        const FaultRow row{kind, nth, fault};
        place();
        if (::testing::Test::HasFatalFailure()) return table;
        const ChildRun run = RunInChild(operation, row);
        ++table.rows;
        if (!run.Returned() && !run.Ended()) {
          ADD_FAILURE() << row.Name() << ": the child neither returned nor was ended at the call ("
                        << run.status << ")";
          return table;
        }
        check(row, run);
        if (::testing::Test::HasFatalFailure()) return table;
      }
    }
  }
  return table;
}

// The files in `folders` (those that exist) but those named in `kept`: what
// an operation left behind. Whole paths.
inline std::vector<std::string> FilesBut(const std::vector<std::filesystem::path>& folders,
                                         const std::vector<std::string>& kept) {
  std::vector<std::string> left;
  for (const std::filesystem::path& folder : folders) {
    if (!std::filesystem::exists(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (std::find(kept.begin(), kept.end(), name) == kept.end()) {
        left.push_back(entry.path().string());
      }
    }
  }
  return left;
}

// After a save ended at a call: `path` holds the old or the new bytes
// whole, or a kept copy found beside it holds the old ones.
inline ::testing::AssertionResult OldOrNewWholeOrKept(const std::string& path,
                                                      const std::string& old_bytes,
                                                      const std::string& new_bytes) {
  const std::string now = ReadAll(path);
  if (now == old_bytes || now == new_bytes) return ::testing::AssertionSuccess();
  const std::string copy = ::vellix::FindKeptCopy(path);
  if (copy.empty()) return ::testing::AssertionFailure() << "a mixture, and no copy to be found";
  if (ReadAll(copy) != old_bytes) {
    return ::testing::AssertionFailure() << "the copy found, " << copy << ", is not the old bytes";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vellix::test_support

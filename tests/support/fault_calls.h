// The table of system calls (files/system_calls.h) taken over by a test:
// every call is counted by its kind and logged with the file it is about,
// and the Nth call of a chosen kind fails with a chosen error, ends the
// process on the spot, or is slowed down.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "files/system_calls.h"

namespace vellix::test_support {

#define VELLIX_SYSTEM_CALLS(X)                                                                    \
  X(open)                                                                                         \
  X(make_unique)                                                                                  \
  X(close)                                                                                        \
  X(read)                                                                                         \
  X(write) X(pread) X(pwrite) X(lseek) X(ftruncate) X(reserve) X(fsync) X(fstat) X(stat) X(lstat) \
      X(readlink) X(access) X(fchmod) X(fchown) X(rename) X(rename_exclusive) X(link) X(unlink)   \
          X(mkdir) X(lock) X(list) X(flistxattr) X(fgetxattr) X(fsetxattr) X(fremovexattr)        \
              X(resolve) X(watch)

enum class Call {
#define VELLIX_CALL_KIND(name) name,
  VELLIX_SYSTEM_CALLS(VELLIX_CALL_KIND)
#undef VELLIX_CALL_KIND
      kCount
};

inline const char* CallName(Call kind) {
  static const char* const names[] = {
#define VELLIX_CALL_NAME(name) #name,
      VELLIX_SYSTEM_CALLS(VELLIX_CALL_NAME)
#undef VELLIX_CALL_NAME
  };
  return names[static_cast<int>(kind)];
}

// The exit code of a process ended at a call.
inline constexpr int kEndedAtCall = 77;

struct LoggedCall {
  Call kind;
  // The path named, or the path of the descriptor; "from to" for two paths.
  std::string what;
};

class FaultCalls {
 public:
  enum class Action { kNone, kFail, kEnd, kSlow, kRun };

  FaultCalls() {
    Self() = this;
    auto& table = system_calls::Calls();
#define VELLIX_WRAP(name)                                                      \
  table.name =                                                                 \
      &Wrapper<decltype(system_calls::Table::name)>::template Call<Call::name, \
                                                                   &system_calls::Table::name>;
    VELLIX_SYSTEM_CALLS(VELLIX_WRAP)
#undef VELLIX_WRAP
  }
  ~FaultCalls() {
    system_calls::Calls() = system_calls::Plain();
    Self() = nullptr;
  }
  FaultCalls(const FaultCalls&) = delete;
  FaultCalls& operator=(const FaultCalls&) = delete;

  // From now on: the `nth` call of `kind` (1 for the next) fails with
  // `error`, ends the process with kEndedAtCall, or, for kSlow, first waits
  // `slow_ms`. Counts and the log start again.
  // With `only`, only calls about that file count.
  void At(Call kind, int nth, Action action, int error = 0, int slow_ms = 0,
          std::string only = {}) {
    only_ = std::move(only);
    kind_ = kind;
    nth_ = nth;
    action_ = action;
    error_ = error;
    slow_ms_ = slow_ms;
    Reset();
  }
  // From now on: `run` is called right before the `nth` call of `kind`
  // reaches the system (another program's change at that moment, say).
  void RunAt(Call kind, int nth, std::function<void()> run, std::string only = {}) {
    At(kind, nth, Action::kRun, 0, 0, std::move(only));
    run_ = std::move(run);
  }
  void Reset() {
    log.clear();
    for (int& c : counts_) c = 0;
  }
  int Count(Call kind) const {
    return counts_[static_cast<int>(kind)];
  }
  // Whether, after the `nth` call of `kind`, a save began a kept copy of
  // its file (in the next place, after a failure in the one before).
  bool CopyBegunAfter(Call kind, int nth) const {
    int seen = 0;
    bool after = false;
    for (const LoggedCall& call : log) {
      if (after && call.kind == Call::make_unique &&
          call.what.find(".vellix-copying-") != std::string::npos) {
        return true;
      }
      if (call.kind == kind && ++seen == nth) after = true;
    }
    return false;
  }
  // Besides what At set (so after it): `run` is run right before the `nth`
  // call of `kind` (counted as At counts), which then goes on.
  void Before(Call kind, int nth, std::function<void()> run) {
    before_kind_ = kind;
    before_nth_ = nth;
    before_ = std::move(run);
  }

  std::vector<LoggedCall> log;

 private:
  static FaultCalls*& Self() {
    static FaultCalls* self = nullptr;
    return self;
  }

  static std::string PathOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = system_calls::Plain().readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  }

  template <typename T>
  static std::string Describe(T first) {
    if constexpr (std::is_same_v<T, int>) {
      return PathOf(first);
    } else if constexpr (std::is_convertible_v<T, const char*>) {
      return first;
    } else {
      return {};
    }
  }
  template <typename T, typename U, typename... Rest>
  static std::string Describe(T first, U second, Rest...) {
    std::string text = Describe(first);
    if constexpr (std::is_convertible_v<U, const char*> && std::is_convertible_v<T, const char*>) {
      text.append(" ").append(second);
    }
    return text;
  }

  // What the call does before it reaches the system: 0, or the error.
  int Enter(Call kind, std::string what) {
    const bool counted = only_.empty() || what == only_;
    const int count = counted ? ++counts_[static_cast<int>(kind)] : 0;
    log.push_back({kind, std::move(what)});
    if (counted && kind == before_kind_ && count == before_nth_ && before_) {
      // Once: what it does may make calls of its own.
      const std::function<void()> run = std::move(before_);
      before_ = nullptr;
      run();
    }
    if (!counted || kind != kind_ || count != nth_) return 0;
    switch (action_) {
      case Action::kFail:
        return error_;
      case Action::kEnd:
        ::_exit(kEndedAtCall);
      case Action::kSlow:
        std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms_));
        return 0;
      case Action::kRun:
        if (run_) run_();
        return 0;
      case Action::kNone:
        break;
    }
    return 0;
  }

  template <typename Pointer>
  struct Wrapper;
  template <typename R, typename... A>
  struct Wrapper<R (*)(A...)> {
    template <Call K, R (*system_calls::Table::*M)(A...)>
    static R Call(A... a) {
      FaultCalls* self = Self();
      if (self != nullptr) {
        const int error = self->Enter(K, Describe(a...));
        if (error != 0) {
          // The kernel frees a descriptor even when its close fails; one
          // left open would keep its locks and block the process's next.
          if constexpr (K == ::vellix::test_support::Call::close) (system_calls::Plain().*M)(a...);
          errno = error;
          return static_cast<R>(-1);
        }
      }
      return (system_calls::Plain().*M)(a...);
    }
  };

  int counts_[static_cast<int>(Call::kCount)] = {};
  Call kind_ = Call::kCount;
  int nth_ = 0;
  Action action_ = Action::kNone;
  int error_ = 0;
  int slow_ms_ = 0;
  std::string only_;
  Call before_kind_ = Call::kCount;
  int before_nth_ = 0;
  std::function<void()> before_;
  std::function<void()> run_;
};

}  // namespace vellix::test_support

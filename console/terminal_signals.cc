#include "console/terminal_signals.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "console/side_watch.h"
#include "console/terminal_device.h"

namespace vellix {
namespace {

volatile sig_atomic_t g_break_signal = 0;
volatile sig_atomic_t g_terminate_signal = 0;
volatile sig_atomic_t g_resize_signal = 0;
int g_wake_pipe[2] = {-1, -1};

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
struct sigaction g_previous_actions[std::size(kHandledSignals)];

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  switch (signal_number) {
    case SIGINT:
      g_break_signal = 1;
      break;
    case SIGWINCH:
      g_resize_signal = 1;
      break;
    default:
      g_terminate_signal = signal_number;
      break;
  }
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored = ::write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarting keeps every other system call of the program unaware of the
  // signals; the device's own waits see them through the wake pipe.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &action, &g_previous_actions[i]);
  }
}

void RestoreSignalHandlers() {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    sigaction(kHandledSignals[i], &g_previous_actions[i], nullptr);
  }
}

void DrainWakePipe() {
  char bytes[64];
  while (::read(g_wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

namespace terminal_signals {

void Install() {
  if (g_wake_pipe[0] < 0) {
    if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  g_break_signal = 0;
  g_terminate_signal = 0;
  g_resize_signal = 0;
  InstallSignalHandlers();
}

void Restore() {
  RestoreSignalHandlers();
}

}  // namespace terminal_signals

short TerminalDevice::WaitForEvent(int timeout_ms, bool watch_input) {
  // The program's own descriptor is watched only while keys are, so that a
  // pause stays a pause.
  const int side = watch_input ? SideWatchDescriptor() : -1;
  struct pollfd fds[3] = {
      {g_wake_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {side, POLLIN, 0}};
  const nfds_t count = watch_input ? (side >= 0 ? 3 : 2) : 1;
  if (poll(fds, count, timeout_ms) > 0 && (fds[0].revents & POLLIN) != 0) DrainWakePipe();
  if (count == 3 && (fds[2].revents & POLLIN) != 0) SideWatchReady();
  return watch_input ? fds[1].revents : 0;
}

void TerminalDevice::CheckSignals() {
  if (terminating_) return;
  if (g_terminate_signal != 0) {
    const int signal_number = g_terminate_signal;
    g_terminate_signal = 0;
    EndBySignal(signal_number);
  }
  if (g_break_signal != 0) {
    g_break_signal = 0;
    if (holding_) {
      EndBySignal(SIGINT);
    } else {
      break_pending_ = true;
    }
  }
  if (g_resize_signal != 0) {
    g_resize_signal = 0;
    if (taken_) Resize(false);
  }
}

void TerminalDevice::EndBySignal(int signal_number) {
  if (!holding_) Terminate(signal_number);
  if (held_signal_ == 0) held_signal_ = signal_number;
}

void TerminalDevice::EndHeldTermination() {
  // A signal that came while no wait or output looked (the save) is taken
  // in now.
  CheckSignals();
  if (held_signal_ == 0) return;
  // The user's save is done; nothing is left to keep.
  hang_up_action_ = nullptr;
  Terminate(held_signal_);
}

void TerminalDevice::Terminate(int signal_number) {
  terminating_ = true;
  ReleaseScreen();
  if (hang_up_action_ != nullptr && signal_number != SIGINT) {
    const HangUpAction action = hang_up_action_;
    hang_up_action_ = nullptr;
    action(hang_up_context_);
  }
  RestoreSignalHandlers();
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

void TerminalDevice::Suspend() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGTSTP, &default_action, &previous);
  if (previous.sa_handler == SIG_IGN) {
    // Started without job control: there is nobody to suspend to.
    sigaction(SIGTSTP, &previous, nullptr);
    return;
  }
  LeaveScreen();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(0, SIGTSTP);
  // Here again after the shell's fg.
  sigaction(SIGTSTP, &previous, nullptr);
  reset_prog_mode();
  SetPasteMode(true);
  Resize(true);
}

}  // namespace vellix

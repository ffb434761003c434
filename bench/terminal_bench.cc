// Figures of the terminal device, measured on the console demo in a
// pseudo-terminal of 80x25: the bytes sent to the terminal for the first
// full screen and for a change of a few cells, and the CPU time of a
// program that waits five seconds for a key (by a key read, and by polling
// whether a key waits).
//
//   terminal_bench [DEMO]
//
// Without a pseudo-terminal, or when the demo draws nothing in it, it says
// that it needs a terminal and exits with 1.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Child {
  pid_t pid = -1;
  int fd = -1;
};

// Figures of 0 bytes would say nothing: without a terminal to measure in,
// the benchmark says so and fails.
[[noreturn]] void NeedATerminal(const char* why) {
  std::fprintf(stderr, "terminal_bench needs a terminal: %s\n", why);
  std::exit(1);
}

Child Start(const char* demo, const char* mode, const char* term) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  Child child;
  child.pid = forkpty(&child.fd, nullptr, nullptr, &size);
  if (child.pid < 0) {
    const std::string why =
        std::string("no pseudo-terminal to run in (") + std::strerror(errno) + ")";
    NeedATerminal(why.c_str());
  }
  if (child.pid == 0) {
    const std::string term_setting = std::string("TERM=") + term;
    char* const argv[] = {const_cast<char*>(demo), const_cast<char*>(mode), nullptr};
    char* const envp[] = {const_cast<char*>(term_setting.c_str()),
                          const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
    execve(demo, argv, envp);
    _exit(127);
  }
  return child;
}

// Reads what the program writes until it has been quiet for quiet_ms.
std::size_t ReadUntilQuiet(int fd, int quiet_ms) {
  std::size_t total = 0;
  char buffer[65536];
  for (;;) {
    struct pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, quiet_ms) <= 0) return total;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

// User and system CPU time of a process so far, in milliseconds.
double CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  const double ticks = std::stod(values.at(11)) + std::stod(values.at(12));
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void Stop(Child& child) {
  const char quit = 'q';
  [[maybe_unused]] const ssize_t written = write(child.fd, &quit, 1);
  ReadUntilQuiet(child.fd, 200);
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.fd);
}

void MeasureBytes(const char* demo, const char* term) {
  Child child = Start(demo, "bench", term);
  const std::size_t first = ReadUntilQuiet(child.fd, 300);
  if (first == 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    NeedATerminal("the console demo drew nothing in its pseudo-terminal");
  }
  constexpr int kChanges = 20;
  std::size_t changes = 0;
  for (int i = 0; i < kChanges; ++i) {
    const char key = 'x';
    [[maybe_unused]] const ssize_t written = write(child.fd, &key, 1);
    changes += ReadUntilQuiet(child.fd, 100);
  }
  std::printf("TERM=%-15s first full screen: %6zu bytes; change of 3 cells: %5.1f bytes\n", term,
              first, static_cast<double>(changes) / kChanges);
  Stop(child);
}

void MeasureIdleCpu(const char* demo, const char* mode) {
  Child child = Start(demo, mode, "xterm-256color");
  ReadUntilQuiet(child.fd, 300);
  const double before = CpuMs(child.pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double after = CpuMs(child.pid);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("waiting %.1f s for a key (%s): %.0f ms of CPU time\n", seconds, mode,
              after - before);
  Stop(child);
}

}  // namespace

int main(int argc, char** argv) {
  const char* demo = argc > 1 ? argv[1] : VELLIX_CONSOLE_DEMO;
  MeasureBytes(demo, "xterm-256color");
  MeasureBytes(demo, "screen");
  MeasureBytes(demo, "vt100");
  MeasureIdleCpu(demo, "bench");  // blocked in a key read
  MeasureIdleCpu(demo, "poll");   // polling whether a key waits
  return 0;
}

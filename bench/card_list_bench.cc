// Figures of the browser's card list, measured on the real browser in a
// pseudo-terminal of 80x25 over a file of 32767 cards: the bytes sent to the
// terminal per move of the mark within a page and per page, beside the card
// view's bytes per move, and the time from L to the last byte of the list's
// first screen, beside the time from Enter (back on the same card) to the
// last byte of the card view drawn again.
//
//   card_list_bench [VELLIX]
//
// Without a pseudo-terminal, or when the browser draws nothing in it, it
// says that it needs a terminal and exits with 1.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_file.h"
#include "forms/numeric_fields.h"
#include "forms/string_field.h"
#include "streams/byte_coding.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 32767;

[[noreturn]] void NeedATerminal(const char* why) {
  std::fprintf(stderr, "card_list_bench needs a terminal: %s\n", why);
  std::exit(1);
}

// Cards "Person 00001" to "Person 32767", each with a number.
void WriteSample(const std::string& path) {
  using namespace vellix;
  Form form(3, 4, 60, 10);
  form.Add(new StringField(3, 2, "Name:     ", 20));
  form.Add(new IntegerField(3, 4, "Number:   ", 6, 0, 99999));
  CardList cards(static_cast<uint16_t>(form.Size));
  for (int n = 1; n <= kCards; ++n) {
    cards.Insert();
    uint8_t* record = cards.CurrentRecord();
    char name[16];
    const int length = std::snprintf(name, sizeof name, "Person %05d", n);
    record[0] = static_cast<uint8_t>(length);
    std::memcpy(record + 1, name, static_cast<std::size_t>(length));
    PutInt32(record + 21, n * 3);
  }
  cards.Next();
  const SaveOutcome saved = WriteCardFile(path, form, cards);
  if (!saved.message.empty()) {
    std::fprintf(stderr, "card_list_bench: %.*s: %s\n", static_cast<int>(saved.message.size()),
                 saved.message.data(), path.c_str());
    std::exit(1);
  }
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
};

Child Start(const char* vellix, const std::string& file) {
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
    char* const argv[] = {const_cast<char*>(vellix), const_cast<char*>(file.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("TERM=xterm-256color"),
                          const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
    execve(vellix, argv, envp);
    _exit(127);
  }
  return child;
}

struct Burst {
  std::size_t bytes = 0;
  double last_byte_ms = 0;  // after the key was sent
};

// Sends the bytes of one key and reads what the program writes until it has
// been quiet for quiet_ms.
Burst Press(const Child& child, std::string_view key, int quiet_ms = 100) {
  const Clock::time_point sent = Clock::now();
  if (!key.empty() && write(child.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
    NeedATerminal("the browser's terminal took no key");
  Burst burst;
  char buffer[65536];
  for (;;) {
    struct pollfd ready = {child.fd, POLLIN, 0};
    if (poll(&ready, 1, quiet_ms) <= 0) return burst;
    const ssize_t n = read(child.fd, buffer, sizeof buffer);
    if (n <= 0) return burst;
    burst.bytes += static_cast<std::size_t>(n);
    burst.last_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }
}

double BytesPerPress(const Child& child, std::string_view key, int presses) {
  std::size_t bytes = 0;
  for (int i = 0; i < presses; ++i) bytes += Press(child, key).bytes;
  return static_cast<double>(bytes) / presses;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* vellix = argc > 1 ? argv[1] : VELLIX_BROWSER;
  char dir[] = "/tmp/card-list-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("card_list_bench: a folder for the sample");
    return 1;
  }
  const std::string file = std::string(dir) + "/people.crd";
  WriteSample(file);

  Child child = Start(vellix, file);
  const Burst first = Press(child, "", 500);
  if (first.bytes == 0) {
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    NeedATerminal("the browser drew nothing in its pseudo-terminal");
  }
  constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kPageDown = "\x1b[6~",
                             kHome = "\x1b[H";
  constexpr int kMoves = 20;
  // Up from the first card goes round to the last ones, so that the list
  // opens as far from its first card as it can.
  const double card_view = BytesPerPress(child, kUp, kMoves);

  // The first opening replaces the patterned background; the others the
  // plain one that the list leaves behind.
  const Burst first_open = Press(child, "l");
  Press(child, "\r");
  std::vector<double> open_ms, back_ms;
  std::size_t open_bytes = 0;
  constexpr int kOpenings = 10;
  for (int i = 0; i < kOpenings; ++i) {
    const Burst opened = Press(child, "l");
    open_ms.push_back(opened.last_byte_ms);
    open_bytes += opened.bytes;
    back_ms.push_back(Press(child, "\r").last_byte_ms);
  }
  Press(child, "l");
  Press(child, kHome);
  const double within_page = BytesPerPress(child, kDown, 21);
  const double page = BytesPerPress(child, kPageDown, kMoves);

  std::printf("over %d cards, TERM=xterm-256color, the list opened on card %d\n", kCards,
              kCards - kMoves + 1);
  std::printf("card view, one card on:     %7.1f bytes per move\n", card_view);
  std::printf("card list, one row on:      %7.1f bytes per move (%.2f of the card view's)\n",
              within_page, within_page / card_view);
  std::printf("card list, one page on:     %7.1f bytes per move (%.2f of the card view's)\n", page,
              page / card_view);
  std::printf("opening the list (L), first: %6.1f ms to the last byte, %zu bytes\n",
              first_open.last_byte_ms, first_open.bytes);
  std::printf(
      "opening the list (L), again: %6.1f ms to the last byte, median of %d (max %.1f), "
      "%zu bytes\n",
      Median(open_ms), kOpenings, *std::max_element(open_ms.begin(), open_ms.end()),
      open_bytes / kOpenings);
  std::printf("back to the card view (Enter): %4.1f ms to the last byte, median (list/back %.2f)\n",
              Median(back_ms), Median(open_ms) / Median(back_ms));

  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  close(child.fd);
  std::remove(file.c_str());
  rmdir(dir);
  return 0;
}

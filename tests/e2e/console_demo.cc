// A small program over the console on the terminal device, for the
// end-to-end tests and the benchmark: what it draws and echoes is what they
// check in a real terminal.
//
//   console_demo screen [LOG]  colours, every CP437 code, keys echoed ('q'
//                              ends, 't' a tone, 'd' a delay); each key is
//                              also appended to LOG with the time it came
//   console_demo lines         line mode: reads lines until the end of input
//   console_demo poll          waits for a key by polling KeyAvailable
//   console_demo bench         a full screen; each key changes a few cells
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal_device.h"

namespace vellix {
namespace {

constexpr int kKeyRow = 22;
constexpr int kHistoryRow = 23;

void Text(Console& console, int x, int y, uint8_t attribute, std::string_view text) {
  console.MoveCursor(x, y);
  console.SetTextAttribute(attribute);
  console.WriteText(text);
}

// The colour scheme's four entries as SetColour chooses them.
uint8_t SchemeEntry(const Console& console, int entry) {
  static constexpr uint8_t kColour[] = {0x17, 0x70, 0x30, 0x5E};
  static constexpr uint8_t kMono[] = {0x07, 0x70, 0x70, 0x07};
  return console.IsColourMode() ? kColour[entry] : kMono[entry];
}

void DrawDemoScreen(Console& console) {
  console.SetTextAttribute(0x07);
  console.ClearWindow();
  Text(console, 1, 1, 0x1F, "Vellix console demo");
  Text(console, 22, 1, 0x07, console.IsColourMode() ? "colour" : "mono");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int background = 0; background < 8; ++background) {
    Text(console, 1, 3 + background, 0x07, "bg ");
    console.WriteChar(static_cast<uint8_t>('0' + background));
    console.WriteChar(' ');
    for (int foreground = 0; foreground < 16; ++foreground) {
      console.SetTextAttribute(static_cast<uint8_t>(background << 4 | foreground));
      console.WriteChar(static_cast<uint8_t>(kHex[foreground]));
    }
  }
  // Every code, straight into video memory: the console's output would act
  // on 7, 8, 10 and 13.
  for (int high = 0; high < 16; ++high) {
    Text(console, 30, 3 + high, 0x07, std::string_view(&kHex[high], 1));
    for (int low = 0; low < 16; ++low) {
      console.Adapter().PutCell(31 + low, 2 + high, static_cast<uint8_t>(high * 16 + low), 0x07);
    }
  }
  Text(console, 1, 20, 0x07, "normal");
  Text(console, 8, 20, 0x0F, "bright");
  Text(console, 15, 20, 0x70, "reverse");
  Text(console, 23, 20, 0x01, "underline");
  Text(console, 33, 20, 0x00, "hidden");
  for (int entry = 0; entry < 4; ++entry) {
    char label[4] = {'e', static_cast<char>('0' + entry), 0, 0};
    Text(console, 41 + entry * 3, 20, SchemeEntry(console, entry), label);
  }
  Text(console, 1, 25, 0x70, " q quit  t tone  d delay ");
}

double NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string Number(int value, int width) {
  std::string text = std::to_string(value);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
  return text;
}

int RunScreen(Console& console, const char* log_path) {
  console.WriteText("before screen");
  console.WriteLine();
  DrawDemoScreen(console);
  std::FILE* log = log_path != nullptr ? std::fopen(log_path, "a") : nullptr;
  int count = 0;
  std::string history;
  for (;;) {
    console.MoveCursor(7, 24);
    const uint8_t ch = console.ReadRawKey();
    const double arrived = NowMs();
    const uint8_t scan = ch == 0 ? console.ReadRawKey() : 0;
    ++count;
    if (log != nullptr) {
      std::fprintf(log, "%.3f %d %d\n", arrived, ch, scan);
      std::fflush(log);
    }
    const std::string entry = Number(ch, 3) + "/" + Number(scan, 3) + " ";
    if (history.size() + entry.size() > 80) history.clear();
    history += entry;
    console.MoveCursor(1, kKeyRow);
    console.SetTextAttribute(0x07);
    console.ClearToEndOfLine();
    console.WriteText("key ch " + Number(ch, 3) + " scan " + Number(scan, 3) + " count " +
                      std::to_string(count));
    console.MoveCursor(1, kHistoryRow);
    console.ClearToEndOfLine();
    console.WriteText(history);
    if (ch == 'q') break;
    if (ch == 't') {
      console.StartTone(440);
      console.Delay(100);
      console.StopTone();
      Text(console, 40, kKeyRow, 0x07, "tone done");
    }
    if (ch == 'd') {
      const double start = NowMs();
      console.Delay(300);
      Text(console, 40, kKeyRow, 0x07,
           "delay " + std::to_string(static_cast<int>(NowMs() - start)) + " ms");
    }
  }
  if (log != nullptr) std::fclose(log);
  console.ReleaseScreen();
  console.WriteText("after screen");
  console.WriteLine();
  return 0;
}

int RunLines(Console& console) {
  console.WriteText("caf\x82 \xC9\xCD\xBB \xB0\xB1\xB2\xDB");
  console.WriteLine();
  std::string line;
  for (;;) {
    console.WriteText("line? ");
    if (!console.ReadLine(line)) break;
    console.WriteText("got [" + line + "] " + std::to_string(line.size()));
    console.WriteLine();
  }
  console.WriteText("end of input");
  console.WriteLine();
  return 0;
}

int RunPoll(Console& console) {
  DrawDemoScreen(console);
  while (!console.KeyAvailable()) {
  }
  console.ReadRawKey();
  console.ReleaseScreen();
  return 0;
}

int RunBench(Console& console) {
  DrawDemoScreen(console);
  for (int count = 1;; ++count) {
    const uint8_t ch = console.ReadRawKey();
    if (ch == 'q') break;
    Text(console, 1, kKeyRow, 0x1E, Number(count % 1000, 3));
  }
  console.ReleaseScreen();
  return 0;
}

}  // namespace
}  // namespace vellix

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "screen";
  vellix::TerminalDevice device;
  vellix::Console console(device);
  vellix::ConsoleInstallation installation(console);
  if (mode == "lines") return vellix::RunLines(console);
  if (mode == "poll") return vellix::RunPoll(console);
  if (mode == "bench") return vellix::RunBench(console);
  return vellix::RunScreen(console, argc > 2 ? argv[2] : nullptr);
}

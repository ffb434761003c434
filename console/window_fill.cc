#include "console/window_fill.h"

#include "console/console.h"

namespace vellix {
namespace {

constexpr uint8_t kRetrace = 0x01;

// Interrupts cannot be masked here; the brackets stay as markers of the
// interval in which the store must fall.
void DisableInterrupts() {}
void EnableInterrupts() {}

}  // namespace

void FillWindow(uint8_t ch, uint8_t attribute) {
  Console& console = TheConsole();
  console.EnsureScreen();
  VideoAdapter& adapter = console.Adapter();
  const Window& window = console.CurrentWindow();
  const int left = window.x1 - 1;
  const int width = window.x2 - window.x1 + 1;
  const uint16_t cell = static_cast<uint16_t>(attribute << 8 | ch);
  for (int row = window.y1 - 1; row <= window.y2 - 1; ++row) {
    // Mode and column count are read anew for every row, as the BIOS data
    // may change under the painter.
    uint8_t* memory = adapter.Segment(adapter.ActiveSegment());
    const std::size_t offset = static_cast<std::size_t>(row * adapter.Columns() + left) * 2;
    uint8_t* to = memory + offset;
    if (!console.SnowCheck()) {
      for (int k = 0; k < width; ++k) {
        to[2 * k] = static_cast<uint8_t>(cell & 0xFF);
        to[2 * k + 1] = static_cast<uint8_t>(cell >> 8);
      }
      continue;
    }
    for (int k = 0; k < width; ++k) {
      while ((adapter.ReadStatusPort() & kRetrace) != 0) {
      }
      DisableInterrupts();
      while ((adapter.ReadStatusPort() & kRetrace) == 0) {
      }
      to[2 * k] = static_cast<uint8_t>(cell & 0xFF);
      to[2 * k + 1] = static_cast<uint8_t>(cell >> 8);
      EnableInterrupts();
    }
  }
}

}  // namespace vellix

// The start of every test that runs code on the console: the headless
// device in a video mode (3: colour, 7: monochrome), a console over it, and
// that console installed as the one the console operations act on, for the
// fixture's lifetime. Use it as a member, a base of a test fixture or a local.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/headless_device.h"

namespace vellix::test_support {

struct HeadlessScreen {
  explicit HeadlessScreen(uint8_t mode = 3) : device(mode) {}
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;

  HeadlessDevice device;
  Console console{device};
  ConsoleInstallation install{console};
};

}  // namespace vellix::test_support

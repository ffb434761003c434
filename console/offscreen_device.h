// The device of a screen that nobody sees: the console draws in its video
// memory as on any screen, and whoever made the device reads the cells back
// (a card drawn into a file). There is no terminal, keyboard, speaker or
// clock behind it: no key ever waits, a key read anyway is Esc, so that
// nothing drawn here is ever answered yes; a line read is the end of input;
// line output, tones and bells go nowhere; a delay ends at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/device.h"

namespace vellix {

class OffscreenDevice final : public Device {
 public:
  explicit OffscreenDevice(uint8_t start_attribute = 0x07) : start_attribute_(start_attribute) {}

  void Attach(const ScreenState&) override {}
  uint8_t InitialVideoMode() override { return kColourTextMode; }
  uint8_t StartAttribute() override { return start_attribute_; }
  void TakeScreen() override {}
  void ReleaseScreen() override {}
  void Show() override {}
  bool KeyWaiting() override { return false; }
  RawKey ReadKey() override { return RawKey{27, 0, false, false}; }
  void StopReadingKeys() override {}
  void DiscardKeys() override {}
  LineStatus ReadLine(std::string&, std::size_t) override { return LineStatus::kEndOfInput; }
  bool LinesAreTyped() override { return false; }
  LineStatus ReadTypedLine(std::string&, std::string&) override { return LineStatus::kEndOfInput; }
  void WriteOutput(std::string_view) override {}
  void HoldTermination() override {}
  void EndHeldTermination() override {}
  void SetHangUpAction(HangUpAction, void*) override {}
  void StartTone(unsigned) override {}
  void StopTone() override {}
  void Bell() override {}
  void Delay(unsigned) override {}

 private:
  uint8_t start_attribute_;
};

}  // namespace vellix

// The device of the tests: scripted keys and lines, a virtual clock that
// Delay advances without sleeping, a log of tones, a transcript of line
// output, and inspection of the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace vellix {

class HeadlessDevice : public Device {
 public:
  // Thrown when the code under test waits for a key or line that the test
  // did not script: a test that forgot a key fails instead of hanging.
  struct ScriptExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  struct Tone {
    unsigned hertz;
    uint64_t start_ms;
    uint64_t stop_ms;  // equals start_ms while the tone still sounds
  };

  explicit HeadlessDevice(uint8_t video_mode = 3, uint8_t start_attribute = 0x07);

  // Scripting.
  void PushKey(uint8_t ch);
  void PushExtended(uint8_t scan);
  void PushKeys(std::string_view cp437);  // one key per character
  void PushBreak();
  // A paste of CP437 text, as the terminal device delivers one: pasted keys.
  void PushPaste(std::string_view cp437);
  void PushLine(std::string_view cp437);
  void PushLineBreak();  // Ctrl-Break while a line is read
  // A pause in the typing: the keys pushed before it were typed ahead, those
  // after it are pressed once the program waits. DiscardKeys throws away
  // the keys before the first pause, and the pause; reads pass over it.
  void PushPause() { pause_pending_ = true; }
  // Whether the lines count as typed at a terminal (they do unless told).
  void SetLinesTyped(bool typed) { lines_typed_ = typed; }
  std::size_t PendingKeys() const { return keys_.size(); }
  // Whether the program has stopped reading keys (and not asked again since).
  bool KeysStopped() const { return keys_stopped_; }

  // The virtual clock and the sounds.
  uint64_t NowMs() const { return now_ms_; }
  const std::vector<Tone>& Tones() const { return tones_; }
  unsigned Bells() const { return bells_; }
  void ClearTones() { tones_.clear(); }
  // Called after every Delay, the clock already advanced: a test looks at
  // the screen part way through something that takes time.
  void OnDelay(std::function<void()> hook) { on_delay_ = std::move(hook); }

  // Line output so far, CP437 as written ("\r\n" between lines).
  const std::string& Output() const { return output_; }
  // The same with every line read put in where it was read, followed by
  // "\r\n", as a terminal echoes a typed line: the dialogue as a person sees it.
  const std::string& Transcript() const { return transcript_; }
  bool ScreenTaken() const { return screen_taken_; }
  // Whether the program has asked to finish before a signal may end it.
  bool TerminationHeld() const { return termination_held_; }
  // Runs the hang-up action as a hang-up would; false when none is set.
  bool HangUp() const {
    if (hang_up_action_ == nullptr) return false;
    hang_up_action_(hang_up_context_);
    return true;
  }
  unsigned ShowCount() const { return shows_; }

  // The screen, 1-based like the console, whole rows of 80 cells.
  std::string RowText(int row) const;  // CP437
  std::string RowUtf8(int row) const;
  uint8_t CharAt(int column, int row) const;
  uint8_t AttributeAt(int column, int row) const;
  int CursorColumn() const;  // 1-based, absolute
  int CursorRow() const;

  // Device.
  void Attach(const ScreenState& screen) override { screen_ = &screen; }
  uint8_t InitialVideoMode() override { return video_mode_; }
  uint8_t StartAttribute() override { return start_attribute_; }
  void TakeScreen() override { screen_taken_ = true; }
  void ReleaseScreen() override { screen_taken_ = false; }
  void Show() override { ++shows_; }
  bool KeyWaiting() override;
  RawKey ReadKey() override;
  void StopReadingKeys() override { keys_stopped_ = true; }
  void DiscardKeys() override;
  LineStatus ReadLine(std::string& line, std::size_t max_length) override;
  bool LinesAreTyped() override { return lines_typed_; }
  // The scripted line whole, as both the typed bytes and the CP437 text.
  LineStatus ReadTypedLine(std::string& typed, std::string& cp437) override;
  void WriteOutput(std::string_view cp437) override;
  void HoldTermination() override { termination_held_ = true; }
  void EndHeldTermination() override {}
  void SetHangUpAction(HangUpAction action, void* context) override {
    hang_up_action_ = action;
    hang_up_context_ = context;
  }
  void StartTone(unsigned hertz) override;
  void StopTone() override;
  void Bell() override { ++bells_; }
  void Delay(unsigned milliseconds) override;

 private:
  void Push(const RawKey& key);

  struct ScriptedKey {
    RawKey key;
    bool after_pause;  // the first key pressed after a pause
  };
  struct ScriptedLine {
    std::string text;
    bool ctrl_break;
  };

  const ScreenState* screen_ = nullptr;
  uint8_t video_mode_;
  uint8_t start_attribute_;
  std::deque<ScriptedKey> keys_;
  bool pause_pending_ = false;
  std::deque<ScriptedLine> lines_;
  bool lines_typed_ = true;
  uint64_t now_ms_ = 0;
  std::vector<Tone> tones_;
  bool tone_on_ = false;
  unsigned bells_ = 0;
  std::string output_;
  std::string transcript_;
  std::function<void()> on_delay_;
  bool screen_taken_ = false;
  bool keys_stopped_ = false;
  bool termination_held_ = false;
  HangUpAction hang_up_action_ = nullptr;
  void* hang_up_context_ = nullptr;
  unsigned shows_ = 0;
};

}  // namespace vellix

/*
 * Plays keyboard, speaker and clock from queues and counters in memory, so a run depends on what
 * was pushed beforehand and not on real time. Key pushes meet in one queue, which the read and
 * discard calls empty from the front; scripted lines have a queue of their own. Tones are stamped
 * with the virtual clock that delays move on. Screen inspection reads the console's own state
 * through the pointer kept by Attach, so it needs a console attached and still alive.
 */
#include "console/headless_device.h"

#include "console/cp437.h"

namespace vellix {

HeadlessDevice::HeadlessDevice(uint8_t video_mode, uint8_t start_attribute)
    : video_mode_(video_mode), start_attribute_(start_attribute) {}

void HeadlessDevice::Push(const RawKey& key) {
  // The pause mark goes on the next key pushed, whatever its kind, and on that one alone.
  keys_.push_back(ScriptedKey{key, pause_pending_});
  pause_pending_ = false;
}

void HeadlessDevice::PushKey(uint8_t ch) {
  Push(RawKey{ch, 0, false, false});
}

void HeadlessDevice::PushExtended(uint8_t scan) {
  Push(RawKey{0, scan, false, false});
}

void HeadlessDevice::PushKeys(std::string_view cp437) {
  for (char c : cp437) PushKey(static_cast<uint8_t>(c));
}

void HeadlessDevice::PushBreak() {
  Push(RawKey{0, 0, true, false});
}

void HeadlessDevice::PushPaste(std::string_view cp437) {
  for (char c : cp437) Push(RawKey{static_cast<uint8_t>(c), 0, false, true});
}

void HeadlessDevice::PushLine(std::string_view cp437) {
  lines_.push_back(ScriptedLine{std::string(cp437), false});
}

void HeadlessDevice::PushLineBreak() {
  lines_.push_back(ScriptedLine{std::string(), true});
}

bool HeadlessDevice::KeyWaiting() {
  keys_stopped_ = false;
  // A poll takes a moment of the virtual clock, as it does in the kernel.
  if (keys_.empty()) {
    ++now_ms_;
    throw ScriptExhausted("the program polls for a key that the test did not script");
  }
  return true;
}

RawKey HeadlessDevice::ReadKey() {
  keys_stopped_ = false;
  if (keys_.empty())
    throw ScriptExhausted("the program waits for a key that the test did not script");
  const RawKey key = keys_.front().key;
  keys_.pop_front();
  return key;
}

// With a, b, pause, c queued, the first call drops a and b and keeps c; a second call drops c too.
void HeadlessDevice::DiscardKeys() {
  while (!keys_.empty() && !keys_.front().after_pause) keys_.pop_front();
  if (keys_.empty()) {
    // The pause had no key after it yet, so it is used up here and the next key pushed counts as
    // typed ahead.
    pause_pending_ = false;
  } else {
    keys_.front().after_pause = false;
  }
}

LineStatus HeadlessDevice::ReadLine(std::string& line, std::size_t max_length) {
  if (lines_.empty()) return LineStatus::kEndOfInput;
  ScriptedLine next = std::move(lines_.front());
  lines_.pop_front();
  // A break leaves both `line` and the transcript as they were.
  if (next.ctrl_break) return LineStatus::kBreak;
  line = std::move(next.text);
  if (line.size() > max_length) line.resize(max_length);
  // Echoes the line as cut to max_length, into the transcript but not into the plain output.
  transcript_.append(line);
  transcript_.append("\r\n");
  return LineStatus::kLine;
}

LineStatus HeadlessDevice::ReadTypedLine(std::string& typed, std::string& cp437) {
  // npos switches the length cut off.
  const LineStatus status = ReadLine(typed, std::string::npos);
  if (status == LineStatus::kLine) cp437 = typed;
  return status;
}

void HeadlessDevice::WriteOutput(std::string_view cp437) {
  output_.append(cp437);
  transcript_.append(cp437);
}

void HeadlessDevice::Delay(unsigned milliseconds) {
  now_ms_ += milliseconds;
  if (on_delay_) on_delay_();
}

void HeadlessDevice::StartTone(unsigned hertz) {
  // A new tone ends the one sounding: 440 Hz at 0 ms, then 880 Hz at 100 ms, logs the first as 0
  // to 100.
  if (tone_on_) tones_.back().stop_ms = now_ms_;
  tones_.push_back(Tone{hertz, now_ms_, now_ms_});
  tone_on_ = true;
}

void HeadlessDevice::StopTone() {
  if (!tone_on_) return;
  tones_.back().stop_ms = now_ms_;
  tone_on_ = false;
}

std::string HeadlessDevice::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(CharAt(column, row)));
  }
  return text;
}

std::string HeadlessDevice::RowUtf8(int row) const {
  return cp437::ToUtf8(RowText(row));
}

uint8_t HeadlessDevice::CharAt(int column, int row) const {
  // The adapter counts from 0, so (1, 1) here is its cell (0, 0).
  return screen_->adapter.CharAt(column - 1, row - 1);
}

uint8_t HeadlessDevice::AttributeAt(int column, int row) const {
  return screen_->adapter.AttributeAt(column - 1, row - 1);
}

int HeadlessDevice::CursorColumn() const {
  return screen_->cursor_column + 1;
}

int HeadlessDevice::CursorRow() const {
  return screen_->cursor_row + 1;
}

}  // namespace vellix

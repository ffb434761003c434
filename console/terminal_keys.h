// Where a terminal's keystroke becomes the PC's keystroke. The terminal
// device reads the library's decoded keys (characters and function-key
// codes); this turns them into RawKeys: the PC's extended keys with their
// scan codes, CP437 characters, and the few keys the device acts on itself.
//
// The library decodes only the sequences that the terminal description
// lists. Terminals send many more (the description of the terminal in use
// is often not the one named by TERM), so the sequences that terminals
// commonly send for the PC's keys are decoded here as well: cursor keys,
// Home and End in their CSI and SS3 forms, the VT220 editing keys, F1 to F12
// in their xterm, VT220, rxvt and Linux-console forms, Shift+Tab, each also
// with a modifier (Shift, Alt, Ctrl), which gives the plain key. Where the
// description binds a sequence to a key, its key counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace vellix {

// One unit of input as the library delivers it.
struct TerminalInput {
  enum class Kind { kNone, kCharacter, kFunctionKey };
  Kind kind = Kind::kNone;
  uint32_t value = 0;  // a code point, or the library's function-key code
};

// The source of input that the decoder reads, and what it knows of the
// terminal description.
class TerminalInputSource {
 public:
  virtual ~TerminalInputSource() = default;
  // The next input, waiting at most wait_ms; kNone when none came.
  virtual TerminalInput Next(int wait_ms) = 0;
  // A monotonic clock in milliseconds.
  virtual uint64_t NowMs() = 0;
  // The library's key code bound to the whole escape sequence; -1 when the
  // sequence begins a longer bound one, 0 when it is bound to nothing.
  virtual int BoundKey(std::string_view sequence) = 0;
  // The description's name of a key code the library made up for a key
  // outside its fixed set (such as "kUP5"); nullptr when it has none.
  virtual const char* KeyName(uint32_t key) = 0;
};

// What one keystroke asks of the device.
struct DecodedKey {
  enum class Action {
    kKey,      // deliver `key`
    kSuspend,  // Ctrl-Z: suspend the program as a terminal program does
    kResize,   // the terminal changed its size; no key
    kIgnore,   // nothing to deliver
  };
  Action action = Action::kIgnore;
  RawKey key;
};

// How long the decoder waits at least for the rest of an escape sequence
// once it has seen its introducer; the bytes of one sequence arrive together.
inline constexpr int kSequenceWaitMs = 25;
// How long after a lone Esc (or a sequence cut short), and then after each
// piece of its rest, the rest of a sequence is still taken for that rest
// and dropped: a slow link may split a keystroke's sequence into several
// pieces, and its bytes must never arrive as typed keys.
inline constexpr int kLateTailMs = 300;
// A paste whose end marker never comes (a terminal that lost it) ends when
// no byte has come for this long, so that keys are keys again.
inline constexpr int kPasteIdleMs = 1000;

// The PC scan code of a library function-key code; 0 for a key that the PC
// has no extended key for (F11, mouse...). A key with Shift gives the plain
// key's code; Find and Select, which VT220 keyboards have where the PC has
// Home and End, give Home and End.
uint8_t ScanCodeOfFunctionKey(uint32_t key);

// The PC scan code of a key the description names outside the library's
// fixed set: the cursor and editing keys with modifiers ("kUP5", "kDC3"),
// and Shift+Tab by another name ("kcbt2"), give the plain key's code;
// every other name gives 0.
uint8_t ScanCodeOfKeyName(const char* name);

// How far the bytes after an Esc form one of the sequences that terminals
// commonly send.
enum class SequenceMatch {
  kNone,      // not such a sequence, and no more bytes make it one
  kPrefix,    // more bytes may make it one
  kComplete,  // a whole sequence; `scan` is its key (0: no PC meaning)
};
SequenceMatch MatchCommonSequence(std::string_view after_escape, uint8_t& scan);

// A character typed (already decoded from the locale) as a keystroke:
// Ctrl-C is Ctrl-Break, Ctrl-Z suspends, Backspace (127 or 8) gives 8, other
// control codes pass as typed, text becomes its CP437 code, and a character
// CP437 lacks becomes an extended key with no meaning. A glyph that CP437
// draws for a control code (such as U+263A) is text, not a command, so it
// also gives the extended key with no meaning.
DecodedKey DecodeCharacter(uint32_t code_point);

// Keys read and not yet delivered, oldest first, as many as come. The first
// kInline of them take no memory of the budget, so that typing ahead as
// people do leaves the free-memory figure alone; what a burst holds beyond
// them is given back once it has been delivered.
class HeldKeys {
 public:
  static constexpr std::size_t kInline = 64;

  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_ + (overflow_.size() - overflow_first_); }
  void Push(const RawKey& key);
  // The oldest key; the queue must not be empty.
  RawKey Pop();
  // Empties the queue, giving back what it held beyond kInline.
  void Clear();

 private:
  std::array<RawKey, kInline> ring_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::vector<RawKey> overflow_;
  std::size_t overflow_first_ = 0;
};

// Turns the input of one terminal into keystrokes.
//
// After an Esc it waits the escape delay for more: nothing more gives a lone
// Esc (27); a sequence the description binds gives its key; a common
// sequence gives its key; Esc and a character (Alt+key), also Esc [ or Esc O
// alone, give an extended key with no meaning. A second Esc is a keystroke
// of its own. Everything else that the terminal sends on its own is read
// whole and gives nothing (kIgnore): any other CSI or SS3 sequence, mouse
// reports in their X10 (ESC [ M and three bytes), SGR and urxvt forms, focus
// reports, a sequence cut short, and strings: DCS (ESC P), SOS (ESC X), OSC
// (ESC ]), PM (ESC ^) and APC (ESC _), each also as its C1 control (0x90,
// 0x98, 0x9D, 0x9E, 0x9F), read to BEL, ESC \ or the C1 terminator (0x9C),
// or to their 4096th character, or until nothing more has come for
// kLateTailMs (or the escape delay when longer). Esc and a string's letter
// with nothing after it within the sequence wait is Alt+that key: a
// terminal sends a string whole, a person's Alt+P comes alone.
// Characters that arrive within kLateTailMs after a lone Esc or a sequence
// cut short, each piece within kLateTailMs of the one before, and complete
// a known key or a sequence with parameters are dropped; while they may
// still complete one, the decoder waits for the rest. After a lone Esc, a
// string's letter with more after it within the sequence wait is the rest
// of a string, and passed over as one.
//
// ESC [ 200 ~ starts a paste that ESC [ 201 ~ ends: its characters come as
// pasted keys (RawKey::pasted) whatever they are, each line end (CR, LF or
// CR LF) and each tab as one blank; other control characters, and
// characters CP437 lacks, are dropped.
class KeyDecoder {
 public:
  explicit KeyDecoder(TerminalInputSource& source) : source_(source) {}

  // How long to wait after an Esc for what follows it; the rest of a
  // sequence is waited for as long, and at least kSequenceWaitMs.
  void SetEscapeDelay(int milliseconds);

  // Decodes the next keystroke into `decoded`; false when no input waits.
  bool Decode(DecodedKey& decoded);

 private:
  static constexpr std::size_t kMaxSequence = 16;

  TerminalInput Read(int wait_ms);
  void Unread(const TerminalInput* inputs, std::size_t count);
  DecodedKey DecodeFunctionKey(uint32_t key);
  DecodedKey DecodeEscape();
  DecodedKey DecodeSequence(bool csi);
  // The end of a sequence that is no key, `tail` read so far.
  DecodedKey PassOverSequence(std::string_view tail);
  DecodedKey DecodePasted(const TerminalInput& first);
  bool PasteEndFollows();
  void SkipString();
  void SkipCharacters(int count);
  // Whether Esc + `tail` is a whole known sequence (kComplete, `scan` set),
  // may become one (kPrefix), or neither.
  SequenceMatch MatchKnown(std::string_view tail, uint8_t& scan, int& bound);
  bool DropLateTail(const TerminalInput& first);
  // Reads to the final byte of a CSI sequence; a byte that cannot be in
  // one is given back.
  void SkipRestOfSequence();
  void OpenLateWindow(std::string_view tail);

  TerminalInputSource& source_;
  int escape_delay_ms_ = kSequenceWaitMs;
  int sequence_wait_ms_ = kSequenceWaitMs;

  bool in_paste_ = false;
  bool paste_after_cr_ = false;
  // Whether, and since when, the input has been found empty during a paste.
  bool paste_idle_ = false;
  uint64_t paste_idle_since_ms_ = 0;

  // Input read ahead and given back, oldest first.
  std::array<TerminalInput, kMaxSequence + 1> lookahead_{};
  std::size_t lookahead_count_ = 0;

  // The bytes after the Esc that was delivered alone or cut short, and when.
  bool late_open_ = false;
  uint64_t late_since_ms_ = 0;
  std::array<char, kMaxSequence> late_tail_{};
  std::size_t late_length_ = 0;
};

}  // namespace vellix

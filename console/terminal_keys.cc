#include "console/terminal_keys.h"

#include <curses.h>

#include <algorithm>

#include "codepage/cp437.h"
#include "console/scan_codes.h"

namespace vellix {
namespace {

constexpr uint32_t kEsc = 27;

DecodedKey Key(uint8_t ch, uint8_t scan = 0) {
  DecodedKey decoded;
  decoded.action = DecodedKey::Action::kKey;
  decoded.key.ch = ch;
  decoded.key.scan = scan;
  return decoded;
}

DecodedKey Extended(uint8_t scan) {
  return Key(0, scan);
}

// ECMA-48: parameter and intermediate bytes, then one final byte.
bool IsSequenceFinal(uint32_t c) {
  return c >= 0x40 && c <= 0x7E;
}
bool IsSequenceBody(uint32_t c) {
  return c >= 0x20 && c <= 0x3F;
}

// What follows Esc to begin a string: DCS (P), SOS (X), OSC (]), PM (^),
// APC (_).
bool IsStringIntroducer(uint32_t c) {
  return c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_';
}
// The same strings' C1 controls: 0x90, 0x98, 0x9D, 0x9E, 0x9F.
bool IsC1StringIntroducer(uint32_t c) {
  return c == 0x90 || c == 0x98 || (c >= 0x9D && c <= 0x9F);
}

// Library codes that descriptions bind to the start of a report the
// terminal sends of itself (mouse, focus), which no key sends.
bool IsReportNotKey(uint32_t key, const char* name) {
  if (key == static_cast<uint32_t>(KEY_MOUSE)) return true;
  if (name == nullptr) return false;
  const std::string_view text(name);
  return text == "kxIN" || text == "kxOUT";
}

// A CSI sequence with at least one parameter byte (ESC [ < 0 ; 1 ; 1 M, ESC
// [ 2 0 0 ~): so far as it goes, how it stands. Only a terminal sends such
// a thing, so a late one is a tail, never typed text.
SequenceMatch MatchParameterisedSequence(std::string_view s) {
  if (s.size() < 2 || s[0] != '[') return SequenceMatch::kNone;
  std::size_t at = 1;
  while (at < s.size() && s[at] >= 0x30 && s[at] <= 0x3F) ++at;
  if (at == 1) return SequenceMatch::kNone;
  while (at < s.size() && s[at] >= 0x20 && s[at] <= 0x2F) ++at;
  if (at == s.size()) return SequenceMatch::kPrefix;
  return at + 1 == s.size() && IsSequenceFinal(static_cast<uint8_t>(s[at]))
             ? SequenceMatch::kComplete
             : SequenceMatch::kNone;
}

}  // namespace

uint8_t ScanCodeOfFunctionKey(uint32_t key) {
  switch (key) {
    case KEY_UP:
    case KEY_SR:  // Shift+Up, as the descriptions of xterm and rxvt name it
      return scan::kUp;
    case KEY_DOWN:
    case KEY_SF:
      return scan::kDown;
    case KEY_LEFT:
    case KEY_SLEFT:
      return scan::kLeft;
    case KEY_RIGHT:
    case KEY_SRIGHT:
      return scan::kRight;
    case KEY_HOME:
    case KEY_SHOME:
    case KEY_FIND:  // the VT220 keys that PC keyboards send as Home and End
    case KEY_SFIND:
    case KEY_A1:  // the keypad's corners stand for Home, PgUp, End, PgDn
      return scan::kHome;
    case KEY_END:
    case KEY_SEND:
    case KEY_SELECT:
    case KEY_C1:
      return scan::kEnd;
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:
      return scan::kPageUp;
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:
      return scan::kPageDown;
    case KEY_IC:
    case KEY_SIC:
      return scan::kInsert;
    case KEY_DC:
    case KEY_SDC:
      return scan::kDelete;
    case KEY_BTAB:
      return scan::kShiftTab;
    default:
      break;
  }
  if (key >= static_cast<uint32_t>(KEY_F(1)) && key <= static_cast<uint32_t>(KEY_F(10))) {
    return static_cast<uint8_t>(scan::kF1 + (key - static_cast<uint32_t>(KEY_F(1))));
  }
  return 0;
}

uint8_t ScanCodeOfKeyName(const char* name) {
  if (name == nullptr) return 0;
  static constexpr struct {
    std::string_view prefix;
    uint8_t scan;
  } kModifiedKeys[] = {
      {"kUP", scan::kUp},        {"kDN", scan::kDown},   {"kLFT", scan::kLeft},
      {"kRIT", scan::kRight},    {"kHOM", scan::kHome},  {"kEND", scan::kEnd},
      {"kIC", scan::kInsert},    {"kDC", scan::kDelete}, {"kPRV", scan::kPageUp},
      {"kNXT", scan::kPageDown}, {"kFND", scan::kHome},  {"kcbt", scan::kShiftTab},
  };
  const std::string_view text(name);
  for (const auto& key : kModifiedKeys) {
    if (!text.starts_with(key.prefix)) continue;
    // The digit is the modifier, as in the CSI parameter.
    const std::string_view modifier = text.substr(key.prefix.size());
    if (modifier.size() <= 1 && std::all_of(modifier.begin(), modifier.end(),
                                            [](char c) { return c >= '2' && c <= '8'; })) {
      return key.scan;
    }
  }
  return 0;
}

namespace {

// The key of a numbered CSI sequence (ESC [ n ~): the VT220 editing keys,
// the keys that rxvt and the Linux console send for Home and End, F1 to F12.
// F11 and F12 are known keys without a PC meaning.
bool NumberedKey(int number, uint8_t& scan) {
  static constexpr struct {
    int number;
    uint8_t scan;
  } kKeys[] = {
      {1, scan::kHome},
      {2, scan::kInsert},
      {3, scan::kDelete},
      {4, scan::kEnd},
      {5, scan::kPageUp},
      {6, scan::kPageDown},
      {7, scan::kHome},
      {8, scan::kEnd},
      {11, scan::kF1},
      {12, scan::kF1 + 1},
      {13, scan::kF1 + 2},
      {14, scan::kF1 + 3},
      {15, scan::kF1 + 4},
      {17, scan::kF1 + 5},
      {18, scan::kF1 + 6},
      {19, scan::kF1 + 7},
      {20, scan::kF1 + 8},
      {21, scan::kF10},
      {23, 0},
      {24, 0},
  };
  for (const auto& key : kKeys) {
    if (key.number == number) {
      scan = key.scan;
      return true;
    }
  }
  return false;
}

// The key of a CSI or SS3 sequence that ends in a letter.
bool LetterKey(char final, bool csi, uint8_t& scan) {
  switch (final) {
    case 'A':
      scan = scan::kUp;
      return true;
    case 'B':
      scan = scan::kDown;
      return true;
    case 'C':
      scan = scan::kRight;
      return true;
    case 'D':
      scan = scan::kLeft;
      return true;
    case 'H':
      scan = scan::kHome;
      return true;
    case 'F':
      scan = scan::kEnd;
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      scan = static_cast<uint8_t>(scan::kF1 + (final - 'P'));
      return true;
    case 'Z':
      scan = scan::kShiftTab;
      return csi;
    default:
      return false;
  }
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E. REQUIRES: `s`
// starts with "[[".
SequenceMatch MatchLinuxFunctionKey(std::string_view s, uint8_t& scan) {
  if (s.size() == 2) return SequenceMatch::kPrefix;
  if (s.size() == 3 && s[2] >= 'A' && s[2] <= 'E') {
    scan = static_cast<uint8_t>(scan::kF1 + (s[2] - 'A'));
    return SequenceMatch::kComplete;
  }
  return SequenceMatch::kNone;
}

// The numbers of a CSI or SS3 sequence, read from after its '[' or 'O': at
// most two, the key's number and the modifier, of at most three digits each.
struct SequenceNumbers {
  int key = -1;         // -1 when the sequence gives none
  int fields = 0;       // 0: no number, 1: the key's alone, 2: a modifier too
  std::size_t end = 1;  // the place of the first byte after them
};

// False when no more bytes can make the numbers right.
bool ReadSequenceNumbers(std::string_view s, SequenceNumbers& read) {
  int numbers[2] = {-1, -1};
  int digits = 0;
  for (; read.end < s.size(); ++read.end) {
    const char c = s[read.end];
    if (c >= '0' && c <= '9') {
      if (read.fields == 0) read.fields = 1;
      if (++digits > 3) return false;
      int& number = numbers[read.fields - 1];
      number = std::max(number, 0) * 10 + (c - '0');
    } else if (c == ';') {
      if (read.fields == 2) return false;
      read.fields = 2;
      digits = 0;
    } else {
      break;
    }
  }
  read.key = numbers[0];
  return true;
}

// The key of a whole CSI or SS3 sequence, told by its final byte.
SequenceMatch MatchFinalByte(char final, bool csi, const SequenceNumbers& read, uint8_t& scan) {
  const int number = read.key;
  const bool modified = read.fields == 2;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    // rxvt ends a numbered key with Shift in '$', Ctrl in '^', both in '@'.
    if (!csi || number < 0 || (final != '~' && modified)) return SequenceMatch::kNone;
    return NumberedKey(number, scan) ? SequenceMatch::kComplete : SequenceMatch::kNone;
  }
  if (final >= 'a' && final <= 'd') {
    // rxvt's cursor keys with Shift (CSI) and Ctrl (SS3).
    if (read.fields != 0) return SequenceMatch::kNone;
    LetterKey(static_cast<char>(final - 'a' + 'A'), csi, scan);
    return SequenceMatch::kComplete;
  }
  if (!LetterKey(final, csi, scan)) return SequenceMatch::kNone;
  // ESC [ A, ESC [ 1 ; 5 A; ESC O A, ESC O 5 A and ESC O 1 ; 5 A. The F-keys
  // take the CSI form only with a modifier, as xterm sends them.
  const bool plain = read.fields == 0;
  const bool with_modifier = modified && (number == -1 || number == 1);
  const bool bare_modifier = !csi && read.fields == 1 && number >= 2 && number <= 8;
  const bool function_key = final >= 'P' && final <= 'S';
  if (csi && function_key && !with_modifier) return SequenceMatch::kNone;
  if (!plain && !with_modifier && !bare_modifier) return SequenceMatch::kNone;
  return SequenceMatch::kComplete;
}

}  // namespace

SequenceMatch MatchCommonSequence(std::string_view s, uint8_t& scan) {
  scan = 0;
  if (s.empty()) return SequenceMatch::kPrefix;
  const bool csi = s[0] == '[';
  if (!csi && s[0] != 'O') return SequenceMatch::kNone;
  if (csi && s.size() >= 2 && s[1] == '[') return MatchLinuxFunctionKey(s, scan);
  SequenceNumbers read;
  if (!ReadSequenceNumbers(s, read)) return SequenceMatch::kNone;
  if (read.end == s.size()) return SequenceMatch::kPrefix;
  if (read.end + 1 != s.size()) return SequenceMatch::kNone;
  return MatchFinalByte(s[read.end], csi, read, scan);
}

DecodedKey DecodeCharacter(uint32_t code_point) {
  switch (code_point) {
    case 0:  // Ctrl-@ is the PC's extended key 3
      return Extended(3);
    case 3: {
      DecodedKey decoded = Key(0);
      decoded.key.ctrl_break = true;
      return decoded;
    }
    case 26:
      return DecodedKey{DecodedKey::Action::kSuspend, {}};
    case 127:
      return Key(8);
    default:
      break;
  }
  if (code_point < 32) return Key(static_cast<uint8_t>(code_point));
  const std::optional<uint8_t> code = cp437::FromUnicode(static_cast<char32_t>(code_point));
  if (!code.has_value() || *code < 32) return Extended(0);
  return Key(*code);
}

void HeldKeys::Push(const RawKey& key) {
  if (overflow_.empty() && count_ < kInline) {
    ring_[(first_ + count_) % kInline] = key;
    ++count_;
  } else {
    overflow_.push_back(key);
  }
}

RawKey HeldKeys::Pop() {
  const RawKey key = ring_[first_];
  first_ = (first_ + 1) % kInline;
  --count_;
  if (overflow_first_ < overflow_.size()) {
    ring_[(first_ + count_) % kInline] = overflow_[overflow_first_++];
    ++count_;
    if (overflow_first_ == overflow_.size()) {
      std::vector<RawKey>().swap(overflow_);
      overflow_first_ = 0;
    }
  }
  return key;
}

void HeldKeys::Clear() {
  first_ = 0;
  count_ = 0;
  std::vector<RawKey>().swap(overflow_);
  overflow_first_ = 0;
}

void KeyDecoder::SetEscapeDelay(int milliseconds) {
  escape_delay_ms_ = std::max(milliseconds, 0);
  sequence_wait_ms_ = std::max(milliseconds, kSequenceWaitMs);
}

bool KeyDecoder::Decode(DecodedKey& decoded) {
  const TerminalInput first = Read(0);
  if (first.kind == TerminalInput::Kind::kNone) {
    if (in_paste_ && !paste_idle_) {
      paste_idle_ = true;
      paste_idle_since_ms_ = source_.NowMs();
    }
    return false;
  }
  if (in_paste_) {
    const bool stalled =
        paste_idle_ && source_.NowMs() - paste_idle_since_ms_ > static_cast<uint64_t>(kPasteIdleMs);
    paste_idle_ = false;
    if (!stalled) {
      decoded = DecodePasted(first);
      return true;
    }
    in_paste_ = false;
  }
  if (late_open_ && source_.NowMs() - late_since_ms_ > static_cast<uint64_t>(kLateTailMs)) {
    late_open_ = false;
  }
  if (first.kind == TerminalInput::Kind::kFunctionKey) {
    late_open_ = false;
    decoded = DecodeFunctionKey(first.value);
  } else if (first.value == kEsc) {
    late_open_ = false;
    decoded = DecodeEscape();
  } else if (IsC1StringIntroducer(first.value)) {
    late_open_ = false;
    SkipString();
    decoded = DecodedKey{};
  } else if (late_open_ && DropLateTail(first)) {
    decoded = DecodedKey{};
  } else {
    decoded = DecodeCharacter(first.value);
  }
  return true;
}

TerminalInput KeyDecoder::Read(int wait_ms) {
  if (lookahead_count_ == 0) return source_.Next(wait_ms);
  const TerminalInput next = lookahead_[0];
  std::copy(lookahead_.begin() + 1,
            lookahead_.begin() + static_cast<std::ptrdiff_t>(lookahead_count_), lookahead_.begin());
  --lookahead_count_;
  return next;
}

void KeyDecoder::Unread(const TerminalInput* inputs, std::size_t count) {
  // What was read ahead came from the front of the look-ahead and then from
  // the source, so it always fits back.
  count = std::min(count, lookahead_.size() - lookahead_count_);
  std::copy_backward(lookahead_.begin(),
                     lookahead_.begin() + static_cast<std::ptrdiff_t>(lookahead_count_),
                     lookahead_.begin() + static_cast<std::ptrdiff_t>(lookahead_count_ + count));
  std::copy(inputs, inputs + count, lookahead_.begin());
  lookahead_count_ += count;
}

DecodedKey KeyDecoder::DecodeFunctionKey(uint32_t key) {
  if (key == static_cast<uint32_t>(KEY_RESIZE)) return DecodedKey{DecodedKey::Action::kResize, {}};
  if (key == static_cast<uint32_t>(KEY_BACKSPACE)) return Key(8);
  if (key == static_cast<uint32_t>(KEY_ENTER)) return Key(13);
  // The Linux console's description names Ctrl-Z the suspend key.
  if (key == static_cast<uint32_t>(KEY_SUSPEND)) {
    return DecodedKey{DecodedKey::Action::kSuspend, {}};
  }
  uint8_t scan = ScanCodeOfFunctionKey(key);
  // The library numbers the keys it knows only from the description's
  // extended names from KEY_MAX up.
  if (scan == 0) scan = ScanCodeOfKeyName(source_.KeyName(key));
  return Extended(scan);
}

SequenceMatch KeyDecoder::MatchKnown(std::string_view tail, uint8_t& scan, int& bound) {
  std::array<char, kMaxSequence + 1> sequence{};
  sequence[0] = static_cast<char>(kEsc);
  const std::size_t length = std::min(tail.size(), kMaxSequence);
  std::copy(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(length), sequence.begin() + 1);
  // The terminal description comes first: its key wins where it binds the
  // sequence to another key than the common one.
  bound = source_.BoundKey(std::string_view(sequence.data(), length + 1));
  // Descriptions also name the beginnings of mouse and focus reports, which
  // no key sends: those are read as the sequences they are.
  if (bound > 0 &&
      IsReportNotKey(static_cast<uint32_t>(bound), source_.KeyName(static_cast<uint32_t>(bound)))) {
    bound = 0;
  }
  scan = 0;
  if (bound > 0) return SequenceMatch::kComplete;
  const SequenceMatch common = MatchCommonSequence(tail.substr(0, length), scan);
  if (common == SequenceMatch::kNone && bound < 0) return SequenceMatch::kPrefix;
  return common;
}

DecodedKey KeyDecoder::DecodeEscape() {
  TerminalInput next = Read(escape_delay_ms_);
  if (next.kind == TerminalInput::Kind::kNone) {
    OpenLateWindow({});
    return Key(27);
  }
  if (next.kind == TerminalInput::Kind::kFunctionKey) return Extended(0);  // Alt+F-key
  if (next.value == kEsc) {
    Unread(&next, 1);
    return Key(27);
  }
  if (next.value == '[' || next.value == 'O') return DecodeSequence(next.value == '[');
  if (IsStringIntroducer(next.value)) {
    // A string's first bytes come with its introducer, as a terminal writes
    // a reply at once; a person's Alt+P (Alt+], Alt+_...) comes alone.
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) return Extended(0);
    Unread(&c, 1);
    SkipString();
    return DecodedKey{};
  }
  return Extended(0);  // Alt+key
}

DecodedKey KeyDecoder::DecodeSequence(bool csi) {
  std::array<char, kMaxSequence> tail{};
  std::size_t length = 0;
  tail[length++] = csi ? '[' : 'O';
  // The introducer alone is Alt+[ or Alt+O; anything longer that stops
  // short is a sequence cut short, not a key.
  const auto cut_short = [&length] { return length == 1 ? Extended(0) : DecodedKey{}; };
  for (;;) {
    uint8_t scan = 0;
    int bound = 0;
    const std::string_view so_far(tail.data(), length);
    const SequenceMatch match = MatchKnown(so_far, scan, bound);
    if (match == SequenceMatch::kComplete) {
      return bound > 0 ? DecodeFunctionKey(static_cast<uint32_t>(bound)) : Extended(scan);
    }
    if (match == SequenceMatch::kNone || length == tail.size()) return PassOverSequence(so_far);
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) {
      OpenLateWindow(so_far);
      return cut_short();
    }
    if (c.kind != TerminalInput::Kind::kCharacter || c.value < 0x20 || c.value >= 0x7F) {
      // Not part of a sequence: a key of its own.
      Unread(&c, 1);
      return cut_short();
    }
    tail[length++] = static_cast<char>(c.value);
  }
}

DecodedKey KeyDecoder::PassOverSequence(std::string_view tail) {
  const bool csi = tail[0] == '[';
  const auto last = static_cast<uint8_t>(tail.back());
  if (csi && tail == "[M") {
    // An X10 mouse report: its button and position follow as three bytes
    // of any value.
    SkipCharacters(3);
  } else if (csi && tail == "[200~") {
    in_paste_ = true;
    paste_after_cr_ = false;
    paste_idle_ = false;
  } else if (tail.size() > 1 && IsSequenceFinal(last)) {
    // Complete, and no key.
  } else if (csi && IsSequenceBody(last)) {
    SkipRestOfSequence();
  }
  return DecodedKey{};
}

void KeyDecoder::SkipRestOfSequence() {
  // A sequence with no end in sight is taken to end after this many bytes.
  constexpr int kLongestSequence = 256;
  for (int i = 0; i < kLongestSequence; ++i) {
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) return;
    if (c.kind != TerminalInput::Kind::kCharacter ||
        !(IsSequenceFinal(c.value) || IsSequenceBody(c.value))) {
      Unread(&c, 1);
      return;
    }
    if (IsSequenceFinal(c.value)) return;
  }
}

void KeyDecoder::SkipCharacters(int count) {
  for (int i = 0; i < count; ++i) {
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) return;
  }
}

void KeyDecoder::SkipString() {
  // A reply may come in pieces, as a sequence may: each is waited for as
  // long as a late tail. One that never ends ends here, and what follows is
  // keys again.
  constexpr int kLongestString = 4096;
  const int wait_ms = std::max(sequence_wait_ms_, kLateTailMs);
  for (int i = 0; i < kLongestString; ++i) {
    const TerminalInput c = Read(wait_ms);
    if (c.kind == TerminalInput::Kind::kNone) return;
    if (c.kind != TerminalInput::Kind::kCharacter) continue;
    if (c.value == 7 || c.value == 0x9C) return;  // BEL, or the C1 string terminator
    if (c.value == kEsc) {
      // An Esc that nothing follows is the string's terminator cut short.
      const TerminalInput next = Read(wait_ms);
      if (next.kind == TerminalInput::Kind::kNone) return;
      if (next.kind == TerminalInput::Kind::kCharacter && next.value == '\\') return;
      // Another sequence begins: it is read as its own.
      const TerminalInput back[2] = {c, next};
      Unread(back, 2);
      return;
    }
  }
}

DecodedKey KeyDecoder::DecodePasted(const TerminalInput& first) {
  const bool after_cr = paste_after_cr_;
  paste_after_cr_ = false;
  if (first.kind != TerminalInput::Kind::kCharacter) return DecodedKey{};
  DecodedKey decoded;
  switch (first.value) {
    case kEsc:
      if (PasteEndFollows()) in_paste_ = false;
      return DecodedKey{};
    case '\r':
      paste_after_cr_ = true;
      decoded = Key(' ');
      break;
    case '\n':
      if (after_cr) return DecodedKey{};
      decoded = Key(' ');
      break;
    case '\t':
      decoded = Key(' ');
      break;
    default:
      if (first.value < 32 || first.value == 127) return DecodedKey{};
      decoded = DecodeCharacter(first.value);
      if (decoded.action != DecodedKey::Action::kKey || decoded.key.ch < 32) return DecodedKey{};
      break;
  }
  decoded.key.pasted = true;
  return decoded;
}

bool KeyDecoder::PasteEndFollows() {
  constexpr std::string_view kEnd = "[201~";
  std::array<TerminalInput, kEnd.size()> read{};
  std::size_t count = 0;
  while (count < kEnd.size()) {
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) break;
    read[count++] = c;
    if (c.kind != TerminalInput::Kind::kCharacter ||
        c.value != static_cast<uint8_t>(kEnd[count - 1])) {
      break;
    }
    if (count == kEnd.size()) return true;
  }
  // A pasted Esc is dropped as every control character is; what follows it
  // is text.
  Unread(read.data(), count);
  return false;
}

void KeyDecoder::OpenLateWindow(std::string_view tail) {
  late_open_ = true;
  late_since_ms_ = source_.NowMs();
  late_length_ = std::min(tail.size(), late_tail_.size());
  std::copy(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(late_length_),
            late_tail_.begin());
}

bool KeyDecoder::DropLateTail(const TerminalInput& first) {
  late_open_ = false;
  // After a lone Esc, a string's letter with more of it at once is the rest
  // of a string, as it is right after Esc; a person's P comes alone.
  if (late_length_ == 0 && first.kind == TerminalInput::Kind::kCharacter &&
      IsStringIntroducer(first.value)) {
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) return false;
    Unread(&c, 1);
    SkipString();
    return true;
  }
  std::array<char, kMaxSequence> tail = late_tail_;
  std::size_t length = late_length_;
  std::array<TerminalInput, kMaxSequence> read{};
  std::size_t count = 0;
  TerminalInput c = first;
  for (;;) {
    if (c.kind != TerminalInput::Kind::kCharacter || c.value >= 0x80 || length == tail.size()) {
      break;
    }
    tail[length++] = static_cast<char>(c.value);
    const std::string_view so_far(tail.data(), length);
    uint8_t scan = 0;
    int bound = 0;
    const SequenceMatch known = MatchKnown(so_far, scan, bound);
    const SequenceMatch report = MatchParameterisedSequence(so_far);
    if (known == SequenceMatch::kComplete || report == SequenceMatch::kComplete) {
      if (known != SequenceMatch::kComplete && so_far == "[200~") {
        in_paste_ = true;
        paste_after_cr_ = false;
        paste_idle_ = false;
      }
      return true;
    }
    if ((known == SequenceMatch::kNone && report == SequenceMatch::kNone) || count == read.size()) {
      break;
    }
    // Each piece may come as late after the one before.
    c = Read(std::max(sequence_wait_ms_, kLateTailMs));
    if (c.kind == TerminalInput::Kind::kNone) break;
    read[count++] = c;
  }
  // Not a tail: what was read after the first character is typed input.
  Unread(read.data(), count);
  return false;
}

}  // namespace vellix

#include "console/terminal_keys.h"

#include <curses.h>

#include <algorithm>

#include "console/cp437.h"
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

}  // namespace

SequenceMatch MatchCommonSequence(std::string_view s, uint8_t& scan) {
  scan = 0;
  if (s.empty()) return SequenceMatch::kPrefix;
  const bool csi = s[0] == '[';
  if (!csi && s[0] != 'O') return SequenceMatch::kNone;
  if (csi && s.size() >= 2 && s[1] == '[') {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (s.size() == 2) return SequenceMatch::kPrefix;
    if (s.size() == 3 && s[2] >= 'A' && s[2] <= 'E') {
      scan = static_cast<uint8_t>(scan::kF1 + (s[2] - 'A'));
      return SequenceMatch::kComplete;
    }
    return SequenceMatch::kNone;
  }

  // At most two numbers: the key's number and the modifier.
  int numbers[2] = {-1, -1};
  int fields = 0;
  int digits = 0;
  std::size_t at = 1;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (c >= '0' && c <= '9') {
      if (fields == 0) fields = 1;
      if (++digits > 3) return SequenceMatch::kNone;
      int& number = numbers[fields - 1];
      number = std::max(number, 0) * 10 + (c - '0');
    } else if (c == ';') {
      if (fields == 2) return SequenceMatch::kNone;
      fields = 2;
      digits = 0;
    } else {
      break;
    }
  }
  if (at == s.size()) return SequenceMatch::kPrefix;
  if (at + 1 != s.size()) return SequenceMatch::kNone;
  const char final = s[at];
  const int number = numbers[0];
  const bool modified = fields == 2;

  if (final == '~' || final == '$' || final == '^' || final == '@') {
    // rxvt ends a numbered key with Shift in '$', Ctrl in '^', both in '@'.
    if (!csi || number < 0 || (final != '~' && modified)) return SequenceMatch::kNone;
    return NumberedKey(number, scan) ? SequenceMatch::kComplete : SequenceMatch::kNone;
  }
  if (final >= 'a' && final <= 'd') {
    // rxvt's cursor keys with Shift (CSI) and Ctrl (SS3).
    if (fields != 0) return SequenceMatch::kNone;
    LetterKey(static_cast<char>(final - 'a' + 'A'), csi, scan);
    return SequenceMatch::kComplete;
  }
  if (!LetterKey(final, csi, scan)) return SequenceMatch::kNone;
  // ESC [ A, ESC [ 1 ; 5 A; ESC O A, ESC O 5 A and ESC O 1 ; 5 A. The F-keys
  // take the CSI form only with a modifier, as xterm sends them.
  const bool plain = fields == 0;
  const bool with_modifier = modified && (number == -1 || number == 1);
  const bool bare_modifier = !csi && fields == 1 && number >= 2 && number <= 8;
  const bool function_key = final >= 'P' && final <= 'S';
  if (csi && function_key && !with_modifier) return SequenceMatch::kNone;
  if (!plain && !with_modifier && !bare_modifier) return SequenceMatch::kNone;
  return SequenceMatch::kComplete;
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

void KeyDecoder::SetEscapeDelay(int milliseconds) {
  sequence_wait_ms_ = std::max(milliseconds, kSequenceWaitMs);
}

bool KeyDecoder::Decode(DecodedKey& decoded) {
  const TerminalInput first = Read(0);
  if (first.kind == TerminalInput::Kind::kNone) return false;
  if (late_open_ && source_.NowMs() - late_since_ms_ > static_cast<uint64_t>(kLateTailMs)) {
    late_open_ = false;
  }
  if (first.kind == TerminalInput::Kind::kFunctionKey) {
    late_open_ = false;
    decoded = DecodeFunctionKey(first.value);
  } else if (first.value == kEsc) {
    late_open_ = false;
    decoded = DecodeEscape();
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
  scan = 0;
  if (bound > 0) return SequenceMatch::kComplete;
  const SequenceMatch common = MatchCommonSequence(tail.substr(0, length), scan);
  if (common == SequenceMatch::kNone && bound < 0) return SequenceMatch::kPrefix;
  return common;
}

DecodedKey KeyDecoder::DecodeEscape() {
  // The library has already waited its escape delay: what follows at once
  // was sent together with the Esc.
  TerminalInput next = Read(0);
  if (next.kind == TerminalInput::Kind::kNone) {
    OpenLateWindow({});
    return Key(27);
  }
  if (next.kind == TerminalInput::Kind::kFunctionKey) return Extended(0);  // Alt+F-key
  if (next.value == kEsc) {
    Unread(&next, 1);
    return Key(27);
  }
  if (next.value != '[' && next.value != 'O') return Extended(0);  // Alt+key

  const bool csi = next.value == '[';
  std::array<char, kMaxSequence> tail{};
  std::size_t length = 0;
  tail[length++] = static_cast<char>(next.value);
  for (;;) {
    uint8_t scan = 0;
    int bound = 0;
    const std::string_view so_far(tail.data(), length);
    const SequenceMatch match = MatchKnown(so_far, scan, bound);
    if (match == SequenceMatch::kComplete) {
      return bound > 0 ? DecodeFunctionKey(static_cast<uint32_t>(bound)) : Extended(scan);
    }
    const uint32_t last = static_cast<uint8_t>(tail[length - 1]);
    if (match == SequenceMatch::kNone || length == tail.size()) {
      // A sequence nobody knows: consumed to its final byte. SS3 has one
      // final byte; a CSI byte that fits neither ends it too.
      if (csi && length > 1 && IsSequenceBody(last)) SkipRestOfSequence();
      return Extended(0);
    }
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) {
      OpenLateWindow(so_far);
      return Extended(0);
    }
    if (c.kind != TerminalInput::Kind::kCharacter) {
      Unread(&c, 1);
      return Extended(0);
    }
    if (c.value >= 0x80) return Extended(0);
    tail[length++] = static_cast<char>(c.value);
  }
}

void KeyDecoder::SkipRestOfSequence() {
  for (;;) {
    const TerminalInput c = Read(sequence_wait_ms_);
    if (c.kind == TerminalInput::Kind::kNone) return;
    if (c.kind != TerminalInput::Kind::kCharacter) {
      Unread(&c, 1);
      return;
    }
    if (IsSequenceFinal(c.value) || !IsSequenceBody(c.value)) return;
  }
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
    uint8_t scan = 0;
    int bound = 0;
    const SequenceMatch match = MatchKnown(std::string_view(tail.data(), length), scan, bound);
    if (match == SequenceMatch::kComplete) return true;
    if (match == SequenceMatch::kNone || count == read.size()) break;
    // The rest may still come as long as the window is open.
    const uint64_t window_end = late_since_ms_ + static_cast<uint64_t>(kLateTailMs);
    const uint64_t now = source_.NowMs();
    const int wait =
        std::max(sequence_wait_ms_, static_cast<int>(window_end > now ? window_end - now : 0));
    c = Read(wait);
    if (c.kind == TerminalInput::Kind::kNone) break;
    read[count++] = c;
  }
  // Not a tail: what was read after the first character is typed input.
  Unread(read.data(), count);
  return false;
}

}  // namespace vellix

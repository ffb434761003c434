#include "generator/answers.h"

#include "console/console.h"
#include "runtime/runtime_stop.h"

namespace vellix {
namespace {

constexpr uint64_t kMaxDecimal = 2147483647;
constexpr uint64_t kMaxHexadecimal = 0xFFFFFFFF;

bool IsSeparator(char c) {
  return static_cast<uint8_t>(c) <= 32;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> NumberValue(std::string_view token) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) {
    negative = token[pos] == '-';
    ++pos;
  }
  const bool hexadecimal = pos < token.size() && token[pos] == '$';
  if (hexadecimal) ++pos;
  if (pos == token.size()) return std::nullopt;  // no digit at all
  const unsigned base = hexadecimal ? 16 : 10;
  const uint64_t limit = hexadecimal ? kMaxHexadecimal : kMaxDecimal;
  // The token has at most 32 digits, but the limit is checked at every digit
  // so that the sum never passes 64 bits whatever the caller hands in.
  uint64_t magnitude = 0;
  for (; pos < token.size(); ++pos) {
    const int digit = HexDigit(token[pos]);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  // In 32-bit unsigned arithmetic, so that -$80000000 wraps instead of
  // overflowing.
  const auto bits = static_cast<uint32_t>(magnitude);
  return static_cast<int32_t>(negative ? 0u - bits : bits);
}

std::string_view NumberToken(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsSeparator(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  std::string_view token = line.substr(start, end - start);
  if (token.size() > kNumberTokenLength) token = token.substr(0, kNumberTokenLength);
  return token;
}

std::optional<std::string> ReadTextAnswer(std::size_t max_length) {
  std::string line;
  if (!ReadLine(line)) return std::nullopt;
  if (line.size() > max_length) line.resize(max_length);
  return line;
}

std::optional<FileNameAnswer> ReadFileNameAnswer() {
  FileNameAnswer answer;
  if (!ReadTypedLine(answer.name, answer.shown)) return std::nullopt;
  return answer;
}

std::optional<int16_t> ReadNumberAnswer() {
  std::string line;
  std::string_view token;
  do {
    if (!ReadLine(line)) return std::nullopt;
    token = NumberToken(line);
  } while (token.empty());
  const std::optional<int32_t> value = NumberValue(token);
  if (!value) RunTimeError(kBadNumberStop);
  // Only the low 16 bits are kept; no range is checked here.
  return static_cast<int16_t>(*value);
}

}  // namespace vellix

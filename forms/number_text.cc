#include "forms/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "forms/six_byte_real.h"

namespace vellix {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An optional sign, then a decimal or $-hexadecimal number, from text[pos];
// on success pos stands after the last digit. The digits themselves are not
// checked for what follows them.
std::optional<int32_t> ParseSignedInteger(std::string_view text, std::size_t& pos) {
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size()) return std::nullopt;

  uint32_t bits = 0;
  std::size_t digits = 0;
  if (text[pos] == '$') {
    ++pos;
    for (; pos < text.size() && HexDigitValue(text[pos]) >= 0; ++pos, ++digits) {
      if ((bits >> 28) != 0) return std::nullopt;  // a set bit would be pushed out
      bits = bits << 4 | static_cast<uint32_t>(HexDigitValue(text[pos]));
    }
  } else {
    constexpr uint32_t kLargest = 2147483647;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits) {
      const auto digit = static_cast<uint32_t>(text[pos] - '0');
      if (bits > (kLargest - digit) / 10) return std::nullopt;
      bits = bits * 10 + digit;
    }
  }
  if (digits == 0) return std::nullopt;
  // The negation is 32-bit arithmetic: -$80000000 stays -2147483648.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

// Just enough of an unsigned big integer to compare a decimal text with a
// binary value exactly.
class BigUnsigned {
 public:
  explicit BigUnsigned(uint64_t value) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<uint32_t>(value));
  }

  void MultiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  void MultiplyByPowerOfTen(int64_t power) {
    for (; power > 0; --power) MultiplyAdd(10, 0);
  }

  void ShiftLeft(int64_t bits) {
    if (bits <= 0 || limbs_.empty()) return;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0);
    const auto rest = static_cast<unsigned>(bits % 32);
    if (rest == 0) return;
    uint32_t carry = 0;
    for (uint32_t& limb : limbs_) {
      const uint32_t next = limb >> (32 - rest);
      limb = limb << rest | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }

  friend int Compare(const BigUnsigned& a, const BigUnsigned& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::vector<uint32_t> limbs_;  // least significant first, no leading zero limbs
};

// Sign of (digits * 10^exp10 - value), for value > 0 and digits without
// leading zeros.
int CompareDecimalWithDouble(std::string_view digits, int64_t exp10, double value) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  const auto bits53 = static_cast<uint64_t>(std::ldexp(fraction, 53));
  const int64_t exp2 = exponent - 53;  // value = bits53 * 2^exp2

  BigUnsigned decimal(0);
  for (const char c : digits) decimal.MultiplyAdd(10, static_cast<uint32_t>(c - '0'));
  BigUnsigned binary(bits53);
  decimal.MultiplyByPowerOfTen(exp10);
  binary.MultiplyByPowerOfTen(-exp10);
  decimal.ShiftLeft(-exp2);
  binary.ShiftLeft(exp2);
  return Compare(decimal, binary);
}

// Whether the double lies exactly halfway between two 40-bit mantissas, where
// rounding it again would lose the side on which the decimal value lay.
bool IsFortyBitTie(double value) {
  int exponent = 0;
  const auto bits53 = static_cast<uint64_t>(std::ldexp(std::frexp(value, &exponent), 53));
  return (bits53 & 0x1FFF) == 0x1000;
}

// The magnitude's decimal digits: digits[0] is worth 10^exponent.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

// Adds 1 at the last digit; a carry out of the first digit makes the string
// "1" followed by zeros, one digit longer.
void IncrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

constexpr std::size_t kSignificantDigits = 12;

// The magnitude of a finite non-zero value as 12 significant digits, rounded
// half up from its exact decimal expansion.
DecimalDigits TwelveDigits(double magnitude) {
  // A double's exact expansion has at most 767 significant digits; those of a
  // 6-byte real far fewer. Printing 780 of them gives the exact expansion for
  // every double, so the 13th digit and the tie decision are exact.
  std::array<char, 800> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                    std::chars_format::scientific, 780);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const std::size_t e = text.find('e');
  std::string all;
  all.push_back(text[0]);
  all.append(text.substr(2, e - 2));
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);

  DecimalDigits result_digits{all.substr(0, kSignificantDigits), exponent};
  if (all[kSignificantDigits] >= '5') {
    IncrementDigits(result_digits.digits);
    if (result_digits.digits.size() > kSignificantDigits) {
      result_digits.digits.pop_back();
      ++result_digits.exponent;
    }
  }
  return result_digits;
}

std::string FixedText(bool negative, const DecimalDigits& twelve, int decimals) {
  // Digits from the first significant one down to the one worth 10^-decimals.
  const int shown = twelve.exponent + decimals + 1;
  std::string units;  // the rounded magnitude in units of 10^-decimals
  if (shown > 0) {
    const auto count = static_cast<std::size_t>(shown);
    units = twelve.digits.substr(0, std::min(count, kSignificantDigits));
    units.resize(count, '0');
    if (count < kSignificantDigits && twelve.digits[count] >= '5') IncrementDigits(units);
  } else {
    units.assign(1, (shown == 0 && twelve.digits[0] >= '5') ? '1' : '0');
  }
  const auto fraction_digits = static_cast<std::size_t>(decimals);
  if (units.size() <= fraction_digits) units.insert(0, fraction_digits + 1 - units.size(), '0');

  std::string text = negative ? "-" : "";
  text.append(units, 0, units.size() - fraction_digits);
  if (decimals > 0) {
    text.push_back('.');
    text.append(units, units.size() - fraction_digits, fraction_digits);
  }
  return text;
}

std::string ExponentText(bool negative, double magnitude, const DecimalDigits& twelve) {
  std::string digits = "00";
  int exponent = 0;
  if (magnitude != 0.0) {
    digits = twelve.digits.substr(0, 2);
    exponent = twelve.exponent;
    if (twelve.digits[2] >= '5') IncrementDigits(digits);
    if (digits.size() > 2) {
      digits.pop_back();
      ++exponent;
    }
  }
  std::string text(1, negative ? '-' : ' ');
  text.push_back(digits[0]);
  text.push_back('.');
  text.push_back(digits[1]);
  text.push_back('E');
  text.push_back(exponent < 0 ? '-' : '+');
  const int size = exponent < 0 ? -exponent : exponent;
  if (size < 10) text.push_back('0');
  text.append(std::to_string(size));
  return text;
}

// A real as its text writes it: value = digits * 10^exp10, the digits
// without leading or trailing zeros (none for zero).
struct DecimalReal {
  bool negative = false;
  std::string digits;
  int64_t exp10 = 0;
};

// The sign, the mantissa and the exponent of a real's text; false when the
// text is no real.
bool ReadDecimalReal(std::string_view text, DecimalReal& read) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return false;
  if (text[pos] == '+' || text[pos] == '-') {
    read.negative = text[pos] == '-';
    ++pos;
  }

  // The mantissa's digits without the point.
  std::string& digits = read.digits;
  bool point = false;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos) digits.push_back(text[pos]);
  if (pos < text.size() && text[pos] == '.') {
    point = true;
    for (++pos; pos < text.size() && IsDigit(text[pos]); ++pos) {
      digits.push_back(text[pos]);
      --read.exp10;
    }
  }
  if (digits.empty() && !point) return false;

  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    ++pos;
    const std::optional<int32_t> exponent = ParseSignedInteger(text, pos);
    if (!exponent || *exponent < -63 || *exponent > 63) return false;
    read.exp10 += *exponent;
  }
  if (pos != text.size()) return false;

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    digits.clear();
    return true;
  }
  digits.erase(0, first);
  const std::size_t last = digits.find_last_not_of('0');
  read.exp10 += static_cast<int64_t>(digits.size() - 1 - last);
  digits.erase(last + 1);
  return true;
}

// The 6-byte real nearest to the decimal value, as its exact double.
std::optional<double> NearestSixByteReal(const DecimalReal& decimal) {
  if (decimal.digits.empty()) return 0.0;
  const std::string& digits = decimal.digits;
  const int64_t exp10 = decimal.exp10;
  // The value lies in [10^(order - 1), 10^order). Outside the window below it
  // is surely beyond the largest 6-byte real (about 1.7e38) or below half the
  // smallest (about 2.9e-39); inside it a double holds it without overflow.
  const int64_t order = static_cast<int64_t>(digits.size()) + exp10;
  if (order > 40) return std::nullopt;
  if (order < -40) return 0.0;

  std::string normalised = digits;
  normalised.push_back('e');
  normalised.append(std::to_string(exp10));
  double magnitude = 0.0;
  const auto parsed =
      std::from_chars(normalised.data(), normalised.data() + normalised.size(), magnitude);
  if (parsed.ec != std::errc()) return std::nullopt;

  // The double is the decimal value rounded once; rounding it again to 40
  // bits is right except where it fell exactly on a 40-bit midpoint: then
  // the exact decimal value says which way to go, and a step of one double
  // towards it leaves the midpoint without reaching the next 40-bit value.
  if (IsFortyBitTie(magnitude)) {
    const int side = CompareDecimalWithDouble(digits, exp10, magnitude);
    if (side != 0) magnitude = std::nextafter(magnitude, side > 0 ? HUGE_VAL : 0.0);
  }

  const std::optional<SixByteReal> bytes =
      EncodeSixByteReal(decimal.negative ? -magnitude : magnitude);
  if (!bytes) return std::nullopt;
  return DecodeSixByteReal(*bytes);
}

}  // namespace

std::optional<int32_t> TextToInteger(std::string_view text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return std::nullopt;
  const std::optional<int32_t> value = ParseSignedInteger(text, pos);
  if (!value || pos != text.size()) return std::nullopt;
  return value;
}

std::optional<double> TextToReal(std::string_view text) {
  DecimalReal decimal;
  if (!ReadDecimalReal(text, decimal)) return std::nullopt;
  return NearestSixByteReal(decimal);
}

std::string RealToText(double value, int decimals) {
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  const DecimalDigits twelve = magnitude != 0.0
                                   ? TwelveDigits(magnitude)
                                   : DecimalDigits{std::string(kSignificantDigits, '0'), 0};
  if (decimals < 0) return ExponentText(negative, magnitude, twelve);
  return FixedText(negative, twelve, std::min(decimals, 11));
}

std::optional<std::size_t> ShownRealWidth(double value, int decimals) {
  if (value == 0 || !std::isfinite(value)) return std::nullopt;
  // Exponent notation: a sign or blank, d.dE, the exponent's sign and two
  // digits, for every 6-byte real.
  if (decimals < 0) return 8;
  const int shown = std::min(decimals, 11);
  const double magnitude = std::fabs(value);
  std::size_t digits = 1;
  double power = 10;
  while (magnitude >= power) {
    power *= 10;
    ++digits;
  }
  // Twelve significant digits and the rounding at the last digit shown may
  // carry up to the next power of ten.
  if (magnitude >= 1 && magnitude > power * (1 - 1e-9) - std::pow(10.0, -shown)) {
    return std::nullopt;
  }
  return (value < 0 ? 1 : 0) + digits + (shown > 0 ? static_cast<std::size_t>(shown) + 1 : 0);
}

}  // namespace vellix

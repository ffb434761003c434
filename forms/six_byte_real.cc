#include "forms/six_byte_real.h"

#include <cmath>

namespace vellix {
namespace {

constexpr int kExponentBias = 129;
constexpr int kFractionBits = 39;
constexpr uint64_t kHiddenBit = uint64_t{1} << kFractionBits;
constexpr uint64_t kFractionMask = kHiddenBit - 1;
constexpr uint64_t kSignBit = uint64_t{1} << 39;

}  // namespace

double DecodeSixByteReal(const SixByteReal& bytes) {
  if (bytes[0] == 0) return 0.0;
  uint64_t field = 0;
  for (std::size_t i = kSixByteRealSize - 1; i >= 1; --i) field = field << 8 | bytes[i];
  const uint64_t mantissa = kHiddenBit | (field & kFractionMask);
  // 40 bits fit the 53 of a double and the exponent stays far from its
  // limits, so the product is exact.
  const double magnitude =
      std::ldexp(static_cast<double>(mantissa), bytes[0] - kExponentBias - kFractionBits);
  return (field & kSignBit) != 0 ? -magnitude : magnitude;
}

std::optional<SixByteReal> EncodeSixByteReal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  SixByteReal bytes{};
  if (value == 0.0) return bytes;

  int exponent = 0;
  // magnitude = fraction * 2^exponent with fraction in [0.5, 1); the 53
  // significant bits become an integer below 2^53.
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto bits53 = static_cast<uint64_t>(std::ldexp(fraction, 53));
  constexpr int kDropped = 53 - 40;
  constexpr uint64_t kHalf = uint64_t{1} << (kDropped - 1);
  uint64_t mantissa = bits53 >> kDropped;
  const uint64_t rest = bits53 & ((uint64_t{1} << kDropped) - 1);
  if (rest > kHalf || (rest == kHalf && (mantissa & 1) != 0)) ++mantissa;
  if (mantissa == uint64_t{1} << 40) {
    mantissa >>= 1;
    ++exponent;
  }
  // The mantissa now stands for mantissa / 2^40 * 2^exponent, whose leading
  // 1 is worth 2^(exponent - 1).
  const int biased = exponent - 1 + kExponentBias;
  if (biased > 255) return std::nullopt;
  if (biased < 1) return bytes;

  uint64_t field = mantissa & kFractionMask;
  if (value < 0) field |= kSignBit;
  bytes[0] = static_cast<uint8_t>(biased);
  for (std::size_t i = 1; i < kSixByteRealSize; ++i) {
    bytes[i] = static_cast<uint8_t>(field & 0xFF);
    field >>= 8;
  }
  return bytes;
}

}  // namespace vellix

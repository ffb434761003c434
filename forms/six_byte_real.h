// The 6-byte real in which a real field keeps its value in a card record.
//
// Byte 0 is the binary exponent biased by 129; bytes 1 to 5 are a 40-bit
// field, least significant byte first, whose top bit is the sign (1 for
// negative) and whose other 39 bits are the fraction of a mantissa with a
// hidden leading 1:
//   value = (-1)^sign * (1 + fraction / 2^39) * 2^(exponent - 129).
// An exponent byte of 0 is the value 0, whatever the other bytes hold.
// Magnitudes run from 2^-128 to just under 2^127.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellix {

inline constexpr std::size_t kSixByteRealSize = 6;
using SixByteReal = std::array<uint8_t, kSixByteRealSize>;

// The exact value of the bytes (every 6-byte real is a double); +0.0 when
// the exponent byte is 0.
double DecodeSixByteReal(const SixByteReal& bytes);

// The bytes of the 6-byte real nearest to `value`: the mantissa is rounded to
// 40 bits (ties to even), and a magnitude that is then below 2^-128 becomes
// six zero bytes, as does a zero of either sign. Fails (nullopt) for a
// magnitude that rounds to 2^127 or more, an infinity or a NaN.
std::optional<SixByteReal> EncodeSixByteReal(double value);

}  // namespace vellix

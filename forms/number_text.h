// The conversions between numbers and the texts that the numeric fields edit.
// Texts are CP437 byte strings; the only characters that carry meaning are
// ASCII, and no conversion depends on the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellix {

// A 32-bit integer from text: leading blanks (code 32), an optional + or -,
// then either decimal digits (leading zeros allowed, at most 2147483647) or
// $ and hexadecimal digits of either case that fit 32 bits (any number of
// leading zeros), read as a signed number so that $FFFFFFFF is -1. A minus
// sign negates the number in 32 bits, so -$80000000 is -2147483648 while the
// decimal -2147483648 is refused. Nothing may follow the digits, not even a
// blank. nullopt for every text that breaks these rules.
std::optional<int32_t> TextToInteger(std::string_view text);

// A real from text: leading blanks, an optional sign, a mantissa (digits,
// digits and a point, digits around a point, a point and digits, or a lone
// point, which reads as 0), then optionally E or e and an exponent in the
// integer form above without leading blanks, from -63 to 63. Nothing may be
// left over.
// The result is the 6-byte real nearest to the decimal value of the text
// (ties to even), returned as its exact double: it always encodes without
// loss. A magnitude too small for the 6-byte real gives 0 (positive); one
// that rounds to 2^127 or more fails, as does every malformed text.
std::optional<double> TextToReal(std::string_view text);

// The real as text with `decimals` digits after the point. The exact value is
// taken to 12 significant digits (rounded half up), then rounded half up at
// the last digit shown; a carry can add a digit in front, and digits past the
// twelfth significant one are written as 0.
// decimals >= 0: fixed notation, "-" for a negative value (also when it
//   rounds to zero), the integer part (0 below 1), and for decimals > 0 a
//   point and exactly that many digits; decimals above 11 count as 11.
// decimals < 0: a blank or "-", one digit, a point, one digit, E, the
//   exponent's sign and its two digits (" 1.2E+03" for 1234.5).
// REQUIRES: value is finite. Every 6-byte real gives at most 52 characters.
std::string RealToText(double value, int decimals);

// The number of characters of RealToText(value, decimals), found without
// writing the text, for the reals where that is certain; nullopt near the
// powers of ten where rounding may carry into a new digit, and for 0.
std::optional<std::size_t> ShownRealWidth(double value, int decimals);

}  // namespace vellix

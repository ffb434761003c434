/*
 * Checks the six-byte real format in both directions: byte 0 is the exponent with a bias of 129,
 * bytes 1 to 5 carry 39 fraction bits, lowest first, and the top bit of byte 5 is the sign. Listed
 * byte patterns test the encoder and the decoder separately; the rounding and round-trip tests
 * then read the encoder's result back through the decoder.
 */
#include "forms/six_byte_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vellix {
namespace {

std::string Hex(const SixByteReal& bytes) {
  std::string text;
  char cell[4];
  for (const uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    text += cell;
  }
  // Drops the blank after the last byte; pop_back needs a text that is not empty, so the array
  // must hold at least one byte.
  text.pop_back();
  return text;
}

constexpr double kLargest = 0x1.fffffffffep126;  // all 39 fraction bits set, exponent byte 255
// Exponent byte 1 with no fraction bits: 1 - 129 = -128.
constexpr double kSmallest = 0x1p-128;

TEST(SixByteRealTest, EncodesAndDecodesExactBytes) {
  struct Case {
    double value;
    SixByteReal bytes;
  };
  // 10000 is 1.220703125 * 2^13, so its exponent byte is 129 + 13 = 0x8E; the fraction times 128
  // is 28.25, giving 0x1C on top and 0x40 below it.
  const Case cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0x00}},
      {10000.0, {0x8E, 0, 0, 0, 0x40, 0x1C}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {2.5, {0x82, 0, 0, 0, 0, 0x20}},
      {0.0, {0, 0, 0, 0, 0, 0}},
      {0.5, {0x80, 0, 0, 0, 0, 0}},
      {kSmallest, {0x01, 0, 0, 0, 0, 0}},
      {-kSmallest, {0x01, 0, 0, 0, 0, 0x80}},
      {kLargest, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {-kLargest, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1.0 + 0x1p-39, {0x81, 0x01, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<SixByteReal> encoded = EncodeSixByteReal(c.value);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(Hex(*encoded), Hex(c.bytes));
    // Decodes the listed bytes, not the encoder's result, so that matching mistakes in the two
    // cannot cancel out.
    EXPECT_EQ(DecodeSixByteReal(c.bytes), c.value);
  }
}

TEST(SixByteRealTest, ExponentZeroIsZeroWhateverTheRest) {
  const SixByteReal junk[] = {
      {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0, 0, 0x80}, {0, 1, 2, 3, 4, 5}};
  for (const SixByteReal& bytes : junk) {
    const double value = DecodeSixByteReal(bytes);
    EXPECT_EQ(value, 0.0) << Hex(bytes);
    // -0.0 compares equal to 0.0, so only the sign bit shows the difference.
    EXPECT_FALSE(std::signbit(value)) << Hex(bytes);
  }
}

TEST(SixByteRealTest, EncodingRoundsToNearestFortyBitMantissa) {
  struct Case {
    const char* name;
    double value;
    std::optional<double> expected;
  };
  // Neighbours of 1.0 lie 2^-39 apart, so 2^-40 is a tie. At the largest value the step is 2^87:
  // adding 2^85 rounds back, adding 2^86 ties and overflows. Rounding comes before the underflow
  // test, so a value just below the smallest can still reach it.
  const Case cases[] = {
      {"tie to even, down", 1.0 + 0x1p-40, 1.0},
      {"tie to even, up", 1.0 + 0x3p-40, 1.0 + 0x1p-38},
      {"above the tie", 1.0 + 0x1p-40 + 0x1p-52, 1.0 + 0x1p-39},
      {"below the tie", 1.0 + 0x1p-40 - 0x1p-52, 1.0},
      {"carry into the exponent", 2.0 - 0x1p-45, 2.0},
      {"negative rounds by magnitude", -(1.0 + 0x1p-40 + 0x1p-52), -(1.0 + 0x1p-39)},
      {"negative zero", -0.0, 0.0},
      {"rounds up to the smallest", kSmallest * (1.0 - 0x1p-45), kSmallest},
      {"half the smallest", kSmallest / 2, 0.0},
      {"just under the smallest", kSmallest * (1.0 - 0x1p-38), 0.0},
      {"far below", 1e-300, 0.0},
      {"negative below", -1e-45, 0.0},
      {"rounds down to the largest", kLargest + 0x1p85, kLargest},
      {"tie above the largest rounds up past it", kLargest + 0x1p86, std::nullopt},
      {"two to the 127th", 0x1p127, std::nullopt},
      {"negative overflow", -1e39, std::nullopt},
      {"infinity", std::numeric_limits<double>::infinity(), std::nullopt},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SixByteReal> encoded = EncodeSixByteReal(c.value);
    ASSERT_EQ(encoded.has_value(), c.expected.has_value()) << c.name;
    if (!encoded) continue;
    const double decoded = DecodeSixByteReal(*encoded);
    EXPECT_EQ(decoded, *c.expected) << c.name;
    // Stray bytes after a zero exponent also decode to 0.0, so the bytes themselves are compared.
    if (*c.expected == 0.0) {
      EXPECT_EQ(Hex(*encoded), Hex(SixByteReal{})) << c.name;
    }
  }
}

TEST(SixByteRealTest, DecodeThenEncodeGivesTheSameBytes) {
  std::mt19937_64 random(20240601);
  std::vector<SixByteReal> patterns;
  const uint8_t exponents[] = {1, 2, 128, 129, 254, 255};
  const uint8_t fills[] = {0x00, 0xFF, 0x55, 0xAA};
  const uint8_t tops[] = {0x00, 0x7F, 0x80, 0xFF};
  for (const uint8_t exponent : exponents) {
    for (const uint8_t fill : fills) {
      for (const uint8_t top : tops) {
        patterns.push_back({exponent, fill, fill, fill, fill, top});
      }
    }
  }
  for (int i = 0; i < 50000; ++i) {
    const uint64_t bits = random();
    SixByteReal bytes;
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
    // With exponent 0 the other bytes are lost in decoding and could not come back.
    if (bytes[0] == 0) bytes[0] = 1;
    patterns.push_back(bytes);
  }
  for (const SixByteReal& bytes : patterns) {
    const std::optional<SixByteReal> again = EncodeSixByteReal(DecodeSixByteReal(bytes));
    ASSERT_TRUE(again.has_value()) << Hex(bytes);
    ASSERT_EQ(Hex(*again), Hex(bytes));
  }
}

}  // namespace
}  // namespace vellix

/*
 * Checks that the 16-bit and 32-bit Put functions store the lowest byte first, and that the signed
 * and unsigned Get functions read the same bytes back as the same bit pattern.
 */
#include "streams/byte_coding.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vellix {
namespace {

TEST(ByteCodingTest, SixteenBitValuesAreLittleEndianAndRoundTrip) {
  struct Case {
    int16_t value;
    uint8_t lo, hi;
  };
  const Case cases[] = {
      {0, 0x00, 0x00},         {1, 0x01, 0x00},         {0x1234, 0x34, 0x12}, {-1, 0xFF, 0xFF},
      {INT16_MIN, 0x00, 0x80}, {INT16_MAX, 0xFF, 0x7F}, {-2, 0xFE, 0xFF},
  };
  for (const Case& c : cases) {
    // Filled with 0xAA, a value no case expects, so a byte that PutInt16 leaves out shows up.
    uint8_t bytes[2] = {0xAA, 0xAA};
    PutInt16(bytes, c.value);
    EXPECT_EQ(bytes[0], c.lo) << c.value;
    EXPECT_EQ(bytes[1], c.hi) << c.value;
    EXPECT_EQ(GetInt16(bytes), c.value);
    EXPECT_EQ(GetUInt16(bytes), static_cast<uint16_t>(c.value)) << c.value;
  }
}

TEST(ByteCodingTest, ThirtyTwoBitValuesAreLittleEndianAndRoundTrip) {
  struct Case {
    int32_t value;
    uint8_t bytes[4];
  };
  // The last case has four different bytes and a sign: -100000 is 0xFFFE7960, stored as 60 79 FE
  // FF.
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0, 0, 0, 0x80}},
      {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},
      {-100000, {0x60, 0x79, 0xFE, 0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t bytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    PutInt32(bytes, c.value);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << c.value << " byte " << i;
    EXPECT_EQ(GetInt32(bytes), c.value);
    EXPECT_EQ(GetUInt32(bytes), static_cast<uint32_t>(c.value)) << c.value;
  }
}

}  // namespace
}  // namespace vellix

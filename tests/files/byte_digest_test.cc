#include "files/byte_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace vellix {
namespace {

uint64_t DigestOf(const std::vector<unsigned char>& bytes, std::size_t piece) {
  ByteDigest digest;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    digest.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return digest.Value();
}

std::vector<unsigned char> Bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  return bytes;
}

// The load digests the bytes as the stream's reads bring them and the check
// before a save digests them again in blocks of its own: the value must not
// depend on where the pieces end.
TEST(ByteDigest, TheValueDoesNotDependOnHowTheBytesArePieced) {
  for (const std::size_t count : {0, 1, 31, 32, 33, 63, 64, 65, 1000}) {
    const std::vector<unsigned char> bytes = Bytes(count);
    const uint64_t whole = DigestOf(bytes, count == 0 ? 1 : count);
    for (const std::size_t piece : {1, 3, 7, 31, 32, 33, 100}) {
      EXPECT_EQ(DigestOf(bytes, piece), whole) << count << " bytes in pieces of " << piece;
    }
  }
}

// A change that keeps the size is what the digest is for: every byte
// changed in turn, two bytes swapped, and a zero byte added at the end must
// each give another value.
TEST(ByteDigest, AChangeOfAnyByteChangesTheValue) {
  const std::vector<unsigned char> bytes = Bytes(100);
  std::set<uint64_t> values = {DigestOf(bytes, 100)};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::vector<unsigned char> changed = bytes;
    changed[i] ^= 1;
    EXPECT_TRUE(values.insert(DigestOf(changed, 100)).second) << "byte " << i;
  }
  std::vector<unsigned char> swapped = bytes;
  std::swap(swapped[0], swapped[40]);
  EXPECT_TRUE(values.insert(DigestOf(swapped, 100)).second);
  std::vector<unsigned char> longer = bytes;
  longer.push_back(0);
  EXPECT_TRUE(values.insert(DigestOf(longer, 101)).second);
}

}  // namespace
}  // namespace vellix

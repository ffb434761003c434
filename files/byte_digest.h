// A digest of bytes in their order, and their count: what tells that a
// file's content is still what a program read, even where a change keeps
// its size and the time stamp of the same kernel tick. The value lives in
// memory only, for the process that read the bytes.
//
// The same bytes give the same value however they are split among calls of
// Add. Four independent lanes of multiply and rotate take 32 bytes a step,
// so that digesting a file keeps pace with reading it from memory; a
// byte-at-a-time digest cost more than the whole load of a large file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vellix {

class ByteDigest {
 public:
  void Add(const void* bytes, std::size_t count) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    length_ += count;
    if (pending_ > 0) {
      const std::size_t taken = count < kStripe - pending_ ? count : kStripe - pending_;
      std::memcpy(stripe_ + pending_, byte, taken);
      pending_ += taken;
      byte += taken;
      count -= taken;
      if (pending_ < kStripe) return;
      Mix(stripe_);
      pending_ = 0;
    }
    for (; count >= kStripe; byte += kStripe, count -= kStripe) Mix(byte);
    std::memcpy(stripe_, byte, count);
    pending_ = count;
  }

  // The digest of every byte added so far; Add may go on after it.
  uint64_t Value() const {
    uint64_t value = Rotated(lanes_[0], 1) + Rotated(lanes_[1], 7) + Rotated(lanes_[2], 12) +
                     Rotated(lanes_[3], 18);
    for (std::size_t i = 0; i < pending_; ++i) value = (value ^ stripe_[i]) * kPrime1;
    value ^= length_;
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime1;
    return value ^ (value >> 32);
  }

  uint64_t Length() const { return length_; }

 private:
  static constexpr std::size_t kStripe = 32;
  static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
  static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;

  static uint64_t Rotated(uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
  }

  void Mix(const unsigned char* stripe) {
    for (int lane = 0; lane < 4; ++lane) {
      uint64_t word;
      std::memcpy(&word, stripe + 8 * lane, sizeof word);
      lanes_[lane] = Rotated(lanes_[lane] + word * kPrime2, 31) * kPrime1;
    }
  }

  uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  unsigned char stripe_[kStripe] = {};
  std::size_t pending_ = 0;
  uint64_t length_ = 0;
};

}  // namespace vellix

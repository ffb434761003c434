// The fixed-width little-endian encoding of every number that a stream
// carries: 16- and 32-bit integers, least significant byte first. Every
// Store and Load goes through these helpers instead of shifting bytes itself.
//
// REQUIRES: the pointer addresses at least 2 (16-bit) or 4 (32-bit) bytes.
// Signed values travel as their two's complement bit pattern.
#pragma once

#include <cstdint>

namespace vellix {

inline void PutUInt16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t GetUInt16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline void PutInt16(uint8_t* dst, int16_t value) {
  PutUInt16(dst, static_cast<uint16_t>(value));
}

inline int16_t GetInt16(const uint8_t* src) {
  return static_cast<int16_t>(GetUInt16(src));
}

inline void PutUInt32(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
  dst[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t GetUInt32(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

inline void PutInt32(uint8_t* dst, int32_t value) {
  PutUInt32(dst, static_cast<uint32_t>(value));
}

inline int32_t GetInt32(const uint8_t* src) {
  return static_cast<int32_t>(GetUInt32(src));
}

}  // namespace vellix

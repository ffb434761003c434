// A digest of bytes in their order (FNV-1a), and their count: what tells
// that a file's content is still what a program read, even where a change
// keeps its size and the time stamp of the same kernel tick.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellix {

struct ByteDigest {
  uint64_t hash = 14695981039346656037ULL;
  uint64_t length = 0;

  void Add(const void* bytes, std::size_t count) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ byte[i]) * 1099511628211ULL;
    length += count;
  }
};

}  // namespace vellix

// Where a writer of a format puts its bytes: it appends to Pending() and
// calls Drain(), which hands the bytes on in chunks, so that memory stays in
// proportion to a chunk, not to what is written. What the bytes become (a
// file written whole or not at all, standard output) is the owner's: a
// derived class writes them in WritePending, and may throw from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellix::formats {

class ByteSink {
 public:
  ByteSink() { pending_.reserve(2 * kChunk); }
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // The bytes not yet handed on; append to it, then call Drain.
  std::string& Pending() { return pending_; }
  // Hands the pending bytes on once enough have gathered.
  void Drain() {
    if (pending_.size() >= kChunk) WritePending();
  }
  void Write(std::string_view bytes) {
    pending_.append(bytes);
    Drain();
  }

 protected:
  static constexpr std::size_t kChunk = 32768;
  // Hands on and clears the pending bytes.
  virtual void WritePending() = 0;

  std::string pending_;
};

// Keeps every byte in memory, for a program that wants the whole text.
class StringSink : public ByteSink {
 public:
  const std::string& Bytes() const { return pending_; }

 private:
  void WritePending() override {}
};

}  // namespace vellix::formats

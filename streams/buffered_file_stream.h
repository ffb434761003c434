// A FileStream with one buffer between the stream and the file, so that the
// many small transfers of object streaming become few requests to the
// system. The buffer serves reading or writing at any one time and is handed
// over when the direction changes:
//
//   empty   BufPtr == BufEnd            nothing pending
//   input   BufPtr <  BufEnd            bytes BufPtr..BufEnd read, not handed out
//   output  BufPtr >  BufEnd, BufEnd 0  bytes 0..BufPtr handed in, not written
//
// In every state the position users see is the file position - BufEnd +
// BufPtr, which GetPos returns whenever it fits in 32 bits, wherever the
// file position itself stands (-1, recording EOVERFLOW, when the position
// lies beyond the largest 32-bit position).
//
// Output reaches the file in pieces of exactly BufSize bytes whenever the
// buffer is full and more is written, and the rest at the next Flush,
// SetPos, Truncate, Read or destruction. Input is given back to the file
// (by moving the file position back) before a Write, Flush, SetPos or
// Truncate, so that writes land right after the bytes read.
//
// Errors as in FileStream, except that a Read which needs more bytes when
// the file has none left records 101, and Read then fills the whole
// destination with zeros. A buffer size of 0 is refused: the stream is built
// with Status EINVAL and Handle -1 and the file is not touched.
//
// Deriving: see stream.h. A derived kind calls the DeferRegistry
// constructor and fills the registry by InitRegistry() in its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "files/byte_digest.h"
#include "streams/file_stream.h"

namespace vellix {

class BufferedFileStream : public FileStream {
 public:
  BufferedFileStream(std::string_view name, uint16_t mode, uint16_t size)
      : BufferedFileStream(name, mode, size, DeferRegistry{}) {
    InitRegistry();
  }
  // Done: writes pending output when Status is 0, closes the file when
  // Status is still 0 after that, and releases the buffer.
  ~BufferedFileStream() override;

  // Writes pending output to the file, or gives unread input back to it.
  // Nothing when Status is set.
  void Flush() override;
  int32_t GetPos() override;
  void Read(void* dest, uint16_t count) override;
  void Write(const void* src, uint16_t count) override;

  // From now on every byte read from the file, as it comes from the file
  // (read ahead included), is added to `digest`; null stops it. For a
  // reader that must know what it read: one that only reads, from the
  // start, without SetPos.
  void DigestReads(ByteDigest* digest) { Digest = digest; }

 protected:
  // The allocated buffer and an empty state; the registry is left empty.
  BufferedFileStream(std::string_view name, uint16_t mode, uint16_t size, DeferRegistry);

  enum class SyncDirection : uint8_t {
    // Keeps unread input; writes out pending output.
    ForReading,
    // Keeps pending output; gives unread input back.
    ForWriting,
    // Writes out output and gives input back: the buffer ends empty.
    ForFlush,
  };
  // Hands the buffer over between reading and writing; afterwards the buffer
  // is empty unless the direction keeps what it holds. Returns whether Status
  // is 0. REQUIRES: Status is 0.
  bool SyncBuffer(SyncDirection direction);

  std::unique_ptr<uint8_t[]> Buffer;
  uint16_t BufSize = 0;
  uint16_t BufPtr = 0;
  uint16_t BufEnd = 0;
  ByteDigest* Digest = nullptr;
};

}  // namespace vellix

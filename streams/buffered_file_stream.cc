#include "streams/buffered_file_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/file_services.h"

namespace vellix {
namespace {

// No file mode: the file services refuse it with EINVAL before they touch
// the file, which is how a buffer of 0 bytes refuses to be built.
constexpr uint16_t kRefusedMode = 0;

}  // namespace

BufferedFileStream::BufferedFileStream(std::string_view name, uint16_t mode, uint16_t size,
                                       DeferRegistry)
    : FileStream(name, size == 0 ? kRefusedMode : mode, DeferRegistry{}) {
  if (size == 0) return;
  Buffer = std::make_unique<uint8_t[]>(size);
  BufSize = size;
}

BufferedFileStream::~BufferedFileStream() {
  // FileStream's Done would reach only its own Flush, so the pending output
  // is written here, before it closes the file.
  Flush();
}

bool BufferedFileStream::SyncBuffer(SyncDirection direction) {
  if (BufPtr > BufEnd) {
    if (direction == SyncDirection::ForWriting) return Status == 0;
    uint16_t written;
    const int16_t code = file_services::Write(Handle, Buffer.get(), BufPtr, written);
    if (code != 0) {
      Error(code);
    } else if (written < BufPtr) {
      Error(101);
    }
  } else if (BufPtr < BufEnd) {
    if (direction == SyncDirection::ForReading) return Status == 0;
    int32_t position;
    const int16_t code = file_services::Seek(Handle, -static_cast<int32_t>(BufEnd - BufPtr),
                                             static_cast<int>(SeekOrigin::Current), position);
    if (code != 0) Error(code);
  }
  // Also after a failed write or seek: the stream is stopped by then, and an
  // empty buffer is the one state that promises nothing.
  BufPtr = 0;
  BufEnd = 0;
  return Status == 0;
}

void BufferedFileStream::Flush() {
  if (Status == 0) SyncBuffer(SyncDirection::ForFlush);
}

int32_t BufferedFileStream::GetPos() {
  if (Status != 0) return -1;
  // The file position in full: read-ahead may take it past the largest
  // 32-bit position while the reader's own still fits.
  int64_t position;
  const int16_t code = file_services::Tell(Handle, position);
  if (code != 0) {
    Error(code);
    return -1;
  }
  // Pending output can stand beyond the largest position, which no position
  // can name.
  const int64_t here = position - BufEnd + BufPtr;
  if (here > INT32_MAX) {
    Error(EOVERFLOW);
    return -1;
  }
  return static_cast<int32_t>(here);
}

void BufferedFileStream::Read(void* dest, uint16_t count) {
  auto* bytes = static_cast<uint8_t*>(dest);
  // The common case of object streaming: the piece is in the buffer already.
  if (Status == 0 && BufPtr < BufEnd && count <= BufEnd - BufPtr) {
    std::memcpy(bytes, Buffer.get() + BufPtr, count);
    BufPtr = static_cast<uint16_t>(BufPtr + count);
    return;
  }
  if (Status == 0 && SyncBuffer(SyncDirection::ForReading)) {
    uint16_t done = 0;
    while (done < count) {
      if (BufEnd > BufPtr) {
        const uint16_t left = static_cast<uint16_t>(count - done);
        const uint16_t held = static_cast<uint16_t>(BufEnd - BufPtr);
        const uint16_t n = left < held ? left : held;
        std::memcpy(bytes + done, Buffer.get() + BufPtr, n);
        BufPtr = static_cast<uint16_t>(BufPtr + n);
        done = static_cast<uint16_t>(done + n);
        continue;
      }
      uint16_t got;
      const int16_t code = file_services::Read(Handle, Buffer.get(), BufSize, got);
      if (code != 0) {
        Error(code);
        break;
      }
      BufPtr = 0;
      BufEnd = got;
      if (Digest != nullptr) Digest->Add(Buffer.get(), got);
      if (got == 0) {
        Error(101);
        break;
      }
    }
    if (done == count) return;
  }
  // Also the bytes already copied: a reader must see zeros, not a part.
  if (count > 0) std::memset(bytes, 0, count);
}

void BufferedFileStream::Write(const void* src, uint16_t count) {
  // The common case: output, or nothing, pending and room for the piece.
  if (Status == 0 && BufEnd == 0 && count <= BufSize - BufPtr) {
    if (count > 0) std::memcpy(Buffer.get() + BufPtr, src, count);
    BufPtr = static_cast<uint16_t>(BufPtr + count);
    return;
  }
  if (Status != 0 || !SyncBuffer(SyncDirection::ForWriting)) return;
  const auto* bytes = static_cast<const uint8_t*>(src);
  uint16_t done = 0;
  while (done < count) {
    // A full buffer goes out whole before more is taken in.
    if (BufPtr == BufSize && !SyncBuffer(SyncDirection::ForReading)) return;
    const uint16_t left = static_cast<uint16_t>(count - done);
    const uint16_t room = static_cast<uint16_t>(BufSize - BufPtr);
    const uint16_t n = left < room ? left : room;
    std::memcpy(Buffer.get() + BufPtr, bytes + done, n);
    BufPtr = static_cast<uint16_t>(BufPtr + n);
    done = static_cast<uint16_t>(done + n);
  }
}

}  // namespace vellix

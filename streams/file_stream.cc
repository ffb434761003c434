#include "streams/file_stream.h"

#include <cstring>

#include "files/file_services.h"

namespace vellix {

FileStream::FileStream(std::string_view name, uint16_t mode, DeferRegistry)
    : Name(name), Mode(mode) {}

void FileStream::FinishInit() {
  if (Opened) return;
  Opened = true;
  // The name goes to the system whole: a cut name would open or create
  // another file than the one named.
  const int16_t code = file_services::Open(Name, Mode, Handle);
  if (code != 0) {
    Error(code);
    Handle = -1;
  }
}

FileStream::~FileStream() {
  // Nothing is held back here; a buffered kind has flushed in its own Done,
  // since a virtual Flush called from this destructor would not reach it.
  if (Status == 0 && Handle >= 0) file_services::Close(Handle);
}

void FileStream::Flush() {}

int32_t FileStream::GetPos() {
  if (Status != 0) return -1;
  int32_t position;
  const int16_t code = file_services::Seek(Handle, 0, 1, position);
  if (code != 0) {
    Error(code);
    return -1;
  }
  return position;
}

void FileStream::Read(void* dest, uint16_t count) {
  if (Status == 0) {
    uint16_t got;
    const int16_t code = file_services::Read(Handle, dest, count, got);
    if (code != 0) {
      Error(code);
    } else if (got == count) {
      return;
    } else {
      Error(100);
    }
  }
  // Also the bytes that did arrive: a reader must see zeros, not a part.
  if (count > 0) std::memset(dest, 0, count);
}

void FileStream::SetPos(int32_t pos, SeekOrigin origin) {
  Flush();
  if (Status != 0) return;
  int32_t position;
  const int16_t code = file_services::Seek(Handle, pos, static_cast<int>(origin), position);
  if (code != 0) Error(code);
}

void FileStream::Truncate() {
  Flush();
  if (Status != 0) return;
  const int16_t code = file_services::Truncate(Handle);
  if (code != 0) Error(code);
}

void FileStream::Write(const void* src, uint16_t count) {
  if (Status != 0) return;
  uint16_t written;
  const int16_t code = file_services::Write(Handle, src, count, written);
  if (code != 0) {
    Error(code);
  } else if (written < count) {
    Error(101);
  }
}

}  // namespace vellix

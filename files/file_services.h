// The file services behind the file streams: the one place where an open,
// read, write, seek, truncation or close becomes a system call.
//
// Every request returns 0 on success and otherwise the system's error number,
// which is never 0; on failure the out-parameters are left as documented.
// Handles are 16-bit; -1 is never a valid handle.
#pragma once

#include <cstdint>
#include <string_view>

namespace vellix::file_services {

// Modes understood by Open. A regular file with no write bit for anybody is
// marked read-only: both kOpenReadWrite and kCreate refuse it with EACCES,
// also for root, and leave it as it is.
// Opens an existing file for reading and writing; fails when the file is
// missing, is a directory or may not be written.
inline constexpr uint16_t kOpenReadWrite = 0x3D02;
// Opens an existing file for reading only; a file marked read-only, or one
// that the user may read but not write, opens; a directory fails (EISDIR).
// Writes through the handle fail (EBADF).
inline constexpr uint16_t kOpenRead = 0x3D00;
// Creates the file (permissions 0666 less the umask) or cuts an existing one
// to length 0, and opens it for reading and writing.
inline constexpr uint16_t kCreate = 0x3C00;
// Creates a new file without a name in the directory `name`, for reading
// and writing by the user only; it goes when its handle is closed, also when
// the process is killed.
inline constexpr uint16_t kCreateTemporary = 0x5A00;

// Opens `name`, used whole, in `mode`. On success `handle` is the new handle;
// on failure it is -1. Any other mode, and a name holding a zero byte, fail
// with EINVAL. The handle is not inherited by programs that the process runs.
int16_t Open(std::string_view name, uint16_t mode, int16_t& handle);

// Reads up to `count` bytes into `dest`, stopping early only at the end of
// the file; `got` is the number of bytes read (0 at the end of the file).
// On failure `got` is 0 and the bytes of `dest` are unspecified.
int16_t Read(int16_t handle, void* dest, uint16_t count, uint16_t& got);

// Writes `count` bytes from `src`; `written` is the number that reached the
// file. A full disk is not a failure here: the request ends short and
// `written` tells how far it got (possibly 0). A failure after some bytes
// were written is reported the same way, as a short write.
int16_t Write(int16_t handle, const void* src, uint16_t count, uint16_t& written);

// Moves the file position by `offset` from `origin` (0: the start of the
// file, 1: the current position, 2: the end) and sets `position` to the new
// position counted from the start. Any other origin, a position before the
// start and one beyond 2^31 - 1 fail; on failure `position` is -1.
int16_t Seek(int16_t handle, int32_t offset, int origin, int32_t& position);

// Sets `position` to the current file position, whatever its size; on
// failure `position` is -1. A buffered reader's file position runs ahead of
// the reader's own and may pass 2^31 - 1 while the reader's does not.
int16_t Tell(int16_t handle, int64_t& position);

// Cuts the file at its current position.
int16_t Truncate(int16_t handle);

// Closes the handle; the outcome is not reported.
void Close(int16_t handle);

}  // namespace vellix::file_services

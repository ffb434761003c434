// Streams over a disk file, by handle, through the file services.
//
// FileStream moves every Read and Write straight to the file; it buffers
// nothing, so its Flush has nothing to do. A read that gets fewer bytes than
// asked records 100; a write that writes fewer records 101; a failed request
// records the system's error number.
//
// Construction never fails: when the file cannot be opened or created the
// stream exists with Status set to the system's error number and Handle -1,
// and every later operation does nothing (Read fills zeros). The name is used
// whole, however long it is.
//
// Modes: 0x3D02 opens an existing file for reading and writing; 0x3C00
// creates the file (0666 less the umask) or cuts an existing one to length 0,
// and opens it for reading and writing; 0x3D00 opens an existing file for
// reading only (writes then record the system's error). The other modes of
// files/file_services.h are for the saving code; any other mode records
// EINVAL.
//
// Deriving: see stream.h for the two constructors that every stream kind
// needs so that its own RegisterTypes fills the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/stream.h"

namespace vellix {

class FileStream : public Stream {
 public:
  FileStream(std::string_view name, uint16_t mode) : FileStream(name, mode, DeferRegistry{}) {
    InitRegistry();
  }
  // Done: closes the file when Status is 0. A stream in error leaves its
  // handle alone (it closes with the process).
  ~FileStream() override;

  void Flush() override;
  int32_t GetPos() override;
  void Read(void* dest, uint16_t count) override;
  // Flush, then moves the file position; nothing when Status is set.
  void SetPos(int32_t pos, SeekOrigin origin) override;
  // Flush, then cuts the file at the current position; nothing when Status
  // is set.
  void Truncate() override;
  void Write(const void* src, uint16_t count) override;

  // The handle of the open file; -1 when the open or create failed, and
  // before the constructor has opened it.
  int16_t Handle = -1;

 protected:
  // Keeps the name and the mode and leaves the registry empty, for derived
  // kinds; the file is opened by InitRegistry, after the registry (and a
  // derived kind's buffer) has been allocated.
  FileStream(std::string_view name, uint16_t mode, DeferRegistry);
  // Opens or creates the file, once; a failure records the system's number.
  void FinishInit() override;

 private:
  std::string Name;
  uint16_t Mode;
  bool Opened = false;
};

}  // namespace vellix

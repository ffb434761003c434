// The buffered file stream that knows the four text field kinds, registered
// as TypeIds 1 StringField, 2 IntegerField, 3 PaddedIntegerField and
// 4 RealField, each with StoreField and LoadField. Adds no member.
//
// Deriving: see stream.h. A derived kind calls the DeferRegistry
// constructor, fills the registry by InitRegistry() in its own, and first
// calls FormStream::RegisterTypes in its RegisterTypes so that these four
// keep their TypeIds.
#pragma once

#include <cstdint>
#include <string_view>

#include "streams/buffered_file_stream.h"

namespace vellix {

class FormStream : public BufferedFileStream {
 public:
  // As BufferedFileStream: mode 0x3D02 opens, 0x3C00 creates; a failed open
  // or a buffer size of 0 leaves the stream built with Status set.
  FormStream(std::string_view name, uint16_t mode, uint16_t size)
      : FormStream(name, mode, size, DeferRegistry{}) {
    InitRegistry();
  }

 protected:
  FormStream(std::string_view name, uint16_t mode, uint16_t size, DeferRegistry)
      : BufferedFileStream(name, mode, size, DeferRegistry{}) {}

  // BufferedFileStream's kinds (none), then the four text field kinds; the
  // same at every call.
  void RegisterTypes() override;
};

}  // namespace vellix

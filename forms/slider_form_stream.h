// The stream kind that card files are read and written with: a FormStream
// that also knows SliderField, as TypeId 5 after FormStream's four text
// field kinds. Adds no member.
#pragma once

#include <cstdint>
#include <string_view>

#include "forms/form_stream.h"

namespace vellix {

class SliderFormStream final : public FormStream {
 public:
  // As FormStream: mode 0x3D02 opens, 0x3C00 creates; a failed open or a
  // buffer size of 0 leaves the stream built with Status set.
  SliderFormStream(std::string_view name, uint16_t mode, uint16_t size)
      : FormStream(name, mode, size, DeferRegistry{}) {
    InitRegistry();
  }

 protected:
  // FormStream's four kinds, then SliderField; the same at every call.
  void RegisterTypes() override;
};

}  // namespace vellix

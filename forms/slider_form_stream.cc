/*
 * Registers the slider's store and load functions after the base class's own kinds.
 */
#include "forms/slider_form_stream.h"

#include "forms/field_kind.h"
#include "forms/field_persistence.h"

namespace vellix {

void SliderFormStream::RegisterTypes() {
  FormStream::RegisterTypes();
  Register(&KindInfo(FieldKind::kSlider).type, &StoreField, &LoadField);
}

}  // namespace vellix
